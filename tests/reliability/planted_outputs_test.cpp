// Whatever stands under an output's name, a run never writes through it
// and never waits on it: a new output refuses every existing name, one
// that may be replaced (merlow's .inst, its .gsas with -c, a run summary,
// a vx2 export with --force) replaces a link or a pipe by its rename and
// leaves what the link pointed to alone, a device is written and never
// replaced, and stat.check is appended to only as a regular file of its
// own. The devices are nodes made for the test in its own directory (of
// the null device, as root only), never the system's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reliability.hpp"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::RunResult;
using vxtest::TempDir;
using vxtest::write_file;

const fs::path fixtures(FIXTURES_DIR);

// What is planted under the name.
enum class Planted { link_to_file, link_to_null, link_to_fifo, fifo, dangling_link, device };

const char* label(Planted p) {
  switch (p) {
    case Planted::link_to_file: return "a link to a regular file";
    case Planted::link_to_null: return "a link to /dev/null";
    case Planted::link_to_fifo: return "a link to a pipe";
    case Planted::fifo: return "a pipe";
    case Planted::dangling_link: return "a dangling link";
    case Planted::device: return "a device";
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
    case Planted::device: ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0); break;
  }
  ++rel::tally().planted;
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
  if (p == Planted::fifo || p == Planted::device) {
    EXPECT_TRUE(p == Planted::fifo ? fs::is_fifo(st) : fs::is_character_file(st));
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
// Everything that may be planted here: a device node only as root.
std::vector<Planted> all() {
  std::vector<Planted> v{Planted::link_to_file, Planted::link_to_null, Planted::link_to_fifo, Planted::fifo,
                         Planted::dangling_link};
  if (::geteuid() == 0) v.push_back(Planted::device);
  return v;
}

struct Reference {
  std::string gsas, inst;
};

// merlow -L2 pair in a clean directory.
Reference reference() {
  TempDir d;
  write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
  const RunResult r = rel::run(MERLOW_BIN, {"-L2", "pair"}, d.path());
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
    for (Planted p : all()) {
      SCOPED_TRACE(row.name + " is " + label(p));
      TempDir d;
      write_file(d / row.input,
                 read_file(fixtures / (row.input == "pair.raw" ? "merlow/data/" : "tessup/data/") / row.input));
      plant(d.path(), row.name, p);
      const RunResult r = rel::run(row.program, row.args, d.path(), {}, "", timeout);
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
    for (Planted p : all()) {
      SCOPED_TRACE(row.name + " is " + label(p));
      TempDir d;
      write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
      plant(d.path(), row.name, p);
      const RunResult r = rel::run(MERLOW_BIN, row.args, d.path(), {}, "", timeout);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("STOP OK statement executed\n"), std::string::npos) << r.err;
      for (const char* name : {"pair.gsas", "pair.inst"}) {
        // A device is written, and stays.
        if (p == Planted::device && name == row.name) {
          expect_still_planted(d / name, p);
          continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / name))) << name;
        EXPECT_EQ(read_file(d / name), std::string(name) == "pair.gsas" ? ref.gsas : ref.inst);
      }
      expect_targets_untouched(d.path());
    }
}

TEST(PlantedOutputs, StatCheckIsAppendedToOnlyAsARegularFile) {
  for (Planted p : all()) {
    SCOPED_TRACE(std::string("stat.check is ") + label(p));
    TempDir d;
    write_file(d / "pair.raw", read_file(fixtures / "merlow/data/pair.raw"));
    plant(d.path(), "stat.check", p);
    const RunResult r = rel::run(MERLOW_BIN, {"-L2", "pair"}, d.path(), {}, "", timeout);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "  ***ERROR***  Unable to append to stat.check: not a regular file\n");
    expect_still_planted(d / "stat.check", p);
    expect_targets_untouched(d.path());
    EXPECT_FALSE(fs::exists(d / "pair.gsas"));
  }
  // A directory is not appended to either.
  TempDir d;
  fs::create_directory(d / "stat.check");
  const RunResult r = rel::run(MERLOW_BIN, {"-L2", "pair"}, d.path(), {}, "", timeout);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "  ***ERROR***  Unable to append to stat.check: not a regular file\n");
}

// The outputs written whole by the companion code: a run summary (always
// replaced) and a vx2 export (replaced only with --force).
TEST(PlantedOutputs, ASummaryOrAnExportReplacesTheLinkOrPipeOnlyWhenAllowed) {
  struct Row {
    const char* program;
    std::vector<std::string> args;  // the output's name follows
    bool replaces;
  };
  const std::vector<Row> rows = {
      {TESSUP_BIN, {"-k", "small", "--summary"}, true},
      {VX2_BIN, {"xye", "pair.gsas", "-o"}, false},
      {VX2_BIN, {"xye", "pair.gsas", "--force", "-o"}, true},
  };
  const Reference ref = reference();
  for (const Row& row : rows)
    for (Planted p : all()) {
      SCOPED_TRACE(testing::PrintToString(row.args) + " out: out is " + label(p));
      TempDir d;
      write_file(d / "small.vx2", read_file(fixtures / "tessup/data/small.vx2"));
      write_file(d / "pair.gsas", ref.gsas);
      write_file(d / "pair.inst", ref.inst);
      plant(d.path(), "out", p);
      std::vector<std::string> args = row.args;
      args.push_back("out");
      const RunResult r = rel::run(row.program, args, d.path(), {}, "", timeout);
      expect_targets_untouched(d.path());
      if (!row.replaces) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("file exists (give --force to replace it)"), std::string::npos) << r.err;
        expect_still_planted(d / "out", p);
        continue;
      }
      EXPECT_EQ(r.status, 0) << r.err;
      if (p == Planted::device) {
        expect_still_planted(d / "out", p);
        continue;
      }
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "out")));
      EXPECT_FALSE(read_file(d / "out").empty());
    }
  // The system's null device is as it was.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
