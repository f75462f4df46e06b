// The operating-system layer: message texts, the temporary directory, full
// paths, shared opens, binary read streams, debugger detection and the
// wildcard search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/tool_runner.h"
#include "support/platform.h"
#include "support_fixture.h"

namespace {

TEST(SupportPlatform, ErrorTextsAreTheSystemsErrnoTexts) {
  char buf[256];
  ASSERT_TRUE(sys_error_text(ENOENT, buf, sizeof buf));
  EXPECT_STREQ(buf, strerror(ENOENT));
  EXPECT_FALSE(sys_error_text(0xABCD, buf, sizeof buf));
  EXPECT_FALSE(sys_error_text(0x80000002u, buf, sizeof buf));
  char small[5];
  ASSERT_TRUE(sys_error_text(ENOENT, small, sizeof small));
  EXPECT_EQ(std::string(small), std::string(strerror(ENOENT)).substr(0, 4));
}

TEST(SupportPlatform, TemporaryDirectoryEndsWithItsSeparator) {
  struct tmp_case {
    const char *tmpdir;
    const char *result;
  };
  const std::vector<tmp_case> cases = {
      {"/var/scratch", "/var/scratch/"},
      {"/var/scratch/", "/var/scratch/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const tmp_case &c : cases) {
    tmpdir_env env(c.tmpdir);
    char buf[64];
    sys_temp_dir(buf, sizeof buf);
    EXPECT_STREQ(buf, c.result) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
  tmpdir_env env("/var/scratch");
  char small[5];
  sys_temp_dir(small, sizeof small);
  EXPECT_STREQ(small, "/var");
}

TEST(SupportPlatform, FullPathsAreResolvedInTheText) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buf[4096];
  ASSERT_TRUE(sys_full_path(buf, sizeof buf, "x.lib"));
  EXPECT_EQ(std::string(buf), std::string(cwd) + "/x.lib");
  ASSERT_TRUE(sys_full_path(buf, sizeof buf, "/a/b/../../../c/./d"));
  EXPECT_STREQ(buf, "/c/d");
  ASSERT_TRUE(sys_full_path(buf, sizeof buf, "/a/b/"));
  EXPECT_STREQ(buf, "/a/b/");
  EXPECT_FALSE(sys_full_path(buf, sizeof buf, ""));
  EXPECT_FALSE(sys_full_path(buf, sizeof buf, nullptr));
  // "/a/b" needs five bytes with its terminator.
  EXPECT_FALSE(sys_full_path(buf, 4, "/a/b"));
  EXPECT_TRUE(sys_full_path(buf, 5, "/a/b"));
}

TEST(SupportPlatform, SharedOpenKeepsAHeldFileIntact) {
  temp_dir dir;
  dir.write("f", "keep");
  std::string path = dir.file("f");
  FILE *held = sys_fopen_shared(path.c_str(), "r", share_deny_write);
  ASSERT_NE(held, nullptr);
  errno = 0;
  EXPECT_EQ(sys_fopen_shared(path.c_str(), "w", share_deny_rw), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(dir.read("f"), "keep");
  // Deny none still writes, which the holder denies.
  errno = 0;
  EXPECT_EQ(sys_fopen_shared(path.c_str(), "a", share_deny_none), nullptr);
  EXPECT_EQ(errno, EACCES);
  fclose(held);
  FILE *append = sys_fopen_shared(path.c_str(), "a", share_deny_none);
  ASSERT_NE(append, nullptr);
  fputs("!", append);
  fclose(append);
  EXPECT_EQ(dir.read("f"), "keep!");
}

TEST(SupportPlatform, SharedOpenModes) {
  temp_dir dir;
  std::string path = dir.file("f");
  EXPECT_EQ(sys_fopen_shared(path.c_str(), "r+", share_deny_none), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(dir.exists("f"));
  errno = 0;
  EXPECT_EQ(sys_fopen_shared(path.c_str(), "q", share_deny_none), nullptr);
  EXPECT_EQ(errno, EINVAL);

  FILE *fp = sys_fopen_shared(path.c_str(), "wt", share_deny_write);
  ASSERT_NE(fp, nullptr);
  fputs("one\n", fp);
  fclose(fp);
  EXPECT_EQ(dir.read("f"), "one\n");
  fp = sys_fopen_shared(path.c_str(), "w+b", share_deny_rw);
  ASSERT_NE(fp, nullptr);
  fputs("two", fp);
  rewind(fp);
  char buf[8] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, fp), 3u);
  EXPECT_STREQ(buf, "two");
  fclose(fp);
  fp = sys_fopen_shared(path.c_str(), "a+", share_deny_none);
  ASSERT_NE(fp, nullptr);
  fputs("3", fp);
  fclose(fp);
  EXPECT_EQ(dir.read("f"), "two3");
}

// count bytes that look random, the same for the same seed.
std::string random_bytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  for (char &c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  return bytes;
}

// Binary reads of a regular file go through the window: every read after any
// seek gives the file's own bytes, whether it lands in the window, behind it,
// past it, straddles its end, is wider than it or runs past the end of the
// file.
TEST(SupportPlatform, BinaryReadsGiveTheFilesBytesAfterAnySeek) {
  temp_dir dir;
  std::string bytes = random_bytes(3 * 1024 * 1024 + 123, 1);
  dir.write("f", bytes);
  FILE *fp = sys_fopen_shared(dir.file("f").c_str(), "rb", share_deny_none);
  ASSERT_NE(fp, nullptr);
  struct step {
    long offset;
    int whence;
    size_t count;
  };
  const long size = long(bytes.size());
  const std::vector<step> steps = {
      {0, SEEK_SET, 56},          {0, SEEK_CUR, 3000},       {900000, SEEK_SET, 40},
      {-899000, SEEK_CUR, 20},    {1048000, SEEK_SET, 2000}, {900000, SEEK_SET, 100},
      {100, SEEK_SET, 1},
      {2500000, SEEK_SET, 16},    {10, SEEK_SET, 700000},    {-50, SEEK_END, 100},
      {size, SEEK_SET, 8},        {size + 5, SEEK_SET, 8},   {1 << 20, SEEK_SET, 5000},
      {-1 << 19, SEEK_CUR, 30},   {0, SEEK_SET, size_t(size)},
      // Onward through the file, then back into the bytes kept behind.
      {0, SEEK_SET, 600000},      {400000, SEEK_SET, 5000},  {0, SEEK_SET, 900000},
      {-1000, SEEK_CUR, 300000},  {700000, SEEK_SET, 64},
  };
  for (const step &st : steps) {
    ASSERT_EQ(fseek(fp, st.offset, st.whence), 0) << st.offset;
    long at = ftell(fp);
    std::string got(st.count, '\0');
    size_t n = fread(got.data(), 1, st.count, fp);
    long first = std::min(at, size);
    size_t want = std::min(st.count, size_t(size - first));
    ASSERT_EQ(n, want) << "at " << at;
    EXPECT_TRUE(got.compare(0, n, bytes, size_t(first), n) == 0) << "at " << at;
    EXPECT_EQ(ftell(fp), at + long(n));
    EXPECT_EQ(feof(fp) != 0, n < st.count) << "at " << at;
  }
  EXPECT_NE(fseek(fp, -1, SEEK_SET), 0);
  EXPECT_EQ(errno, EINVAL);
  fclose(fp);
}

// Up to count bytes from pos, read in place through the window.
std::string window_bytes(sys_window_t *w, uint64_t pos, size_t count) {
  std::string got;
  while (got.size() < count) {
    const char *at;
    ssize_t n = sys_window_bytes(w, pos + got.size(), &at);
    if (n <= 0)
      break;
    got.append(at, std::min(size_t(n), count - got.size()));
  }
  return got;
}

// Walks bytes, the file under w, from pos to end as a reader of an archive
// does: each member's last bytes first (its symbol table), then the whole of
// it, then its first bytes again; true when every read gave the file's bytes.
bool walk_members(sys_window_t *w, const std::string &bytes, uint64_t pos, uint64_t end) {
  uint32_t x = uint32_t(pos) | 1;
  while (pos < end) {
    x = x * 1103515245u + 12345u;
    size_t member = std::min<uint64_t>(1 + (x >> 8) % 60000, end - pos);
    size_t tail = std::min<size_t>(member, 200);
    // A span across the end of the ring is not held in one piece.
    const char *span = sys_window_span(w, pos + member - tail, tail);
    if ((span != nullptr && memcmp(span, bytes.data() + pos + member - tail, tail) != 0) ||
        window_bytes(w, pos, member) != bytes.substr(pos, member) ||
        window_bytes(w, pos, tail) != bytes.substr(pos, tail))
      return false;
    pos += member;
  }
  return true;
}

// A walk through a file far larger than the window, as an archive's reader
// makes it, and a jump back to the start, give the file's bytes.
TEST(SupportPlatform, AWalkThroughTheWindowGivesTheFilesBytes) {
  temp_dir dir;
  std::string bytes = random_bytes((size_t(9) << 20) + 4321, 3);
  dir.write("f", bytes);
  FILE *fp = sys_fopen_shared(dir.file("f").c_str(), "rb", share_deny_none);
  ASSERT_NE(fp, nullptr);
  sys_window_t *w = sys_stream_window(fp);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(walk_members(w, bytes, 0, bytes.size()));
  const char *at;
  EXPECT_EQ(sys_window_bytes(w, bytes.size(), &at), 0);
  // A jump back to the start and a walk again.
  EXPECT_TRUE(walk_members(w, bytes, 0, size_t(3) << 20));
  fclose(fp);
}

// The end of the file that a read found is not the last word: a file that
// grows is read on past its former end.
TEST(SupportPlatform, AWindowReadsOnPastTheEndOfAFileThatGrew) {
  temp_dir dir;
  std::string bytes = random_bytes(size_t(6) << 20, 4);
  dir.write("f", bytes.substr(0, size_t(3) << 20));
  FILE *fp = sys_fopen_shared(dir.file("f").c_str(), "rb", share_deny_none);
  ASSERT_NE(fp, nullptr);
  sys_window_t *w = sys_stream_window(fp);
  ASSERT_TRUE(walk_members(w, bytes, 0, size_t(3) << 20));
  const char *at;
  EXPECT_EQ(sys_window_bytes(w, size_t(3) << 20, &at), 0);
  dir.write("f", bytes);
  EXPECT_TRUE(walk_members(w, bytes, size_t(3) << 20, bytes.size()));
  fclose(fp);
}

// The window stream has no descriptor of the C library's own: the layer
// gives it, and a file that is not a regular one is read as ever.
TEST(SupportPlatform, BinaryReadStreamsKeepTheirDescriptorAndLock) {
  temp_dir dir;
  dir.write("f", "held");
  FILE *fp = sys_fopen_shared(dir.file("f").c_str(), "rb", share_deny_write);
  ASSERT_NE(fp, nullptr);
  struct stat st;
  ASSERT_EQ(fstat(sys_stream_fd(fp), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  errno = 0;
  EXPECT_EQ(sys_fopen_shared(dir.file("f").c_str(), "w", share_deny_rw), nullptr);
  EXPECT_EQ(errno, EACCES);
  fclose(fp);
  fp = sys_fopen_shared(dir.file("f").c_str(), "w", share_deny_rw);
  ASSERT_NE(fp, nullptr);
  fclose(fp);

  FILE *dev = sys_fopen_shared("/dev/null", "rb", share_deny_none);
  ASSERT_NE(dev, nullptr);
  EXPECT_GE(fileno(dev), 0);
  EXPECT_EQ(sys_stream_fd(dev), fileno(dev));
  fclose(dev);
}

// A write-behind stream of a new file at path, with a buffer of 1 MB.
FILE *open_behind(const std::string &path) {
  static char buffer[1 << 20];
  return sys_fdopen_behind(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), buffer,
                           sizeof buffer);
}

// A write stream of a regular file from sys_fdopen_behind is written by the
// stream's thread: what was written is in the file, in order, once the
// stream is synchronized or closed, in pieces smaller and larger than its
// chunk, one of them filling it exactly.
TEST(SupportPlatform, WriteStreamsWriteBehindInOrder) {
  temp_dir dir;
  FILE *fp = open_behind(dir.file("f"));
  ASSERT_NE(fp, nullptr);
  std::string want;
  uint32_t x = 7;
  for (size_t piece : {size_t(1), size_t(5000), size_t(3) << 20, size_t(777), size_t(1) << 20,
                       (size_t(1) << 20) - 5778}) {
    std::string bytes(piece, '\0');
    for (char &c : bytes)
      c = char(x = x * 1103515245u + 12345u);
    ASSERT_EQ(fwrite(bytes.data(), 1, piece, fp), piece);
    want += bytes;
  }
  ASSERT_EQ(fflush(fp), 0);
  EXPECT_EQ(sys_stream_sync(fp), 0);
  EXPECT_TRUE(dir.read("f") == want);
  struct stat by_fd, by_name;
  ASSERT_EQ(fstat(sys_stream_fd(fp), &by_fd), 0);
  ASSERT_EQ(stat(dir.file("f").c_str(), &by_name), 0);
  EXPECT_EQ(by_fd.st_ino, by_name.st_ino);
  fputs("end", fp);
  EXPECT_EQ(fclose(fp), 0);
  EXPECT_TRUE(dir.read("f") == want + "end");
}

// A write-behind stream of a new file at path, in a child process that may
// write no more than 1.5 MB into any file (exit code 3 when that cannot be
// had); the limit's signal is ignored, so that writes past it fail.
FILE *behind_stream_under_a_limit(const std::string &path) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 3 << 19;
  FILE *fp = open_behind(path);
  if (fp == nullptr || setrlimit(RLIMIT_FSIZE, &limit) != 0)
    _exit(3);
  return fp;
}

// Writes 1 MB and a byte under the limit, then 1 MB more, whose flush
// crosses the limit: the exit code tells where the failure showed (0: at
// that write, with EFBIG).
[[noreturn]] void write_across_a_limit(const std::string &path) {
  FILE *fp = behind_stream_under_a_limit(path);
  std::string mb(1 << 20, 'a');
  if (fwrite(mb.data(), 1, mb.size(), fp) != mb.size() || fputc('b', fp) == EOF || ferror(fp))
    _exit(4);
  errno = 0;
  size_t put = fwrite(mb.data(), 1, mb.size(), fp);
  _exit(put < mb.size() && ferror(fp) && errno == EFBIG ? 0 : 5);
}

// A file-size limit fails the very write whose flush meets it, with EFBIG, as
// a write made at once would: the room of each chunk is reserved first.
TEST(SupportPlatform, AWriteBehindMeetsAFileSizeLimitAtOnce) {
  temp_dir dir;
  EXPECT_EXIT(write_across_a_limit(dir.file("f")), testing::ExitedWithCode(0), "");
}

// Bytes made in a write-behind stream's room come after what was written
// through the stream before and before what is written after, a chunk
// filled that way included; a room the chunk lacks, and any other stream,
// give none without an error.
TEST(SupportPlatform, WriteStreamsTakeBytesMadeInTheirRoom) {
  temp_dir dir;
  FILE *fp = open_behind(dir.file("f"));
  ASSERT_NE(fp, nullptr);
  // The first write is the stream's own.
  EXPECT_EQ(sys_stream_room(fp, 1), nullptr);
  std::string want = "abc";
  fputs("abc", fp);
  for (size_t piece : {size_t(5), (size_t(1) << 20) - 8, size_t(3)}) {
    char *room = sys_stream_room(fp, piece);
    ASSERT_NE(room, nullptr) << piece;
    std::string bytes(piece, char('a' + piece % 26));
    memcpy(room, bytes.data(), piece);
    sys_stream_add(fp, piece);
    want += bytes;
  }
  errno = EINVAL;
  EXPECT_EQ(sys_stream_room(fp, size_t(1) << 20), nullptr);
  EXPECT_EQ(errno, 0);
  fputs("end", fp);
  want += "end";
  EXPECT_EQ(fclose(fp), 0);
  EXPECT_TRUE(dir.read("f") == want);

  FILE *plain = fopen(dir.file("g").c_str(), "w");
  ASSERT_NE(plain, nullptr);
  errno = EINVAL;
  EXPECT_EQ(sys_stream_room(plain, 1), nullptr);
  EXPECT_EQ(errno, 0);
  fclose(plain);
}

// Fills two chunks in the stream's room under the limit: asking for room
// after the second, which crosses the limit, fails with EFBIG (exit 0).
[[noreturn]] void fill_rooms_across_a_limit(const std::string &path) {
  FILE *fp = behind_stream_under_a_limit(path);
  if (fputc('a', fp) == EOF)
    _exit(4);
  for (size_t size : {(size_t(1) << 20) - 1, size_t(1) << 20}) {
    char *room = sys_stream_room(fp, size);
    if (room == nullptr)
      _exit(5);
    memset(room, 'a', size);
    sys_stream_add(fp, size);
  }
  _exit(sys_stream_room(fp, 1) == nullptr && errno == EFBIG ? 0 : 6);
}

TEST(SupportPlatform, AFullRoomMeetsAFileSizeLimitWhenMoreIsAsked) {
  temp_dir dir;
  EXPECT_EXIT(fill_rooms_across_a_limit(dir.file("f")), testing::ExitedWithCode(0), "");
}

// The number of the first of the writes (sizes in bytes, then a flush) that
// fails under a file-size limit, or the count of them plus one; in a child
// process, a stream from sys_fdopen_behind or, the oracle, the C library's
// own stream with a buffer as large as the chunk.
int first_failing_write(const std::string &path, bool behind, uint64_t limit,
                        const std::vector<size_t> &writes) {
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    static char buffer[1 << 20];
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FILE *fp = behind ? sys_fdopen_behind(fd, buffer, sizeof buffer) : fdopen(fd, "w");
    rlimit lim{limit, limit};
    if (fp == nullptr || (!behind && setvbuf(fp, buffer, _IOFBF, sizeof buffer) != 0) ||
        setrlimit(RLIMIT_FSIZE, &lim) != 0)
      _exit(100);
    std::string bytes(4 << 20, 'a');
    for (size_t k = 0; k < writes.size(); k++)
      if (fwrite(bytes.data(), 1, writes[k], fp) != writes[k])
        _exit(int(k));
    _exit(fflush(fp) == 0 && sys_stream_sync(fp) == 0 ? int(writes.size()) + 1
                                                       : int(writes.size()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A full disk or a file-size limit fails the same write in a write-behind
// stream as in the C library's stream with a buffer of the chunk's size:
// writes that fill it exactly, cross it, or hold whole chunks.
TEST(SupportPlatform, WriteBehindFailsTheWriteThatABufferWould) {
  constexpr size_t mb = size_t(1) << 20;
  const std::vector<std::vector<size_t>> cases = {
      {mb, 1, mb},           {mb, mb},
      {mb / 2, 3 * mb / 4, mb, 2 * mb}, {3 * mb},
      {mb - 10, 10, 5, mb},  {1000, 2 * mb + 5, 1000, mb},
      {10, mb - 11, 1, 1, mb}, {2 * mb, mb},
  };
  temp_dir dir;
  for (uint64_t limit : {uint64_t(mb), uint64_t(3 * mb / 2), uint64_t(2 * mb + 10)})
    for (const auto &writes : cases) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", writes " + std::to_string(writes.size()));
      int oracle = first_failing_write(dir.file("c"), false, limit, writes);
      ASSERT_GE(oracle, 0);
      EXPECT_EQ(first_failing_write(dir.file("b"), true, limit, writes), oracle);
    }
}

TEST(SupportPlatform, NoDebuggerInAnOrdinaryRun) {
  // A test run under a tracer would see one: only then is this not checked.
  FILE *fp = fopen("/proc/self/status", "r");
  ASSERT_NE(fp, nullptr);
  char line[256];
  bool traced = false;
  while (fgets(line, sizeof line, fp) != nullptr)
    if (strncmp(line, "TracerPid:", 10) == 0)
      traced = atoi(line + 10) != 0;
  fclose(fp);
  EXPECT_EQ(sys_debugger_present(), traced);
}

TEST(SupportPlatform, TracedProcessSeesItsDebugger) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(2);
    _exit(sys_debugger_present() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2)
    GTEST_SKIP() << "tracing is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct found_t {
  std::vector<std::string> names;
  const temp_dir *dir;
};

void collect(const char *name, void *ctx) {
  found_t *found = (found_t *)ctx;
  found->names.push_back(name);
  // Files made during the run are not matches of this search.
  if (found->names.size() == 1)
    found->dir->write("made-on-the-way.lib", "");
}

class SupportPlatformFind : public testing::Test {
protected:
  temp_dir dir;
  void SetUp() override {
    for (const char *name : {"b.lib", "a.lib", "c.obj", ".hidden.lib", "x[1]y.lib", "A.LIB"})
      dir.write(name, "");
    ASSERT_EQ(mkdir(dir.file("d.lib").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.lib", dir.file("e.lib").c_str()), 0);
    ASSERT_EQ(symlink("d.lib", dir.file("f.lib").c_str()), 0);
  }
  std::vector<std::string> find(const std::string &pattern, int *count) {
    found_t found{{}, &dir};
    *count = sys_find_files(pattern.c_str(), collect, &found);
    return found.names;
  }
};

TEST_F(SupportPlatformFind, OrdinaryFilesOfThePatternsDirectoryInNameOrder) {
  int count = 0;
  EXPECT_EQ(find(dir.path + "/*.lib", &count),
            (std::vector<std::string>{"a.lib", "b.lib", "e.lib", "x[1]y.lib"}));
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(dir.exists("made-on-the-way.lib"));
}

TEST_F(SupportPlatformFind, OnlyStarAndQuestionMarkAreWildcards) {
  int count = 0;
  EXPECT_EQ(find(dir.path + "/?.*", &count),
            (std::vector<std::string>{"A.LIB", "a.lib", "b.lib", "c.obj", "e.lib"}));
  EXPECT_EQ(find(dir.path + "/x[1]*", &count), (std::vector<std::string>{"x[1]y.lib"}));
  EXPECT_EQ(find(dir.path + "/[ab].lib", &count), std::vector<std::string>{});
  EXPECT_EQ(count, 0);
}

TEST_F(SupportPlatformFind, NoMatchOrNoDirectoryGivesNone) {
  int count = -1;
  EXPECT_TRUE(find(dir.path + "/*.none", &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(find(dir.path + "/missing/*.lib", &count).empty());
  EXPECT_EQ(count, 0);
}

// Without a directory part the search is in the current directory.
[[noreturn]] void find_in_current_directory(const std::string &path) {
  if (chdir(path.c_str()) != 0)
    _exit(2);
  found_t found{{}, nullptr};
  int count = sys_find_files("b*", [](const char *name, void *ctx) {
    ((found_t *)ctx)->names.push_back(name);
  }, &found);
  _exit(count == 1 && found.names[0] == "b.lib" ? 0 : 1);
}

TEST_F(SupportPlatformFind, PatternWithoutDirectory) {
  EXPECT_EXIT(find_in_current_directory(dir.path), testing::ExitedWithCode(0), "");
}

// Folder components with wildcards: one level each, folders only, hidden
// folders only for a component that begins with '.', the whole paths in
// bytewise order.
class SupportPlatformFindPaths : public testing::Test {
protected:
  temp_dir dir;
  void SetUp() override {
    for (const char *folder : {"a", "a-b", "a/lib", "a-b/lib", ".hid", ".hid/lib", "c", "c/lib", "c/lib/deep",
                               "x[1]"})
      ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0) << folder;
    for (const char *name : {"a/x.lib", "a-b/x.lib", "a/lib/m.lib", "a-b/lib/m.lib", "a-b/lib/n.lib",
                             ".hid/x.lib", ".hid/lib/m.lib", "c/lib/deep/m.lib", "x[1]/x.lib", "af"})
      dir.write(name, "");
    // A link to a folder is a folder, as the shell has it; a file is not.
    ASSERT_EQ(symlink("a", dir.file("alink").c_str()), 0);
  }
  std::vector<std::string> find(const std::string &pattern) {
    std::vector<std::string> paths;
    int count = sys_find_paths(pattern.c_str(), [](const char *path, void *ctx) {
      ((std::vector<std::string> *)ctx)->push_back(path);
    }, &paths);
    EXPECT_EQ(count, int(paths.size())) << pattern;
    for (std::string &p : paths)
      p = p.substr(dir.path.size() + 1);
    return paths;
  }
};

TEST_F(SupportPlatformFindPaths, WildcardsMatchWithinEachFolderComponent) {
  using names = std::vector<std::string>;
  const struct {
    const char *pattern;
    names paths;
  } cases[] = {
      // '-' sorts before '/': the whole path decides, not each folder's list.
      {"/a*/x.lib", {"a-b/x.lib", "a/x.lib", "alink/x.lib"}},
      {"/*/lib/*.lib", {"a-b/lib/m.lib", "a-b/lib/n.lib", "a/lib/m.lib", "alink/lib/m.lib"}},
      {"/?/lib/m.lib", {"a/lib/m.lib"}},
      {"/a?b/*/n*", {"a-b/lib/n.lib"}},
      // No recursion: a component is one level.
      {"/c/*/m.lib", {}},
      {"/c/*/*/m.lib", {"c/lib/deep/m.lib"}},
      // A hidden folder only for a component that begins with '.'; never "." or "..".
      {"/.*/x.lib", {".hid/x.lib"}},
      {"/.h?d/lib/m.lib", {".hid/lib/m.lib"}},
      {"/*/../a/x.lib", {"a-b/../a/x.lib", "a/../a/x.lib", "alink/../a/x.lib", "c/../a/x.lib",
                         "x[1]/../a/x.lib"}},
      // '[' is an ordinary character in folders too.
      {"/x[1]*/x.lib", {"x[1]/x.lib"}},
      {"/[ac]/x.lib", {}},
      // A folder without wildcards is taken as written.
      {"/a-b/lib/*.lib", {"a-b/lib/m.lib", "a-b/lib/n.lib"}},
      {"/none*/x.lib", {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(find(dir.path + c.pattern), c.paths) << c.pattern;
}

// Without a folder part, or without wildcards in it, the search is
// sys_find_files's, each name after the folder as written.
TEST_F(SupportPlatformFindPaths, PlainFolderPartIsTheFilesSearch) {
  EXPECT_EQ(find(dir.path + "/a/*.lib"), (std::vector<std::string>{"a/x.lib"}));
  EXPECT_EQ(find(dir.path + "//a//*.lib"), (std::vector<std::string>{"/a//x.lib"}));
}

}  // namespace
