// Whatever stands under an output's name, a run never writes through it
// and never waits on it: a new output refuses every existing name, one
// that may be replaced (merlow's .inst, its .gsas with -c) replaces a link
// or a pipe by its rename and leaves what the link pointed to alone, and
// stat.check is appended to only as a regular file of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::run_program;
using vxtest::RunResult;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path fixtures(FIXTURES_DIR);

// What is planted under the name.
enum class Planted { link_to_file, link_to_null, link_to_fifo, fifo, dangling_link };

const char* label(Planted p) {
  switch (p) {
    case Planted::link_to_file: return "a link to a regular file";
    case Planted::link_to_null: return "a link to /dev/null";
    case Planted::link_to_fifo: return "a link to a pipe";
    case Planted::fifo: return "a pipe";
    case Planted::dangling_link: return "a dangling link";
  }
  return "";
}

void plant(const fs::path& dir, const std::string& name, Planted p) {
  const fs::path at = dir / name;
  switch (p) {
    case Planted::link_to_file:
      write_file(dir / "target", "not to be written\n");
      fs::create_symlink("target", at);
      break;
    case Planted::link_to_null: fs::create_symlink("/dev/null", at); break;
    case Planted::link_to_fifo:
      ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
      fs::create_symlink("fifo", at);
      break;
    case Planted::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); break;
    case Planted::dangling_link: fs::create_symlink("nowhere", at); break;
  }
}

// What the link pointed to is as it was: the file unchanged, the pipe a
// pipe, nothing made where a dangling link pointed.
void expect_targets_untouched(const fs::path& dir) {
  if (fs::exists(fs::symlink_status(dir / "target"))) {
    EXPECT_EQ(read_file(dir / "target"), "not to be written\n");
  }
  if (fs::exists(fs::symlink_status(dir / "fifo"))) {
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "fifo")));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
}

// The planted object is still there as planted.
void expect_still_planted(const fs::path& at, Planted p) {
  const fs::file_status st = fs::symlink_status(at);
  if (p == Planted::fifo) {
    EXPECT_TRUE(fs::is_fifo(st));
    return;
  }
  ASSERT_TRUE(fs::is_symlink(st));
  const fs::path to = fs::read_symlink(at);
  EXPECT_EQ(to, p == Planted::link_to_file   ? "target"
                : p == Planted::link_to_null ? "/dev/null"
                : p == Planted::link_to_fifo ? "fifo"
                                             : "nowhere");
}

constexpr unsigned timeout = 20;  // seconds: a run that waits on a pipe is killed
constexpr Planted all[] = {Planted::link_to_file, Planted::link_to_null, Planted::link_to_fifo, Planted::fifo,
                           Planted::dangling_link};

struct Reference {
  std::string gsas, inst;
};

// merlow -L2 pair in a clean directory.
Reference reference() {
  TempDir d;
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  const RunResult r = run_program(MERLOW_BIN, {"-L2", "pair"}, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return {read_file(d / "pair.gsas"), read_file(d / "pair.inst")};
}

TEST(PlantedOutputs, ANewOutputRefusesEveryExistingName) {
  struct Row {
    const char* program;
    std::string input, name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {TESSUP_BIN, "small.vx2", "small.raw", {"-k", "small"},
       "  ***ERROR***  Unable to create small.raw    Does it already exist?\n"},
      {MERLOW_BIN, "pair.raw", "pair.gsas", {"-L2", "pair"},
       "  ***ERROR***  Unable to create pair.gsas Does it already exist?\n"},
  };
  for (const Row& row : rows)
    for (Planted p : all) {
      SCOPED_TRACE(row.name + " is " + label(p));
      TempDir d;
      write_file(d / row.input,
                 read_file(fixtures / (row.input == "pair.raw" ? "merlow/data/" : "tessup/data/") / row.input));
      plant(d.path(), row.name, p);
      const RunResult r = run_program(row.program, row.args, d.path(), "", timeout);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
      expect_still_planted(d / row.name, p);
      expect_targets_untouched(d.path());
      EXPECT_FALSE(fs::exists(d / "pair.inst"));
    }
}

TEST(PlantedOutputs, AReplaceableOutputReplacesTheLinkOrPipe) {
  const Reference ref = reference();
  struct Row {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Row> rows = {{"pair.gsas", {"-c", "-L2", "pair"}}, {"pair.inst", {"-L2", "pair"}}};
  for (const Row& row : rows)
    for (Planted p : all) {
      SCOPED_TRACE(row.name + " is " + label(p));
      TempDir d;
      write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
      plant(d.path(), row.name, p);
      const RunResult r = run_program(MERLOW_BIN, row.args, d.path(), "", timeout);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("STOP OK statement executed\n"), std::string::npos) << r.err;
      for (const char* name : {"pair.gsas", "pair.inst"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / name))) << name;
      EXPECT_EQ(read_file(d / "pair.gsas"), ref.gsas);
      EXPECT_EQ(read_file(d / "pair.inst"), ref.inst);
      expect_targets_untouched(d.path());
    }
}

TEST(PlantedOutputs, StatCheckIsAppendedToOnlyAsARegularFile) {
  for (Planted p : all) {
    SCOPED_TRACE(std::string("stat.check is ") + label(p));
    TempDir d;
    write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
    plant(d.path(), "stat.check", p);
    const RunResult r = run_program(MERLOW_BIN, {"-L2", "pair"}, d.path(), "", timeout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  ***ERROR***  Unable to append to stat.check: not a regular file\n");
    expect_still_planted(d / "stat.check", p);
    expect_targets_untouched(d.path());
    EXPECT_FALSE(fs::exists(d / "pair.gsas"));
  }
  // A directory is not appended to either.
  TempDir d;
  fs::create_directory(d / "stat.check");
  const RunResult r = run_program(MERLOW_BIN, {"-L2", "pair"}, d.path(), "", timeout);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "  ***ERROR***  Unable to append to stat.check: not a regular file\n");
}

}  // namespace
