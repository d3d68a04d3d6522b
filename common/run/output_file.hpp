// Output files written whole or not at all: the content goes to a temporary
// file beside the target (".NAME.tmp-XXXXXX"), which is renamed into place
// only once it is complete, on the disk (fsync) and closed. Until then an
// old file of that name stays as it was; after a failure the temporary file
// is removed.
//
// A name that is itself a device (/dev/null, a terminal) is written
// directly at the commit, never replaced by a rename.
//
// An existing file is replaced only when the caller says so (the user's
// --force; the run summary always), and never when it is one of the run's
// inputs, under whatever name (compared by device and inode).
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vx {

struct OutputRules {
  bool replace = false;                      // an existing file may be replaced
  std::span<const std::string> inputs = {};  // files never written over
};

// One output file, prepared in two steps so that a command writing several
// files can refuse all of them before any is in place: stage() writes the
// temporary file, commit() renames it to the target. A staged file that is
// never committed is removed with the object.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;

  // Checks the target against the rules and writes content to a temporary
  // file in its directory. False with the reason in why (without the path).
  bool stage(const std::string& path, std::string_view content, const OutputRules& rules, std::string& why);
  // Puts the staged file in place. An existing target (without replace)
  // is refused here too, should one have appeared since stage().
  bool commit(std::string& why);

 private:
  // Removes the temporary file, if any, and gives back its slot.
  void drop_temp() noexcept;

  std::string path_, temp_;
  std::string device_content_;  // for a device, written directly at the commit
  int held_ = -1;               // the temporary file's slot for the ending signals (hold_temp)
  bool replace_ = false;
  bool device_ = false;
};

// stage() and commit() in one.
bool write_output_file(const std::string& path, std::string_view content, const OutputRules& rules,
                       std::string& why);

}  // namespace vx
