// The two programs joined: the bundled example scan through tessup and
// merlow, once through files and once through a pipe, gives the same pattern.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"

using vxtest::read_file;
using vxtest::run_program;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::vector<std::string> records(const std::string& text) {
  std::vector<std::string> r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    r.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return r;
}

}  // namespace

TEST(Pipeline, PipeAndFilesGiveTheSamePattern) {
  const std::string scan = read_file(std::string(EXAMPLES_DIR) + "/example.vx2");

  // Through files: the cut-angle question answered with its default.
  TempDir files;
  write_file(files / "example.vx2", scan);
  auto t = run_program(TESSUP_BIN, {"example"}, files.path(), "\n");
  ASSERT_EQ(t.status, 0) << t.err;
  auto m = run_program(MERLOW_BIN, {"example"}, files.path());
  ASSERT_EQ(m.status, 0) << m.err;

  // Through a pipe, in filter mode at both ends.
  TempDir pipe;
  write_file(pipe / "example.vx2", scan);
  auto p = run_program("/bin/sh", {"-c", std::string(TESSUP_BIN) + " -f < example.vx2 | " +
                                             MERLOW_BIN + " -f > example.gsas"},
                       pipe.path());
  ASSERT_EQ(p.status, 0) << p.err;
  auto raw = run_program(TESSUP_BIN, {"-f"}, pipe.path(), scan);
  EXPECT_EQ(raw.out, read_file(files / "example.raw"));

  std::vector<std::string> f = records(read_file(files / "example.gsas"));
  std::vector<std::string> q = records(read_file(pipe / "example.gsas"));
  ASSERT_GT(f.size(), 3u);
  ASSERT_EQ(q.size() + 1, f.size());
  EXPECT_EQ(f[1].substr(0, 26), "Instrument parameter file:");
  // The title card names the input file only when there is one.
  EXPECT_EQ(f[0].substr(72), "example ");
  EXPECT_EQ(q[0], f[0].substr(0, 72) + std::string(8, ' '));
  for (size_t i = 1; i < q.size(); ++i) EXPECT_EQ(q[i], f[i + 1]) << "record " << i + 1;
}

TEST(Conventions, VersionNamesProgramVersionAndRevision) {
  vxtest::TempDir d;
  for (const std::string program : {TESSUP_BIN, MERLOW_BIN}) {
    auto r = vxtest::run_program(program, {"--version"}, d.path());
    EXPECT_EQ(r.status, 0);
    const std::string name = program.substr(program.rfind('/') + 1);
    EXPECT_EQ(r.out.substr(0, name.size() + 15), name + " 1.0.0 (source ") << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));  // no stat.check for --version
}
