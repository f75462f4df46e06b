// The pattern file as a whole, in-process: what committing and abandoning it
// leave behind, also when a signal ends the process in the middle of a run.
// Until the commit the pattern file stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/tool_runner.h"
#include "core/diag.h"
#include "core/options.h"
#include "core/patfile.h"
#include "core/patname.h"
#include "core/state.h"
#include "driver/run.h"
#include "process_state.h"
#include "support/streams.h"

namespace {

const std::string old_file = "OLD LINE\r\n---\r\n";

// A death test's child runs the test again from its start; the directory is
// handed to it through the environment so that both see the same files.
constexpr const char *dir_variable = "TARSEL_DRIVER_RUN_TEST_DIR";

class DriverRun : public ::testing::Test {
protected:
  process_state_t state;
  std::string root;
  bool owner = false;
  std::string output;

  void SetUp() override {
    if (const char *shared = std::getenv(dir_variable)) {
      root = shared;
    } else {
      std::string tmpl = (std::filesystem::temp_directory_path() / "tarsel-driver-XXXXXX").string();
      ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
      root = tmpl;
      owner = true;
      setenv(dir_variable, root.c_str(), 1);
    }
    output = file("out");
  }
  void TearDown() override {
    abandon_pattern_file();
    if (owner) {
      std::filesystem::remove_all(root);
      unsetenv(dir_variable);
    }
  }
  std::string file(const std::string &name) const { return root + "/" + name; }
  std::string read(const std::string &name) const { return read_file(file(name)); }
  bool exists(const std::string &name) const { return std::filesystem::exists(file(name)); }
  void write(const std::string &name, const std::string &bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  void open_for(bool append) {
    append_mode = append;
    open_pattern_file("in.obj", output.c_str());
    ASSERT_NE(pat_file, nullptr);
  }
  // A line longer than the terminator it overwrites, on the disk.
  static void write_line() {
    out_printf(pat_file, "%s\n", "A PATTERN LINE OF THIS RUN");
    qflush(pat_file);
  }
};

TEST_F(DriverRun, PatternFileIsNamedAfterTheOutputOrTheInput) {
  open_for(false);
  EXPECT_EQ(std::string(pat_name), file("out.pat"));
  abandon_pattern_file();
  std::string input = file("lib.lib");
  open_pattern_file(input.c_str(), nullptr);
  EXPECT_EQ(std::string(pat_name), file("lib.pat"));
}


TEST_F(DriverRun, NewFileIsWrittenBesideThePatternFile) {
  open_for(false);
  write_line();
  EXPECT_FALSE(exists("out.pat"));
  std::vector<std::string> names = names_in(root);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind(".out.pat.tarsel-", 0), 0u) << names[0];
  EXPECT_EQ(names[0].size(), std::string(".out.pat.tarsel-").size() + 6) << names[0];
}

TEST_F(DriverRun, AbandonedNewFileIsRemoved) {
  open_for(false);
  write_line();
  abandon_pattern_file();
  EXPECT_EQ(pat_file, nullptr);
  EXPECT_TRUE(names_in(root).empty());
}

TEST_F(DriverRun, AbandonedNewFileLeavesAnEarlierOne) {
  write("out.pat", old_file);
  open_for(false);
  write_line();
  EXPECT_EQ(read("out.pat"), old_file);
  abandon_pattern_file();
  EXPECT_EQ(read("out.pat"), old_file);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pat"});
}

TEST_F(DriverRun, AbandonedAppendLeavesTheOldBytes) {
  write("out.pat", old_file);
  open_for(true);
  write_line();
  write_line();
  EXPECT_EQ(read("out.pat"), old_file);
  abandon_pattern_file();
  EXPECT_EQ(read("out.pat"), old_file);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pat"});
}

TEST_F(DriverRun, AbandonedAppendLeavesTheOldBytesAfterUnflushedLinesToo) {
  write("out.pat", old_file);
  open_for(true);
  out_printf(pat_file, "buffered\n");
  abandon_pattern_file();
  EXPECT_EQ(read("out.pat"), old_file);
}

TEST_F(DriverRun, CommittedFileIsComplete) {
  write("out.pat", old_file);
  open_for(true);
  write_line();
  end_pattern_file();
  EXPECT_EQ(pat_file, nullptr);
  EXPECT_EQ(read("out.pat"), old_file);
  commit_pattern_file();
  const std::string done = "OLD LINE\r\nA PATTERN LINE OF THIS RUN\r\n---\r\n";
  EXPECT_EQ(read("out.pat"), done);
  EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pat"});
  // Once complete, the file is no longer undone.
  abandon_pattern_file();
  EXPECT_EQ(read("out.pat"), done);
}

TEST_F(DriverRun, CommittedNewFileStays) {
  open_for(false);
  write_line();
  end_pattern_file();
  commit_pattern_file();
  abandon_pattern_file();
  EXPECT_EQ(read("out.pat"), "A PATTERN LINE OF THIS RUN\r\n---\r\n");
}

TEST_F(DriverRun, ResetClearsTheRunCounters) {
  total_count = 3;
  skipped_count = 2;
  start_found = true;
  reset_run();
  EXPECT_EQ(total_count, 0);
  EXPECT_EQ(skipped_count, 0);
  EXPECT_FALSE(start_found);
}

// The process ends with 128 + the signal number, after the undo.
TEST_F(DriverRun, SignalDuringAppendLeavesTheOldBytes) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    write("out.pat", old_file);
    auto interrupted = [&] {
      catch_signals();
      open_for(true);
      write_line();
      out_printf(pat_file, "half a line");
      raise(sig);
    };
    EXPECT_EXIT(interrupted(), ::testing::ExitedWithCode(128 + sig), "") << sig;
    EXPECT_EQ(read("out.pat"), old_file) << sig;
    EXPECT_EQ(names_in(root), std::vector<std::string>{"out.pat"}) << sig;
  }
}

