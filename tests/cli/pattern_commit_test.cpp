// The pattern file as a transaction: a run writes a new file beside it and
// renames that over it when the run succeeds. A failure, a signal or a kill
// leaves the file named as it was, whatever it is: the target of a link, a
// file with other names, a device or a FIFO. A wildcard run with one pattern
// file is one transaction, and appending works past 2 and 4 GB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_child.h"
#include "cli/tool_runner.h"

namespace {

using coff::bytes;

const std::string old_file = "OLD LINE\r\n---\r\n";
const std::string terminator = "---\r\n";

bytes code_object(int seed, size_t size = 32) {
  bytes code;
  for (size_t k = 0; k < size; k++)
    code += char((k * 7 + size_t(seed) * 13) % 251 + 1);
  return coff::build(coff::function_object(code, "_fn" + std::to_string(seed)));
}

// A library whose second member is no COFF module: the run fails after it
// has written the first member's line.
bytes failing_library() {
  coff::archive a;
  a.members.push_back(coff::member{"a.obj/", code_object(1)});
  a.members.push_back(coff::member{"notes.txt/", "just some text\n"});
  return coff::build(a);
}

// count members of size-byte code sections.
bytes code_library(int count, size_t size) {
  coff::archive a;
  for (int k = 0; k < count; k++)
    a.members.push_back(coff::member{"m" + std::to_string(k) + ".obj/", code_object(k, size)});
  return coff::build(a);
}


bool is_link_to(const temp_dir &dir, const std::string &name, const std::string &to) {
  char buf[4096];
  ssize_t len = readlink(dir.file(name).c_str(), buf, sizeof buf);
  return len >= 0 && std::string(buf, size_t(len)) == to;
}

// The pattern file that a plain run of input writes.
std::string lines_of(const temp_dir &dir, const std::string &input) {
  tool_result r = run_tool(dir, {input, "reference"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string lines = dir.read("reference.pat");
  unlink(dir.file("reference.pat").c_str());
  return lines;
}

// Writes bad.lib, whose run fails, and good.obj: the pattern file of good.obj.
std::string write_good_and_bad(const temp_dir &dir) {
  dir.write("bad.lib", failing_library());
  dir.write("good.obj", code_object(1));
  return lines_of(dir, "good.obj");
}

std::string failing_run_message() {
  return "Fatal [bad.lib] (notes.txt): not a coff module\n";
}

// The run of args, with -a in front when append is "-a".
tool_result run_in_mode(const temp_dir &dir, const char *append, std::vector<std::string> args,
                        const std::vector<std::string> &env = {}) {
  if (*append != '\0')
    args.insert(args.begin(), append);
  return run_tool(dir, args, env);
}

TEST(CliPatternCommit, ThroughASymlinkTheTargetIsReplacedAndTheLinkStays) {
  temp_dir dir;
  const std::string lines = write_good_and_bad(dir);
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("target.pat", old_file);
  // A chain of two links, each relative to its own directory.
  ASSERT_EQ(symlink("sub/mid.pat", dir.file("l.pat").c_str()), 0);
  ASSERT_EQ(symlink("../target.pat", dir.file("sub/mid.pat").c_str()), 0);
  for (const char *append : {"", "-a"}) {
    SCOPED_TRACE(append);
    tool_result r = run_in_mode(dir, append, {"bad.lib", "l"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, failing_run_message());
    EXPECT_TRUE(is_link_to(dir, "l.pat", "sub/mid.pat"));
    EXPECT_TRUE(is_link_to(dir, "sub/mid.pat", "../target.pat"));
    EXPECT_EQ(dir.read("target.pat"), old_file);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"bad.lib", "good.obj", "l.pat", "sub",
                                                            "target.pat"}));
    EXPECT_EQ(names_in(dir.file("sub")), std::vector<std::string>{"mid.pat"});
  }
  tool_result r = run_tool(dir, {"-a", "good.obj", "l"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_link_to(dir, "l.pat", "sub/mid.pat"));
  EXPECT_TRUE(is_link_to(dir, "sub/mid.pat", "../target.pat"));
  EXPECT_EQ(dir.read("target.pat"), "OLD LINE\r\n" + lines);
  r = run_tool(dir, {"good.obj", "l"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_link_to(dir, "l.pat", "sub/mid.pat"));
  EXPECT_EQ(dir.read("target.pat"), lines);
}

TEST(CliPatternCommit, ADanglingLinksTargetIsMadeOnlyBySuccess) {
  temp_dir dir;
  const std::string lines = write_good_and_bad(dir);
  ASSERT_EQ(symlink("nowhere.pat", dir.file("d.pat").c_str()), 0);
  tool_result r = run_tool(dir, {"bad.lib", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, failing_run_message());
  EXPECT_TRUE(is_link_to(dir, "d.pat", "nowhere.pat"));
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"bad.lib", "d.pat", "good.obj"}));
  r = run_tool(dir, {"good.obj", "d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(is_link_to(dir, "d.pat", "nowhere.pat"));
  EXPECT_EQ(dir.read("nowhere.pat"), lines);
}

// A rename gives one name a new file: the other names keep the old one.
TEST(CliPatternCommit, AHardLinkedFileKeepsItsOtherNames) {
  temp_dir dir;
  const std::string lines = write_good_and_bad(dir);
  dir.write("h1.pat", old_file);
  ASSERT_EQ(link(dir.file("h1.pat").c_str(), dir.file("h2.pat").c_str()), 0);
  for (const char *append : {"", "-a"}) {
    SCOPED_TRACE(append);
    tool_result r = run_in_mode(dir, append, {"bad.lib", "h1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("h1.pat"), old_file);
    EXPECT_EQ(dir.read("h2.pat"), old_file);
  }
  tool_result r = run_tool(dir, {"-a", "good.obj", "h1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("h1.pat"), "OLD LINE\r\n" + lines);
  EXPECT_EQ(dir.read("h2.pat"), old_file);
}

// Written directly, as it is; the cleanup neither removes nor empties it.
TEST(CliPatternCommit, ADeviceNodeIsWrittenAndNeverRemoved) {
  temp_dir dir;
  if (mknod(dir.file("full.pat").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "mknod not allowed here; the FIFO test covers the rule";
  dir.write("big.lib", code_library(40, 0x4000));
  for (const char *append : {"", "-a"}) {
    SCOPED_TRACE(append);
    tool_result r = run_in_mode(dir, append, {"-s", "big.lib", "full"});
    EXPECT_EQ(r.status, 1);
    // A device has no end where a terminator could be found.
    EXPECT_NE(r.err.find(*append != '\0' ? "full.pat: no eof marker\n"
                                         : "can't write output file 'full.pat': No space left"),
              std::string::npos)
        << r.err;
    struct stat st;
    ASSERT_EQ(lstat(dir.file("full.pat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 7));
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"big.lib", "full.pat"}));
  }
}

TEST(CliPatternCommit, AFifoIsWrittenAndNeverRemoved) {
  temp_dir dir;
  dir.write("bad.lib", failing_library());
  ASSERT_EQ(mkfifo(dir.file("f.pat").c_str(), 0600), 0);
  // A reader, so that the run's open does not wait for one.
  int reader = open(dir.file("f.pat").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  tool_result r = run_tool(dir, {"bad.lib", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, failing_run_message());
  r = run_tool(dir, {"-a", "bad.lib", "f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "f.pat: no eof marker\n");
  close(reader);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("f.pat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The system's link to the standard output, a pipe here: written as it is.
TEST(CliPatternCommit, ALinkToTheStandardOutputWritesIt) {
  temp_dir dir;
  dir.write("good.obj", code_object(1));
  const std::string lines = lines_of(dir, "good.obj");
  ASSERT_EQ(symlink("/dev/stdout", dir.file("so.pat").c_str()), 0);
  tool_result r = run_shell(dir, "\"$TARSEL\" good.obj so </dev/null | cat");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lines + "good.obj: skipped 0, total 1\n");
  EXPECT_TRUE(is_link_to(dir, "so.pat", "/dev/stdout"));
}

// A signal at the moment the run creates its file, before anything else
// happens: the preloaded library sends it from inside the open.
TEST(CliPatternCommit, ASignalAtTheCreationOfTheFileLeavesNothing) {
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char *set = std::getenv("ASAN_OPTIONS"))
    asan += std::string(":") + set;
  const std::vector<std::string> env = {"LD_PRELOAD=" TARSEL_SIGNAL_AT_CREATE, asan};
  for (bool existing : {false, true}) {
    for (const char *append : {"", "-a"}) {
      if (*append != '\0' && !existing)
        continue;
      SCOPED_TRACE(std::string(existing ? "existing " : "new ") + append);
      temp_dir dir;
      dir.write("good.obj", code_object(1));
      if (existing)
        dir.write("o.pat", old_file);
      tool_result r = run_in_mode(dir, append, {"good.obj", "o"}, env);
      EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
      if (existing) {
        EXPECT_EQ(dir.read("o.pat"), old_file);
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"good.obj", "o.pat"}));
      } else {
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"good.obj"});
      }
    }
  }
}

// The new files that a killed run leaves beside the expected names, each
// hidden and named after the pattern file and the tool; removes them.
int new_files_left(const temp_dir &dir, const std::vector<std::string> &expected) {
  std::vector<std::string> rest;
  int left = 0;
  for (const std::string &name : names_in(dir.path)) {
    if (name.rfind(".out.pat.tarsel-", 0) == 0 && name.size() == 22) {
      unlink(dir.file(name).c_str());
      left++;
    } else {
      rest.push_back(name);
    }
  }
  return rest == expected ? left : -1;
}

// Kills each run at its moment (milliseconds from now). Until then each run
// is let go for one millisecond in every period, so that a run of a few
// milliseconds spans much of the range of moments.
void kill_at(const std::vector<tool_child> &runs, const std::vector<int> &moments, int period) {
  auto start = std::chrono::steady_clock::now();
  std::vector<bool> killed(runs.size());
  for (int tick = 0; std::find(killed.begin(), killed.end(), false) != killed.end(); tick++) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
    for (size_t k = 0; k < runs.size(); k++) {
      if (killed[k])
        continue;
      if (tick >= moments[k]) {
        kill(runs[k].pid, SIGKILL);
        killed[k] = true;
      } else {
        kill(runs[k].pid, tick % period == 0 ? SIGCONT : SIGSTOP);
      }
    }
  }
}

// SIGKILL, which nothing can clean up after, at random moments of create and
// append runs: the pattern file is always the old one or the complete new
// one, at most a new file with its own name is left beside it, and a later
// append run accepts the pattern file. Several runs at a time keep the test
// short; the runs are slowed down to last about 200 ms, as long as one run
// takes here.
TEST(CliPatternCommit, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
  const bytes big = code_library(300, 0x4000);  // 300 lines of 32 KB
  temp_dir ref;
  ref.write("big.lib", big);
  auto before = std::chrono::steady_clock::now();
  const std::string created = lines_of(ref, "big.lib");
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - before);
  const int period = std::clamp(200 / std::max(1, int(took.count())), 1, 64);
  const std::string old = "EARLIER LINE\r\n" + terminator;
  const std::string appended = "EARLIER LINE\r\n" + created;
  constexpr size_t slots = 10;
  constexpr int rounds = 5;  // 100 kills: 50 of create runs and 50 of append runs
  std::mt19937 random(19);
  std::uniform_int_distribution<int> moment(0, 400);
  int old_seen = 0, new_seen = 0, left_seen = 0;
  std::vector<temp_dir> dirs(slots);
  for (temp_dir &d : dirs) {
    d.write("big.lib", big);
    d.write("small.obj", code_object(7));
  }
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "create");
    for (int round = 0; round < rounds; round++) {
      std::vector<std::string> args = {"big.lib", "out"};
      if (append)
        args.insert(args.begin(), "-a");
      std::vector<tool_child> runs;
      std::vector<int> moments;
      for (temp_dir &d : dirs) {
        d.write("out.pat", old);
        runs.push_back(start_tool(d, args));
        kill(runs.back().pid, SIGSTOP);  // until the first slice
        moments.push_back(moment(random));
      }
      kill_at(runs, moments, period);
      for (size_t k = 0; k < slots; k++) {
        int status = finish_tool(runs[k]).status;
        EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
        std::string got = dirs[k].read("out.pat");
        bool is_old = got == old, is_new = got == (append ? appended : created);
        EXPECT_TRUE(is_old || is_new) << got.size() << " bytes, killed at " << moments[k] << " ms";
        old_seen += is_old;
        new_seen += is_new;
        std::vector<std::string> names = names_in(dirs[k].path);
        int left = new_files_left(dirs[k], {"big.lib", "out.pat", "small.obj"});
        EXPECT_TRUE(left == 0 || left == 1) << testing::PrintToString(names);
        left_seen += left == 1;
        tool_result r = run_tool(dirs[k], {"-a", "small.obj", "out"});
        EXPECT_EQ(r.status, 0) << r.err;
      }
    }
  }
  // Some kills came while a run was writing its new file.
  EXPECT_GT(left_seen, 0);
  std::printf("kills that left the old file: %d (with the run's new file: %d), the new one: %d\n",
              old_seen, left_seen, new_seen);
}

// Three inputs, the third of which fails.
void write_three_inputs(const temp_dir &dir) {
  std::filesystem::create_directory(dir.file("in"));
  dir.write("in/a.lib", code_library(2, 32));
  dir.write("in/b.lib", code_library(3, 32));
  dir.write("in/c.lib", failing_library());
}

TEST(CliPatternCommit, AWildcardRunWithOnePatternFileIsAllOrNothing) {
  for (bool existing : {false, true}) {
    for (const char *append : {"", "-a"}) {
      if (*append != '\0' && !existing)
        continue;
      SCOPED_TRACE(std::string(existing ? "existing " : "new ") + append);
      temp_dir dir;
      write_three_inputs(dir);
      if (existing)
        dir.write("out.pat", old_file);
      tool_result r = run_in_mode(dir, append, {"in/*.lib", "out"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "in/a.lib: skipped 0, total 2\nin/b.lib: skipped 0, total 3\n");
      EXPECT_EQ(r.err, "Fatal [in/c.lib] (notes.txt): not a coff module\n");
      if (existing) {
        EXPECT_EQ(dir.read("out.pat"), old_file);
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"in", "out.pat"}));
      } else {
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"in"});
      }
      EXPECT_EQ(names_in(dir.file("in")), (std::vector<std::string>{"a.lib", "b.lib", "c.lib"}));
    }
  }
  // Without the failing match, one file with both matches' lines.
  temp_dir dir;
  write_three_inputs(dir);
  unlink(dir.file("in/c.lib").c_str());
  tool_result r = run_tool(dir, {"in/*.lib", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string a = lines_of(dir, "in/a.lib"), b = lines_of(dir, "in/b.lib");
  EXPECT_EQ(dir.read("out.pat"), a.substr(0, a.size() - terminator.size()) + b);
}

// A pattern file per input: each is committed when its input ends.
TEST(CliPatternCommit, AWildcardRunWithAFilePerInputCommitsEach) {
  temp_dir dir;
  write_three_inputs(dir);
  tool_result r = run_tool(dir, {"in/*.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names_in(dir.file("in")),
            (std::vector<std::string>{"a.lib", "a.pat", "b.lib", "b.pat", "c.lib"}));
  EXPECT_EQ(dir.read("in/b.pat"), lines_of(dir, "in/b.lib"));
}

// Sparse files of 2 and 4 GB and a few bytes, ending with their terminator:
// the end is found with 64-bit positions, and the copy keeps the holes.
TEST(CliPatternCommit, AppendingWorksPastTwoAndFourGigabytes) {
  temp_dir dir;
  dir.write("good.obj", code_object(1));
  const std::string lines = lines_of(dir, "good.obj");
  for (off_t size : {off_t(2) << 30, off_t(4) << 30}) {
    SCOPED_TRACE(size);
    const std::string end = "X\r\n" + terminator;
    {
      int fd = open(dir.file("s.pat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, size), 0);
      ASSERT_EQ(pwrite(fd, end.data(), end.size(), size), ssize_t(end.size()));
      close(fd);
    }
    tool_result r = run_tool(dir, {"-a", "good.obj", "s"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("s.pat").c_str(), &st), 0);
    const std::string tail = "X\r\n" + lines;
    EXPECT_EQ(st.st_size, size + off_t(tail.size()));
    EXPECT_LT(st.st_blocks * 512, 16 << 20) << "the holes were filled";
    std::string got(tail.size(), '\0');
    int fd = open(dir.file("s.pat").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pread(fd, got.data(), got.size(), size), ssize_t(got.size()));
    close(fd);
    EXPECT_EQ(got, tail);
    unlink(dir.file("s.pat").c_str());
  }
}

// The new file gets the mode of the file it replaces, and a new pattern
// file the mode that the umask leaves.
TEST(CliPatternCommit, TheFileKeepsItsMode) {
  temp_dir dir;
  dir.write("good.obj", code_object(1));
  dir.write("out.pat", old_file);
  ASSERT_EQ(chmod(dir.file("out.pat").c_str(), 0604), 0);
  for (const char *append : {"-a", "-s"}) {
    tool_result r = run_tool(dir, {append, "good.obj", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("out.pat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u) << append;
  }
  tool_result r = run_shell(dir, "umask 027 && exec \"$TARSEL\" good.obj new </dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.file("new.pat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
