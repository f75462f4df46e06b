// Files and streams: the error record of the wrappers, the descriptor level,
// the fixed and fatal openers with their share rules, and the byte readers.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/tool_runner.h"
#include "support/errors.h"
#include "support/linput.h"
#include "support/platform.h"
#include "support/streams.h"
#include "support_fixture.h"

namespace {

// The buffer asks for 10 bytes of a 4-byte file. The first read gets 4 and counts as a success,
// though it is short; the second finds the end, gets 0 and sets qerrno to 1. So a caller has to
// compare the count to notice a short read.
TEST(SupportStreams, ReadRecordsAFailureOnlyWhenNothingArrives) {
  temp_dir dir;
  dir.write("f", "abcd");
  FILE *fp = qfopen(dir.file("f").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  char buf[10];
  qerrno = 0;
  EXPECT_EQ(qfread(fp, buf, 10), 4);
  EXPECT_EQ(qerrno, 0);
  EXPECT_EQ(qfread(fp, buf, 10), 0);
  EXPECT_EQ(qerrno, 1);
  // A negative count reads nothing instead of becoming a huge one.
  rewind(fp);
  EXPECT_EQ(qfread(fp, buf, -1), 0);
  // The position is still 0 after the rewind, so the refused read took no bytes from the stream.
  EXPECT_EQ(qftell(fp), 0);
  EXPECT_EQ(qfclose(fp), 0);
}

TEST(SupportStreams, NoneStreamIsRefusedWithBadFileNumber) {
  char buf[8] = "abc";
  // Each entry makes one call with a null stream and tells whether it gave that function's own
  // failure value: 1 for qflush, nullptr for qfgets, -1 for the others.
  const std::vector<std::pair<const char *, std::function<bool()>>> cases = {
      {"qfread", [&] { return qfread(nullptr, buf, 1) == -1; }},
      {"qfwrite", [&] { return qfwrite(nullptr, buf, 1) == -1; }},
      {"qftell", [] { return qftell(nullptr) == -1; }},
      {"qfseek", [] { return qfseek(nullptr, 0, SEEK_SET) == -1; }},
      {"qfclose", [] { return qfclose(nullptr) == -1; }},
      {"qflush", [] { return qflush(nullptr) == 1; }},
      {"qfputc", [] { return qfputc('a', nullptr) == -1; }},
      {"qfgetc", [] { return qfgetc(nullptr) == -1; }},
      {"qfgets", [&] { return qfgets(buf, 8, nullptr) == nullptr; }},
      {"qfputs", [] { return qfputs("a", nullptr) == -1; }},
  };
  for (const auto &[name, call] : cases) {
    // Both records are cleared before each call, or the values left by the previous entry would
    // satisfy the checks for a function that sets nothing.
    qerrno = 0;
    errno = 0;
    EXPECT_TRUE(call()) << name;
    EXPECT_EQ(qerrno, 1) << name;
    EXPECT_EQ(errno, EBADF) << name;
  }
  // Neither qfread nor qfgets wrote into the buffer before refusing the stream.
  EXPECT_STREQ(buf, "abc");
}

// The tool's own seek from the start takes an unsigned offset; the exported
// one, a signed one (below).
TEST(SupportStreams, SeekFromTheStartTakesTheOffsetAsUnsigned) {
  temp_dir dir;
  dir.write("f", "abcd");
  FILE *fp = qfopen(dir.file("f").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  // As a signed 32-bit number 0x80000010 is negative and would lie before the start. The file has
  // only 4 bytes, but a seek past the end is allowed and does not make the file longer.
  EXPECT_EQ(qfseek_at(fp, 0x80000010u), 0);
  EXPECT_EQ(uint32_t(qftell(fp)), 0x80000010u);
  // Past 4 GiB a position has no 32-bit form.
  ASSERT_EQ(qfseek(fp, 0x7FFFFFF8, SEEK_CUR), 0);
  qerrno = 0;
  errno = 0;
  EXPECT_EQ(qftell(fp), -1);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, EOVERFLOW);
  qfclose(fp);
}

TEST(SupportStreams, SeekToANegativePositionFails) {
  temp_dir dir;
  dir.write("f", "abcd");
  FILE *fp = qfopen(dir.file("f").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  qerrno = 0;
  // The stream stands at 0, so one step back would be -1. The seek from the end below reaches the
  // same place: 4 - 5 = -1.
  EXPECT_NE(qfseek(fp, -1, SEEK_CUR), 0);
  EXPECT_EQ(qerrno, 1);
  qerrno = 0;
  EXPECT_NE(qfseek(fp, -5, SEEK_END), 0);
  EXPECT_EQ(qerrno, 1);
  // 4 - 1 = 3 is the last byte, 'd'. The two failed seeks have left the stream usable.
  EXPECT_EQ(qfseek(fp, -1, SEEK_END), 0);
  EXPECT_EQ(qfgetc(fp), 'd');
  EXPECT_EQ(qfgetc(fp), EOF);
  qfclose(fp);
}

// Positions at the 32-bit edge: 0xFFFFFFFE is still a position, 0xFFFFFFFF
// would read as the failure value and is one, and a failed qseek stays put.
TEST(SupportStreams, EdgePositionsAreFailuresWithTheirReason) {
  temp_dir dir;
  dir.write("f", "abcd");
  FILE *fp = qfopen(dir.file("f").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(qfseek_at(fp, 0xFFFFFFFEu), 0);
  qerrno = 0;
  // qftell returns a signed 32-bit value, so this position arrives as -2 and is cast back before
  // comparing. A caller that tests for any negative result would take it for a failure; only -1 is
  // one.
  EXPECT_EQ(uint32_t(qftell(fp)), 0xFFFFFFFEu);
  EXPECT_EQ(qerrno, 0);
  ASSERT_EQ(qfseek_at(fp, 0xFFFFFFFFu), 0);
  errno = 0;
  EXPECT_EQ(qftell(fp), -1);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, EOVERFLOW);
  qfclose(fp);

  int32_t fd = qopen(dir.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The system's own lseek puts the descriptor here because its off_t result can hold the
  // position, while qtell has to report it as a failure.
  ASSERT_EQ(lseek(fd, 0xFFFFFFFF, SEEK_SET), 0xFFFFFFFF);
  qerrno = 0;
  errno = 0;
  EXPECT_EQ(qtell(fd), -1);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, EOVERFLOW);

  // Each row gives a start, a move and the errno expected. A target below zero gives EINVAL: 7 - 8
  // = -1. One that 32 bits cannot tell from failure, or cannot hold, gives EOVERFLOW: 0xFFFFFFFE +
  // 1 = 0xFFFFFFFF, and 0xC0000000 + 0x7FFFFFFF = 0x13FFFFFFF.
  const struct {
    const char *what;
    off_t from;
    int32_t offset;
    int whence;
    int err;
  } failures[] = {
      {"to -1", 7, -1, SEEK_SET, EINVAL},
      {"before the start", 7, -8, SEEK_CUR, EINVAL},
      {"to 0xFFFFFFFF", 0xFFFFFFFE, 1, SEEK_CUR, EOVERFLOW},
      {"past 4 GB", 0xC0000000, 0x7FFFFFFF, SEEK_CUR, EOVERFLOW},
  };
  for (const auto &c : failures) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lseek(fd, c.from, SEEK_SET), c.from);
    qerrno = 0;
    errno = 0;
    EXPECT_EQ(qseek(fd, c.offset, c.whence), -1);
    EXPECT_EQ(qerrno, 1);
    EXPECT_EQ(errno, c.err);
    // A seek by 0 from the current position only asks where the descriptor is. The EOVERFLOW rows
    // matter most here: their targets are valid for the system, so a plain lseek would have moved
    // there.
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.from);
  }
  ASSERT_EQ(lseek(fd, 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
  // 0x7FFFFFFF + 0x7FFFFFFF = 0xFFFFFFFE, the highest position qseek can return without it reading
  // as -1.
  EXPECT_EQ(uint32_t(qseek(fd, 0x7FFFFFFF, SEEK_CUR)), 0xFFFFFFFEu);
  qclose(fd);
}

// The exported seeks take a signed offset: before the start is a failure,
// with the report eseek owes, for both kinds of binary stream.
TEST(SupportStreams, NegativeSeeksFail) {
  temp_dir dir;
  dir.write("f", "abcd");
  for (FILE *(*opener)(const char *) : {fopenRB, fopenM}) {
    FILE *fp = opener(dir.file("f").c_str());
    ASSERT_NE(fp, nullptr);
    // Starting at 2 rather than 0 lets the later qftell checks tell a stream that stayed put from
    // one that went back to the start.
    ASSERT_EQ(qfseek(fp, 2, SEEK_SET), 0);
    qerrno = 0;
    EXPECT_NE(qfseek(fp, -5, SEEK_SET), 0);
    EXPECT_EQ(qerrno, 1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(qftell(fp), 2);
    {
      // The guard lives only for this block, and eseek returns to the test while it is in place.
      // The report is then checked through last_message.
      hook_guard hook;
      eseek(fp, -1);
    }
    EXPECT_EQ(last_message.calls, 1);
    EXPECT_EQ(last_message.kind, mk_error);
    // The text carries the reason, the descriptor number and the position asked for. The offset -1
    // is printed as unsigned hexadecimal, hence 0xFFFFFFFF.
    EXPECT_EQ(last_message.text, "Disk positioning error: " + std::string(strerror(EINVAL)) +
                                     " (handler: " + std::to_string(sys_stream_fd(fp)) +
                                     ", position: 0xFFFFFFFF) ");
    EXPECT_EQ(qftell(fp), 2);
    qfclose(fp);
  }
}

TEST(SupportStreams, CharactersLinesAndTemporaryFiles) {
  FILE *fp = qtmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(qfputc('x', fp), 'x');
  EXPECT_GE(qfputs("yz\nw", fp), 0);
  EXPECT_EQ(qfwrite(fp, "v", 1), 1);
  EXPECT_EQ(qflush(fp), 0);
  // A stream that was just written must be flushed or repositioned before it is read, and the
  // reading has to begin at the first byte.
  rewind(fp);
  char buf[8];
  // 'x' and "yz\nw" came from separate calls, yet the first line is "xyz\n", since qfgets stops
  // after the newline. The rest, "wv", ends with the file and so has no newline; after that there
  // is nothing and the result is nullptr.
  EXPECT_EQ(qfgets(buf, sizeof buf, fp), buf);
  EXPECT_STREQ(buf, "xyz\n");
  EXPECT_STREQ(qfgets(buf, sizeof buf, fp), "wv");
  EXPECT_EQ(qfgets(buf, sizeof buf, fp), nullptr);
  qfclose(fp);
  // Standard input of the tests is /dev/null.
  EXPECT_EQ(qgets(buf, sizeof buf), nullptr);
}

TEST(SupportStreams, FlushThatCannotReachTheFileFails) {
  FILE *fp = qfopen("/dev/full", "w");
  ASSERT_NE(fp, nullptr);
  // /dev/full refuses written data with ENOSPC, but these 4 bytes only go into the stream's
  // buffer, so the error first shows at the flush.
  qfputs("lost", fp);
  qerrno = 0;
  EXPECT_EQ(qflush(fp), 1);
  EXPECT_EQ(qerrno, 1);
  fclose(fp);
}

TEST(SupportStreams, WriteOfNothingOnAFullDiskRecordsAFailure) {
  FILE *fp = qfopen("/dev/full", "w");
  ASSERT_NE(fp, nullptr);
  // Without a buffer the write reaches the device inside qfwrite. With one, the 10 bytes would be
  // stored in memory and the call would look like a success.
  setvbuf(fp, nullptr, _IONBF, 0);
  qerrno = 0;
  EXPECT_EQ(qfwrite(fp, "0123456789", 10), 0);
  EXPECT_EQ(qerrno, 1);
  fclose(fp);
}

// A file-size limit of 3 bytes makes the disk accept 3 of 10 bytes.
[[noreturn]] void write_past_a_size_limit(const std::string &stream_path, const std::string &fd_path) {
  // By default SIGXFSZ ends the process when a write goes beyond the limit. Ignored, it lets the
  // write return an error or a short count instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit lim = {3, 3};
  setrlimit(RLIMIT_FSIZE, &lim);
  FILE *fp = fopen(stream_path.c_str(), "wb");
  // Buffering must be off so that qfwrite itself meets the limit and can return 3. Code 2 marks a
  // write that was cut short, where code 1 marks one that wrote nothing.
  setvbuf(fp, nullptr, _IONBF, 0);
  qerrno = 0;
  bool stream_ok = qfwrite(fp, "0123456789", 10) == 3 && qerrno == 2;
  int fd = qcreate(fd_path.c_str(), 0644);
  qerrno = 0;
  bool fd_ok = qwrite(fd, "0123456789", 10) == 3 && qerrno == 2;
  _exit(stream_ok && fd_ok ? 0 : 1);
}

TEST(SupportStreams, ShortWritesRecordCodeTwo) {
  temp_dir dir;
  // The death test runs the function in a child process, so the lowered limit and the ignored
  // signal do not reach the other tests. Status 0 means that both the stream and the descriptor
  // passed.
  EXPECT_EXIT(write_past_a_size_limit(dir.file("s"), dir.file("d")), testing::ExitedWithCode(0), "");
}

TEST(SupportStreams, DescriptorLevel) {
  temp_dir dir;
  std::string path = dir.file("d");
  int32_t fd = qcreate(path.c_str(), 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(qwrite(fd, "0123456789", 10), 10);
  EXPECT_EQ(qtell(fd), 10);
  EXPECT_EQ(qseek(fd, 2, SEEK_SET), 2);
  char buf[4];
  EXPECT_EQ(qread(fd, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "2345");
  // qseek returns the new position from the start, not the offset it was given: 10 - 1 = 9.
  EXPECT_EQ(qseek(fd, -1, SEEK_END), 9);
  // The size goes up from 10 to 100, so qchsize can lengthen a file as well as cut it.
  EXPECT_EQ(qchsize(fd, 100), 0);
  EXPECT_EQ(qclose(fd), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 100);

  // qcreate empties an existing file.
  fd = qcreate(path.c_str(), 0644);
  ASSERT_GE(fd, 0);
  qclose(fd);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  qerrno = 0;
  EXPECT_EQ(qseek(-1, 0, SEEK_SET), -1);
  EXPECT_EQ(qerrno, 1);
  qerrno = 0;
  EXPECT_EQ(qclose(-1), -1);
  EXPECT_EQ(qerrno, 1);
}

TEST(SupportStreams, OpenNeverCreatesNorTruncates) {
  temp_dir dir;
  qerrno = 0;
  // O_CREAT is passed on purpose: qopen must drop it, so the missing name stays missing. O_TRUNC
  // below is dropped in the same way.
  EXPECT_EQ(qopen(dir.file("missing").c_str(), O_RDWR | O_CREAT), -1);
  EXPECT_EQ(qerrno, 1);
  EXPECT_FALSE(dir.exists("missing"));
  dir.write("f", "keep");
  int32_t fd = qopen(dir.file("f").c_str(), O_RDWR | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(qwrite(fd, "K", 1), 1);
  qclose(fd);
  // One byte was written at the start over "keep". Had the file been emptied, only "K" would be
  // left.
  EXPECT_EQ(dir.read("f"), "Keep");
}

TEST(SupportStreams, CreatedWithoutWritePermissionIsReadOnly) {
  temp_dir dir;
  std::string path = dir.file("ro");
  int32_t fd = qcreate(path.c_str(), 0444);
  ASSERT_GE(fd, 0);
  qclose(fd);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The umask can only take permission bits away, so no write bit may appear whatever umask the
  // tests run under.
  EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST(SupportStreams, DirectoriesAndAttributes) {
  temp_dir dir;
  std::string sub = dir.file("sub");
  EXPECT_EQ(qmkdir(sub.c_str(), 0), 0);
  dir.write("plain", "x");
  EXPECT_TRUE(qfileexist(sub.c_str()));
  EXPECT_TRUE(qisdir(sub.c_str()));
  EXPECT_TRUE(qfileexist(dir.file("plain").c_str()));
  EXPECT_FALSE(qisdir(dir.file("plain").c_str()));
  // Asking about a name that does not exist is an ordinary question with the answer no, so neither
  // call may touch the error record.
  qerrno = 0;
  EXPECT_FALSE(qfileexist(dir.file("none").c_str()));
  EXPECT_FALSE(qisdir(dir.file("none").c_str()));
  EXPECT_EQ(qerrno, 0);
  // The directory is already there from the first call, and an existing one counts as a failure.
  EXPECT_EQ(qmkdir(sub.c_str(), 0), -1);
  EXPECT_EQ(qerrno, 1);
}

TEST(SupportStreams, FixedOpenersUseTheirModes) {
  temp_dir dir;
  std::string path = dir.file("f");
  dir.write("f", "ab\r\n");
  FILE *fp = fopenA(path.c_str());
  ASSERT_NE(fp, nullptr);
  qfputs("cd", fp);
  qfclose(fp);
  EXPECT_EQ(dir.read("f"), "ab\r\ncd");

  // The stored bytes come back unchanged in both read modes.
  char buf[16];
  for (FILE *(*opener)(const char *) : {fopenRB, fopenRT}) {
    fp = opener(path.c_str());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(qfread(fp, buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "ab\r\ncd");
    qfclose(fp);
  }

  fp = fopenM(path.c_str());
  ASSERT_NE(fp, nullptr);
  // fopenM opens for update without emptying the file, so the single byte at offset 1 is replaced
  // and the other five stay.
  qfseek(fp, 1, SEEK_SET);
  qfputc('B', fp);
  qfclose(fp);
  EXPECT_EQ(dir.read("f"), "aB\r\ncd");

  for (FILE *(*opener)(const char *) : {fopenWT, fopenWB}) {
    fp = opener(path.c_str());
    ASSERT_NE(fp, nullptr);
    qfputs("n\n", fp);
    qfclose(fp);
    // Six bytes were there before and two are left, so both openers empty the file. "\n" is stored
    // as it is, with no "\r" added, in text mode too.
    EXPECT_EQ(dir.read("f"), "n\n");
  }

  qerrno = 0;
  EXPECT_EQ(fopenRB(dir.file("missing").c_str()), nullptr);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, ENOENT);
  // Although fopenM can write, it needs an existing file and must not create one.
  EXPECT_EQ(fopenM(dir.file("missing").c_str()), nullptr);
  EXPECT_FALSE(dir.exists("missing"));
}

TEST(SupportStreams, ShareModesKeepOthersOut) {
  temp_dir dir;
  std::string path = dir.file("f");
  dir.write("f", "keep");
  const char *p = path.c_str();

  // Deny write: others may read, but not write, nor open as the holder did,
  // which writes too.
  FILE *held = fopenM(p);
  ASSERT_NE(held, nullptr);
  FILE *reader = fopenRB(p);
  EXPECT_NE(reader, nullptr);
  // The reader is closed before the next attempts. fopenWB also denies reading, so an open reader
  // would be enough to refuse it, and the test would no longer show what the fopenM holder denies.
  qfclose(reader);
  EXPECT_EQ(fopenM(p), nullptr);
  errno = 0;
  qerrno = 0;
  EXPECT_EQ(fopenWB(p), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(qerrno, 1);
  qfclose(held);
  // The refused creator did not empty the file.
  EXPECT_EQ(dir.read("f"), "keep");

  // Deny read and write: no other rule gets in, and the file stays intact.
  held = fopenWB(p);
  ASSERT_NE(held, nullptr);
  qfputs("new", held);
  // The flush puts "new" into the file while it is held. An opener that emptied the file before
  // being refused would then lose these bytes, and the check after closing would show it.
  qflush(held);
  EXPECT_EQ(fopenM(p), nullptr);
  EXPECT_EQ(fopenWT(p), nullptr);
  EXPECT_EQ(fopenWB(p), nullptr);
  qfclose(held);
  EXPECT_EQ(dir.read("f"), "new");
  // The same opener that was refused above gets in now, because the denial ended when the holder
  // was closed.
  held = fopenWT(p);
  EXPECT_NE(held, nullptr);
  qfclose(held);
}

TEST(SupportStreams, FatalOpenersReportWhatFailedAndWhy) {
  temp_dir dir;
  std::string missing = dir.file("missing");
  // The creating openers would succeed on a name that is merely missing, so they get a path whose
  // directories do not exist.
  std::string unmakeable = dir.file("no/such/dir");
  const std::string enoent = strerror(ENOENT);
  struct opener_case {
    FILE *(*opener)(const char *);
    std::string path;
    std::string text;
  };
  const std::vector<opener_case> cases = {
      {openR, missing, "Can't open for read file '" + missing + "': " + enoent},
      {openRT, missing, "Can't open for read file '" + missing + "': " + enoent},
      {openM, missing, "Can not open file '" + missing + "' for modification: " + enoent},
      {ecreateT, unmakeable, "Can not open file '" + unmakeable + "' for modification: " + enoent},
      {ecreate, unmakeable, "Can not create file '" + unmakeable + "': " + enoent},
  };
  // With the guard in place a fatal opener reports and returns nullptr, so several can be tried in
  // one process. Without it the opener ends the process, as the next test shows.
  hook_guard hook;
  for (const opener_case &c : cases) {
    last_message = message_t{};
    EXPECT_EQ(c.opener(c.path.c_str()), nullptr) << c.text;
    EXPECT_EQ(last_message.calls, 1) << c.text;
    EXPECT_EQ(last_message.kind, mk_error) << c.text;
    EXPECT_EQ(last_message.text, c.text);
  }
  // A successful open reports nothing.
  last_message = message_t{};
  // The same name that openR could not find is created here, since ecreate only needs the
  // directory to exist.
  FILE *fp = ecreate(missing.c_str());
  EXPECT_NE(fp, nullptr);
  qfclose(fp);
  EXPECT_EQ(last_message.calls, 0);
}

TEST(SupportStreams, FatalOpenerEndsTheTool) {
  temp_dir dir;
  std::string missing = dir.file("missing");
  EXPECT_EXIT(openR(missing.c_str()), testing::ExitedWithCode(1), "");
}

TEST(SupportStreams, FixedSizeBytesReverseOnRequest) {
  FILE *fp = qtmpfile();
  ASSERT_NE(fp, nullptr);
  const uint8_t v[4] = {1, 2, 3, 4};
  // A last argument other than 0 reverses the bytes. The file now holds 4 3 2 1 and then 1 2 3 4;
  // reading the first group straight and the second reversed gives 4 3 2 1 both times.
  EXPECT_EQ(fwritebytes(fp, v, 4, 1), 0);
  EXPECT_EQ(fwritebytes(fp, v, 4, 0), 0);
  rewind(fp);
  uint8_t got[4];
  EXPECT_EQ(freadbytes(fp, got, 4, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(freadbytes(fp, got, 4, 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

  // Two bytes left: the destination is untouched.
  qfseek(fp, -2, SEEK_END);
  qerrno = 0;
  // The last argument asks for a reversal, yet the two bytes that are left must not show up in
  // got. A short read has its own code, 3.
  EXPECT_EQ(freadbytes(fp, got, 4, 1), -1);
  EXPECT_EQ(qerrno, 3);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{4, 3, 2, 1}));

  // The work buffer holds 32 bytes; a larger size is refused, not overrun.
  uint8_t big[40] = {};
  // 33 is one more than the limit, while big has room for 40, so it is the function's own limit
  // that refuses the size and not the caller's array.
  EXPECT_EQ(freadbytes(fp, big, 33, 0), -1);
  EXPECT_EQ(fwritebytes(fp, big, 33, 0), -1);
  EXPECT_EQ(freadbytes(fp, big, -1, 0), -1);
  qfclose(fp);
}

TEST(SupportStreams, LinputReadReportsAShortRead) {
  temp_dir dir;
  dir.write("f", "abc");
  linput_t *li = open_linput(dir.file("f").c_str(), false);
  ASSERT_NE(li, nullptr);
  hook_guard hook;
  char buf[4] = {};
  lread(li, buf, 2);
  EXPECT_EQ(last_message.calls, 0);
  EXPECT_EQ(std::string(buf, 2), "ab");
  // Only "c" is left of the three bytes, so a request for two comes up short. lread has no result
  // to check here; the report is how the caller learns of it.
  lread(li, buf, 2);
  EXPECT_EQ(last_message.calls, 1);
  EXPECT_EQ(last_message.kind, mk_error);
  EXPECT_EQ(last_message.text, "read error\n");
  close_linput(li);
  // A none input, like a remote one, has no stream to read.
  last_message = message_t{};
  lread(nullptr, buf, 1);
  EXPECT_EQ(last_message.calls, 1);
}

}  // namespace