TEST_F(DriverRun, SignalDuringNewFileRemovesIt) {
  auto interrupted = [&] {
    catch_signals();
    open_for(false);
    write_line();
    raise(SIGTERM);
  };
  EXPECT_EXIT(interrupted(), ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(names_in(root).empty());
}

TEST_F(DriverRun, SignalAfterCommitKeepsTheFile) {
  auto interrupted = [&] {
    catch_signals();
    open_for(false);
    write_line();
    end_pattern_file();
    commit_pattern_file();
    raise(SIGTERM);
  };
  EXPECT_EXIT(interrupted(), ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EQ(read("out.pat"), "A PATTERN LINE OF THIS RUN\r\n---\r\n");
}

TEST_F(DriverRun, SignalIgnoredFromTheStartStaysIgnored) {
  auto ignored = [] {
    signal(SIGHUP, SIG_IGN);
    catch_signals();
    raise(SIGHUP);
    _exit(7);
  };
  EXPECT_EXIT(ignored(), ::testing::ExitedWithCode(7), "");
}

// The pattern file's name from the input's and the second name: a folder
// takes the input's base name, a device or FIFO is used as it is, any other
// name gets "pat" as its extension.
TEST(DriverPatternName, FromTheInputAndTheSecondName) {
  temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  dir.write("sigs", "");
  const std::string d = dir.path + "/";
  const struct {
    std::string input;
    std::string output;
    std::string name;
  } cases[] = {
      {"lib/libc.a", "sigs.txt", "sigs.pat"},
      {"lib/libc.a", "new/", "new/libc.pat"},
      {"lib/libc.a", "/", "/libc.pat"},
      {"lib/.hidden", "new/", "new/.hidden.pat"},
      {"lib/libc.a", "", ".pat"},
      {"lib/libc.a", d + "out", d + "out/libc.pat"},
      {"lib/libc.a", d + "out/", d + "out/libc.pat"},
      {"lib/libc.a", d + "sigs", d + "sigs.pat"},
      {"lib/libc.a", d + "fifo", d + "fifo"},
      {"lib/libc.a", "/dev/null", "/dev/null"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(pattern_file_name(c.input.c_str(), c.output.c_str()), c.name);
  }
  // Without a second name the file is beside the input.
  EXPECT_EQ(pattern_file_name("lib/libc.a", nullptr), "lib/libc.pat");
  EXPECT_EQ(pattern_file_name("lib/libx.dll.a", nullptr), "lib/libx.dll.pat");
  EXPECT_TRUE(is_folder_name("new/"));
  EXPECT_FALSE(is_folder_name((d + "sigs").c_str()));
  EXPECT_TRUE(is_device_name((d + "fifo").c_str()));
  EXPECT_FALSE(is_device_name((d + "out").c_str()));
}

}  // namespace
