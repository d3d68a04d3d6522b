/*
 * File output and input for vx2cal, with guards. write_file refuses to replace any input of the
 * run, compared by name and by device and inode. It also refuses an existing target unless forced.
 * Otherwise it writes the whole content to a temporary file beside the target and renames that
 * file over the target. read_file loads a whole file, rejecting directories and anything larger
 * than limit.
 */
#include "output.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vx2cal {
namespace {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Both paths must exist to match, so a target that does not exist yet compares unequal.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

bool write_file(const std::string& path, std::string_view content, bool force, const std::vector<std::string>& inputs,
                std::string& error) {
  for (const std::string& in : inputs)
    if (in == path || same_file(in, path)) {
      error = path + ": is an input of this run; it is never replaced";
      return false;
    }
  // Written beside the target and renamed over it when complete: a failed
  // run leaves neither a partial file nor a damaged old one.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe) {
    std::fclose(probe);
    if (!force) {
      error = path + ": file exists (give --force to replace it)";
      return false;
    }
  }
  const std::string tmp = path + ".vx2cal-tmp";
  // The 'x' mode makes the open fail if the temporary file already exists, so a leftover from
  // another run is not overwritten.
  std::FILE* f = std::fopen(tmp.c_str(), "wbx");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // errno is cleared so that the message below quotes it only when a call has set it.
  errno = 0;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  ok = std::fclose(f) == 0 && ok;
  // Without --force the target is checked again after writing, in case it has appeared meanwhile;
  // the temporary file is then removed.
  if (ok && !force && (probe = std::fopen(path.c_str(), "rb")) != nullptr) {
    std::fclose(probe);
    std::remove(tmp.c_str());
    error = path + ": file exists (give --force to replace it)";
    return false;
  }
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = path + ": cannot write: " + (errno ? std::strerror(errno) : "write error");
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::string& content, std::string& error, size_t limit) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = path + ": " + std::strerror(EISDIR);
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  content.clear();
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
    content.append(buf, got);
    // The check runs after each block, so at most one block beyond limit is read before giving up.
    if (content.size() > limit) {
      std::fclose(f);
      error = path + ": larger than any scan file (" + std::to_string(limit) + " bytes)";
      return false;
    }
  }
  bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) error = path + ": cannot be read";
  return !bad;
}

}  // namespace vx2cal
