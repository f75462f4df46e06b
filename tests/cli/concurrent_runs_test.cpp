// Runs for one pattern file at the same time: the pattern file's lock makes
// them follow one another. A created file ends as one run's whole file; an
// appended one holds both runs' lines, each run's lines together, and one
// terminator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_runner.h"
#include "support/streams.h"

namespace {

using coff::bytes;

// A library of many small modules, so that a run takes long enough for two
// runs to overlap. Each module's code differs, and seed tells the libraries
// apart; their pattern files differ in length, so that one written over the
// other shows.
bytes big_library(int seed, int modules_count) {
  std::vector<std::pair<std::string, bytes>> modules;
  for (int m = 0; m < modules_count; m++) {
    coff::object o;
    coff::section s;
    for (int i = 0; i < 400; i++)
      s.data += char(0x40 + (m * 7 + i * 13 + seed) % 0x80);
    o.sections.push_back(s);
    std::string name = "_fn" + std::to_string(seed) + "_" + std::to_string(m);
    o.symbols.push_back(coff::sym(name.c_str()));
    o.trailer = coff::room_for_one_more_header;
    modules.emplace_back("m" + std::to_string(m) + ".obj", coff::build(o));
  }
  return coff::build(coff::gnu_library(modules));
}

// Starts the tool in dir with args once the parent closes the pipe go: the
// runs of one round start together.
pid_t start_tool(const temp_dir &dir, const std::vector<std::string> &args, const int (&go)[2]) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  close(go[1]);
  int null_in = open("/dev/null", O_RDONLY), null_out = open("/dev/null", O_WRONLY);
  if (null_in < 0 || null_out < 0 || dup2(null_in, 0) < 0 || dup2(null_out, 1) < 0 ||
      dup2(null_out, 2) < 0 || chdir(dir.path.c_str()) != 0)
    _exit(120);
  char c;
  if (read(go[0], &c, 1) != 0)
    _exit(121);
  std::vector<char *> argv{const_cast<char *>(TARSEL_BINARY)};
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(TARSEL_BINARY, argv.data());
  _exit(122);
}

// Runs the two argument lists at the same time; both must end with status 0.
void run_pair(const temp_dir &dir, const std::vector<std::string> &a,
              const std::vector<std::string> &b) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pa = start_tool(dir, a, go);
  pid_t pb = start_tool(dir, b, go);
  close(go[0]);
  close(go[1]);
  for (pid_t pid : {pa, pb}) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

const std::string terminator = "---\r\n";

// Starts the tool with args at once, and gives it time to reach the lock
// that the test holds.
pid_t start_waiting_run(const temp_dir &dir, const std::vector<std::string> &args) {
  int go[2];
  if (pipe(go) != 0)
    return -1;
  pid_t pid = start_tool(dir, args, go);
  close(go[0]);
  close(go[1]);
  usleep(300 * 1000);
  return pid;
}

// The status of pid once it ends, or -1 when it does not within 20 s.
int status_within(pid_t pid) {
  for (int tenth = 0; tenth < 200; tenth++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return status;
    usleep(100 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class CliConcurrentRuns : public testing::Test {
 protected:
  temp_dir dir;
  std::string lines_a, lines_b;  // each library's pattern lines, without the terminator

  void SetUp() override {
    dir.write("a.lib", big_library(1, 4000));
    dir.write("b.lib", big_library(2, 3000));
    for (auto [input, lines] : {std::pair{"a.lib", &lines_a}, std::pair{"b.lib", &lines_b}}) {
      tool_result r = run_tool(dir, {input, "alone"});
      ASSERT_EQ(r.status, 0) << r.err;
      std::string file = dir.read("alone.pat");
      ASSERT_EQ(file.substr(file.size() - terminator.size()), terminator);
      *lines = file.substr(0, file.size() - terminator.size());
    }
  }

  // Holds the lock of out.pat, a file of one line, as another run would (its
  // descriptor closed on exec, so that the tool does not inherit it), and
  // starts a run of a.lib for it, created or appended, that waits for it.
  FILE *held = nullptr;
  pid_t start_behind_holder(bool append) {
    dir.write("out.pat", held_file);
    held = qfopen_exclusive(dir.file("out.pat").c_str(), "r+e");
    if (held == nullptr)
      return -1;
    std::vector<std::string> args = {"a.lib", "out"};
    if (append)
      args.insert(args.begin(), "-a");
    return start_waiting_run(dir, args);
  }
  const std::string held_file = "HELD\r\n" + terminator;
};

TEST_F(CliConcurrentRuns, ACreatedFileIsOneRunsWholeFile) {
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    run_pair(dir, {"a.lib", "out"}, {"b.lib", "out"});
    std::string got = dir.read("out.pat");
    EXPECT_TRUE(got == lines_a + terminator || got == lines_b + terminator)
        << got.size() << " bytes";
  }
}

TEST_F(CliConcurrentRuns, AnAppendedFileHoldsBothRunsLinesEachTogether) {
  const std::string old = "OLD LINE\r\n";
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.write("out.pat", old + terminator);
    run_pair(dir, {"-a", "a.lib", "out"}, {"-a", "b.lib", "out"});
    std::string got = dir.read("out.pat");
    EXPECT_TRUE(got == old + lines_a + lines_b + terminator ||
                got == old + lines_b + lines_a + terminator)
        << got.size() << " bytes";
  }
}

// A run waits for the lock before it touches the file: while this test holds
// the lock, the file stays as it was; once the test lets go, the run writes
// its file.
TEST_F(CliConcurrentRuns, ARunWaitsForTheLockBeforeItEmptiesTheFile) {
  pid_t pid = start_behind_holder(false);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(dir.read("out.pat"), held_file);
  fclose(held);
  int status = status_within(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(dir.read("out.pat"), lines_a + terminator);
}

// A signal ends a waiting run at once, and the file of the holder is left
// alone: the waiting run has nothing to undo.
TEST_F(CliConcurrentRuns, ASignalEndsAWaitingRunAndLeavesTheFile) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "create");
    pid_t pid = start_behind_holder(append);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    int status = status_within(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    fclose(held);
    EXPECT_EQ(dir.read("out.pat"), held_file);
  }
}

// The holder removes the file before it lets go, as a failed run does: the
// waiting run opens the name again. Creating, it makes a new file there;
// appending, it finds none and ends as for any missing file.
TEST_F(CliConcurrentRuns, AWaitingRunOpensARemovedFileAgain) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "create");
    pid_t pid = start_behind_holder(append);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(unlink(dir.file("out.pat").c_str()), 0);
    fclose(held);
    int status = status_within(pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (append) {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_FALSE(dir.exists("out.pat"));
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(dir.read("out.pat"), lines_a + terminator);
    }
  }
}

}  // namespace
