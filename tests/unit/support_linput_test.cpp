// Buffered input: the slot table, local files, and remote files served by a
// provider of the test's own that records every call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "cli/tool_runner.h"
#include "support/errors.h"
#include "support/linput.h"
#include "support/platform.h"
#include "support_fixture.h"

namespace {

typedef std::pair<uint32_t, uint32_t> fetch_t;  // offset, count

// The remote file the provider serves and what the library asked of it.
struct fake_remote_t {
  std::string bytes;
  uint32_t size;                 // as reported by the open
  int32_t open_result = 7;
  uint32_t short_at = UINT32_MAX;  // a fetch at this offset delivers one byte less
  std::string opened_path;
  int32_t open_flag = -1;
  std::vector<fetch_t> fetches;
  std::vector<int32_t> closed;
};
fake_remote_t fake;

int32_t fake_open(const char *path, uint32_t *size, int32_t flag) {
  fake.opened_path = path;
  fake.open_flag = flag;
  *size = fake.size;
  return fake.open_result;
}

void fake_close(int32_t handle) { fake.closed.push_back(handle); }

int32_t fake_read(int32_t handle, uint32_t offset, void *dst, uint32_t count) {
  EXPECT_EQ(handle, fake.open_result);
  fake.fetches.emplace_back(offset, count);
  if (offset > fake.bytes.size() || count > fake.bytes.size() - offset)
    return -1;
  uint32_t n = offset == fake.short_at ? count - 1 : count;
  memcpy(dst, fake.bytes.data() + offset, n);
  return (int32_t)n;
}

remote_provider_t full_provider = {fake_open, fake_close, fake_read};

std::string numbered_bytes(uint32_t size) {
  std::string s(size, '\0');
  for (uint32_t i = 0; i < size; i++)
    s[i] = char(i * 13 + i / 256);
  return s;
}

class SupportLinputRemote : public testing::Test {
protected:
  remote_provider_t *saved_dbg = dbg;
  linput_t *li = nullptr;

  void SetUp() override {
    fake = fake_remote_t{};
    dbg = &full_provider;
  }
  void TearDown() override {
    close_linput(li);
    dbg = saved_dbg;
  }
  linput_t *open_remote(const std::string &bytes) {
    fake.bytes = bytes;
    fake.size = (uint32_t)bytes.size();
    li = open_linput("host:lib.a", true);
    return li;
  }
  std::string read_at(uint32_t pos, uint32_t count, int32_t expect) {
    EXPECT_EQ(qlseek(li, (int32_t)pos, SEEK_SET), (int32_t)pos);
    std::string buf(count, '\0');
    EXPECT_EQ(qlread(li, buf.data(), count), expect);
    buf.resize(expect > 0 ? (size_t)expect : 0);
    return buf;
  }
};

TEST_F(SupportLinputRemote, OpenAsksTheProviderAndSetsUpAnEmptyCache) {
  ASSERT_NE(open_remote(numbered_bytes(2500)), nullptr);
  EXPECT_EQ(fake.opened_path, "host:lib.a");
  EXPECT_EQ(fake.open_flag, 1);
  EXPECT_EQ(li->li_type, li_remote);
  EXPECT_EQ(qlsize(li), 2500);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 0);
  // 3 blocks: one bitmap byte, all clear; nothing fetched at open.
  EXPECT_EQ(li->li_loaded[0], 0);
  EXPECT_TRUE(fake.fetches.empty());
  EXPECT_EQ(qlfile(li), nullptr);
}

TEST_F(SupportLinputRemote, ReadFetchesTheMissingBlocksInOneCallCutAtTheEnd) {
  std::string bytes = numbered_bytes(2500);
  ASSERT_NE(open_remote(bytes), nullptr);
  EXPECT_EQ(read_at(2000, 100, 100), bytes.substr(2000, 100));
  // Blocks 1 and 2 in one run; block 2 holds only 2500 - 2048 bytes.
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{1024, 1476}}));
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 2100);
  EXPECT_EQ(li->li_loaded[0], 0x06);
}

TEST_F(SupportLinputRemote, LoadedBlocksAreNotFetchedAgain) {
  std::string bytes = numbered_bytes(4096);
  ASSERT_NE(open_remote(bytes), nullptr);
  read_at(0, 1, 1);
  read_at(2048, 1, 1);
  ASSERT_EQ(fake.fetches, (std::vector<fetch_t>{{0, 1024}, {2048, 1024}}));
  fake.fetches.clear();
  EXPECT_EQ(read_at(0, 4096, 4096), bytes);
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{1024, 1024}, {3072, 1024}}));
  EXPECT_EQ(li->li_loaded[0], 0x0F);
  fake.fetches.clear();
  EXPECT_EQ(read_at(1000, 3000, 3000), bytes.substr(1000, 3000));
  EXPECT_TRUE(fake.fetches.empty());
}

TEST_F(SupportLinputRemote, BitmapCoversEveryBlockOfALargerFile) {
  // 9 blocks: the bitmap takes two bytes, the ninth block is bit 0 of the second.
  std::string bytes = numbered_bytes(8 * 1024 + 1);
  ASSERT_NE(open_remote(bytes), nullptr);
  EXPECT_EQ(read_at(8 * 1024, 5, 1), bytes.substr(8 * 1024));
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{8 * 1024, 1}}));
  EXPECT_EQ(li->li_loaded[0], 0x00);
  EXPECT_EQ(li->li_loaded[1], 0x01);
}

TEST_F(SupportLinputRemote, ReadsAreCutAtTheEndOfTheFile) {
  std::string bytes = numbered_bytes(4100);
  ASSERT_NE(open_remote(bytes), nullptr);
  EXPECT_EQ(read_at(4090, 50, 10), bytes.substr(4090));
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{3072, 1028}}));
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 4100);
  fake.fetches.clear();
  EXPECT_EQ(read_at(4100, 50, 0), "");
  EXPECT_TRUE(fake.fetches.empty());
}

TEST_F(SupportLinputRemote, ACountThatWouldWrapThePositionIsCutToTheFile) {
  std::string bytes = numbered_bytes(300);
  ASSERT_NE(open_remote(bytes), nullptr);
  // 100 + 0xFFFFFFF0 wraps to 84 in 32 bits; still only 200 bytes remain.
  std::string buf(300, '\0');
  ASSERT_EQ(qlseek(li, 100, SEEK_SET), 100);
  EXPECT_EQ(qlread(li, buf.data(), 0xFFFFFFF0u), 200);
  EXPECT_EQ(buf.substr(0, 200), bytes.substr(100));
}

TEST_F(SupportLinputRemote, SeekIsNotCheckedAndAReadPastTheEndGivesNothing) {
  ASSERT_NE(open_remote(numbered_bytes(2500)), nullptr);
  EXPECT_EQ(qlseek(li, 5000, SEEK_SET), 5000);
  EXPECT_EQ(qlseek(li, 100, SEEK_CUR), 5100);
  EXPECT_EQ(qlseek(li, -2, SEEK_CUR), 5098);
  EXPECT_EQ(qlseek(li, 7, 3), 5098);  // an unknown origin leaves it
  char c = 'x';
  EXPECT_EQ(qlread(li, &c, 1), 0);
  EXPECT_EQ(c, 'x');
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 5098);
  EXPECT_EQ(qlseek(li, -500, SEEK_END), 2000);
  EXPECT_TRUE(fake.fetches.empty());
}

TEST_F(SupportLinputRemote, EmptyFileHasNoCacheAndGivesNothing) {
  ASSERT_NE(open_remote(""), nullptr);
  EXPECT_EQ(li->li_cache, nullptr);
  EXPECT_EQ(li->li_loaded, nullptr);
  char c;
  EXPECT_EQ(qlread(li, &c, 1), 0);
  EXPECT_EQ(qlgetc(li), -1);
  EXPECT_TRUE(fake.fetches.empty());
}

TEST_F(SupportLinputRemote, ShortFetchFailsAndKeepsTheBitsOfEarlierRuns) {
  std::string bytes = numbered_bytes(4096);
  ASSERT_NE(open_remote(bytes), nullptr);
  read_at(1024, 1, 1);
  fake.short_at = 2048;
  char buf[4096];
  ASSERT_EQ(qlseek(li, 0, SEEK_SET), 0);
  EXPECT_EQ(qlread(li, buf, sizeof buf), -1);
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{1024, 1024}, {0, 1024}, {2048, 2048}}));
  EXPECT_EQ(li->li_loaded[0], 0x03);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 0);
  // Once the provider delivers, the same read succeeds and fetches only the rest.
  fake.short_at = UINT32_MAX;
  fake.fetches.clear();
  EXPECT_EQ(qlread(li, buf, sizeof buf), 4096);
  EXPECT_EQ(std::string(buf, sizeof buf), bytes);
  EXPECT_EQ(fake.fetches, (std::vector<fetch_t>{{2048, 2048}}));
}

TEST_F(SupportLinputRemote, CloseGivesTheHandleBackAndFreesTheSlot) {
  ASSERT_NE(open_remote(numbered_bytes(10)), nullptr);
  linput_t *slot = li;
  close_linput(li);
  li = nullptr;
  EXPECT_EQ(fake.closed, (std::vector<int32_t>{7}));
  EXPECT_EQ(slot->li_type, li_free);
  EXPECT_EQ(slot->li_cache, nullptr);
}

TEST_F(SupportLinputRemote, MissingProviderOrOperationsFailQuietly) {
  dbg = nullptr;
  EXPECT_EQ(open_linput("host:x", true), nullptr);

  remote_provider_t no_open = {nullptr, fake_close, fake_read};
  dbg = &no_open;
  EXPECT_EQ(open_linput("host:x", true), nullptr);

  fake.open_result = -1;
  dbg = &full_provider;
  EXPECT_EQ(open_linput("host:x", true), nullptr);

  // Open and read without the others: reads fail, the close only frees.
  remote_provider_t open_only = {fake_open, nullptr, nullptr};
  fake.open_result = 7;
  dbg = &open_only;
  ASSERT_NE(open_remote(numbered_bytes(10)), nullptr);
  char c;
  EXPECT_EQ(qlread(li, &c, 1), -1);
  close_linput(li);
  li = nullptr;
  EXPECT_TRUE(fake.closed.empty());
}

TEST_F(SupportLinputRemote, NoMemoryForTheCacheIsReportedAndTheOpenFails) {
  hook_guard hook;
  fake.size = 0x90000000u;  // a cache no signed 32-bit size can ask for
  EXPECT_EQ(open_linput("host:big", true), nullptr);
  EXPECT_EQ(last_message.calls, 1);
  EXPECT_EQ(last_message.kind, mk_nomem);
  EXPECT_EQ(last_message.text, "linput::cache");
  EXPECT_EQ(fake.closed, (std::vector<int32_t>{7}));
}

TEST_F(SupportLinputRemote, LinesJoinCarriageReturnAndLineFeed) {
  ASSERT_NE(open_remote("ab\r\ncd"), nullptr);
  char buf[80];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qlgets(buf, 80, li), buf);
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(qlgets(buf, 80, li), buf);
  EXPECT_STREQ(buf, "cd");
  EXPECT_EQ(qlgets(buf, 80, li), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(qlgets(buf, 0, li), nullptr);
  EXPECT_EQ(qlgets(nullptr, 80, li), nullptr);
}

TEST_F(SupportLinputRemote, LongLinesComeInPieces) {
  ASSERT_NE(open_remote("abcdef\n"), nullptr);
  char buf[4];
  for (const char *piece : {"abc", "def", "\n", ""}) {
    EXPECT_EQ(qlgets(buf, 4, li), buf);
    EXPECT_STREQ(buf, piece);
  }
}

TEST_F(SupportLinputRemote, StringsEndAtNulAtTheEndOrAtTheBufferSize) {
  ASSERT_NE(open_remote(std::string("abcdef\0gh", 9)), nullptr);
  char buf[16];
  EXPECT_EQ(qlgetz(li, -1, buf, 4), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 3);
  // With a position the input comes back to where it was.
  EXPECT_STREQ(qlgetz(li, 1, buf, 16), "bcdef");
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 3);
  EXPECT_STREQ(qlgetz(li, 7, buf, 16), "gh");
  EXPECT_STREQ(qlgetz(li, -1, buf, 16), "def");
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 7);
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(qlgetz(li, -1, buf, 0), buf);
  EXPECT_EQ(buf[0], 'x');
}

TEST_F(SupportLinputRemote, FixedSizeReadsSwapOnRequest) {
  ASSERT_NE(open_remote("\x01\x02\x03\x04\x05\x06\x07"), nullptr);
  uint8_t v[4];
  EXPECT_EQ(lreadbytes(li, v, 4, true), 0);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(lreadbytes(li, v, 4, false), -1);  // 3 bytes left
  ASSERT_EQ(qlseek(li, 1, SEEK_SET), 1);
  EXPECT_EQ(lreadbytes(li, v, 4, false), 0);
  EXPECT_EQ(std::vector<uint8_t>(v, v + 4), (std::vector<uint8_t>{2, 3, 4, 5}));
}

class SupportLinputLocal : public testing::Test {
protected:
  temp_dir dir;
  std::vector<linput_t *> open;
  void TearDown() override {
    for (linput_t *li : open)
      close_linput(li);
  }
};

TEST_F(SupportLinputLocal, ReadsSeeksAndSizesGoToTheStream) {
  dir.write("in.bin", "ab\r\ncdefg");
  linput_t *li = open_linput(dir.file("in.bin").c_str(), false);
  ASSERT_NE(li, nullptr);
  open.push_back(li);
  EXPECT_EQ(li->li_type, li_local);
  EXPECT_NE(qlfile(li), nullptr);
  EXPECT_EQ(qlsize(li), 9);
  char buf[16];
  // A local line is read in binary: the carriage return stays.
  EXPECT_STREQ(qlgets(buf, sizeof buf, li), "ab\r\n");
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 4);
  EXPECT_EQ(qlseek(li, -2, SEEK_END), 7);
  EXPECT_EQ(qlread(li, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "fg");
  EXPECT_EQ(qlread(li, buf, sizeof buf), 0);
  EXPECT_EQ(qlgets(buf, sizeof buf, li), nullptr);
  // A failed seek gives the position it left unchanged, not -1.
  ASSERT_EQ(qlseek(li, 3, SEEK_SET), 3);
  qerrno = 0;
  EXPECT_EQ(qlseek(li, -10, SEEK_CUR), 3);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(qlsize(li), 9);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 3);  // the size query keeps the position
}

TEST_F(SupportLinputLocal, MissingFileGivesNoneWithTheErrorRecorded) {
  qerrno = 0;
  errno = 0;
  EXPECT_EQ(open_linput(dir.file("missing.lib").c_str(), false), nullptr);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, ENOENT);
}

// A random-access input cannot be a FIFO, and its open does not wait for a
// writer: the caller finds the kind on the open descriptor. Without a writer
// a read gives the end at once. A hang here ends the test with the alarm.
TEST_F(SupportLinputLocal, FifoIsOpenedWithoutWaitingForAWriter) {
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  alarm(10);
  linput_t *li = open_linput(dir.file("fifo").c_str(), false);
  ASSERT_NE(li, nullptr);
  open.push_back(li);
  struct stat st;
  ASSERT_EQ(fstat(sys_stream_fd(qlfile(li)), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  char c;
  EXPECT_EQ(qlread(li, &c, 1), 0);
  alarm(0);
}

TEST_F(SupportLinputLocal, SixteenSlotsAndAFreedSlotIsReused) {
  dir.write("in.bin", "x");
  std::string path = dir.file("in.bin");
  for (int i = 0; i < 16; i++) {
    linput_t *li = open_linput(path.c_str(), false);
    ASSERT_NE(li, nullptr) << i;
    open.push_back(li);
  }
  errno = 0;
  EXPECT_EQ(open_linput(path.c_str(), false), nullptr);
  EXPECT_EQ(errno, EMFILE);
  FILE *fp = fopen(path.c_str(), "rb");
  EXPECT_EQ(make_linput(fp), nullptr);

  linput_t *freed = open[5];
  close_linput(freed);
  linput_t *again = make_linput(fp);
  EXPECT_EQ(again, freed);
  EXPECT_EQ(qlfile(again), fp);
  EXPECT_EQ(qlgetc(again), 'x');
  EXPECT_EQ(qlgetc(again), -1);
  // The stream stays the caller's: unmake leaves it open.
  unmake_linput(again);
  EXPECT_EQ(again->li_type, li_free);
  EXPECT_EQ(fseek(fp, 0, SEEK_SET), 0);
  EXPECT_EQ(fgetc(fp), 'x');
  fclose(fp);
  open[5] = open_linput(path.c_str(), false);
  EXPECT_EQ(open[5], freed);
}

TEST(SupportLinput, NoneInputRefusesEverything) {
  char buf[4] = "abc";
  EXPECT_EQ(qlread(nullptr, buf, 1), -1);
  EXPECT_EQ(qlseek(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(qlsize(nullptr), -1);
  EXPECT_EQ(qlgets(buf, 4, nullptr), nullptr);
  EXPECT_EQ(qlfile(nullptr), nullptr);
  EXPECT_EQ(qlgetc(nullptr), -1);
  EXPECT_EQ(lreadbytes(nullptr, buf, 1, false), -1);
  EXPECT_EQ(make_linput(nullptr), nullptr);
  close_linput(nullptr);
  unmake_linput(nullptr);
  EXPECT_STREQ(buf, "abc");
}

TEST(SupportLinput, FileLengthKeepsThePosition) {
  temp_dir dir;
  dir.write("f", "0123456789");
  FILE *fp = fopen(dir.file("f").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fseek(fp, 4, SEEK_SET), 0);
  EXPECT_EQ(efilelength(fp), 10);
  EXPECT_EQ(ftell(fp), 4);
  fclose(fp);
  EXPECT_EQ(efilelength(nullptr), -1);
}

// Past 2 GB a position is negative as a signed offset: the size query and a
// local seek from the start still reach it, with nothing reported. The file
// is sparse.
TEST(SupportLinput, PositionsPast2GBStayReachable) {
  temp_dir dir;
  dir.write("f", "");
  ASSERT_EQ(truncate(dir.file("f").c_str(), off_t(0xC0000100)), 0);
  linput_t *li = open_linput(dir.file("f").c_str(), false);
  ASSERT_NE(li, nullptr);
  hook_guard hook;
  EXPECT_EQ(uint32_t(qlseek(li, int32_t(0xC0000000u), SEEK_SET)), 0xC0000000u);
  EXPECT_EQ(uint32_t(efilelength(qlfile(li))), 0xC0000100u);
  EXPECT_EQ(uint32_t(qlseek(li, 0, SEEK_CUR)), 0xC0000000u);
  EXPECT_EQ(last_message.calls, 0);
  close_linput(li);
}

TEST(SupportLinput, FailedPositioningIsReportedWithDescriptorAndPosition) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  FILE *fp = fdopen(fds[0], "rb");
  ASSERT_NE(fp, nullptr);
  {
    hook_guard hook;
    eseek(fp, 0x1234);
  }
  EXPECT_EQ(last_message.calls, 1);
  EXPECT_EQ(last_message.kind, mk_error);
  EXPECT_EQ(last_message.text, "Disk positioning error: " + std::string(strerror(ESPIPE)) +
                                   " (handler: " + std::to_string(fds[0]) + ", position: 0x1234) ");
  fclose(fp);
  close(fds[1]);
}

TEST(SupportLinput, FailedPositioningEndsTheTool) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0)
          _exit(3);
        eseek(fdopen(fds[0], "rb"), 0);
        _exit(0);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace

namespace {

// Bytes 0, 1, 2, ... of a file of n bytes, as text of their low bits.
std::string counting(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++)
    s[i] = char(i * 7 + 1);
  return s;
}

// A local input reads the window in place: the stream that qlfile hands out
// stands at the input's position, and what a caller reads through it moves
// the input on.
TEST_F(SupportLinputLocal, TheHandedOutStreamStandsWhereTheInputStands) {
  std::string bytes = counting(10000);
  dir.write("in.bin", bytes);
  linput_t *li = open_linput(dir.file("in.bin").c_str(), false);
  ASSERT_NE(li, nullptr);
  open.push_back(li);
  char buf[8];
  ASSERT_EQ(qlseek(li, 5000, SEEK_SET), 5000);
  ASSERT_EQ(qlread(li, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), bytes.substr(5000, 3));
  FILE *fp = qlfile(li);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(ftell(fp), 5003);
  EXPECT_EQ(fgetc(fp), (unsigned char)bytes[5003]);
  EXPECT_EQ(fgetc(fp), (unsigned char)bytes[5004]);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 5005);
  ASSERT_EQ(qlread(li, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), bytes.substr(5005, 2));
  // Taken again, the stream follows the input's own reads and seeks.
  ASSERT_EQ(qlseek(li, -7, SEEK_END), 9993);
  fp = qlfile(li);
  EXPECT_EQ(ftell(fp), 9993);
  EXPECT_EQ(fread(buf, 1, sizeof buf, fp), 7u);
  EXPECT_EQ(std::string(buf, 7), bytes.substr(9993));
  EXPECT_EQ(qlread(li, buf, 1), 0);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 10000);
}

// The stream's failure rules hold in place too: a seek before the start
// fails and keeps the position, a read at the end gives 0, and both set
// qerrno.
TEST_F(SupportLinputLocal, InPlaceReadsAndSeeksFailAsTheStreamsDo) {
  dir.write("in.bin", counting(100));
  linput_t *li = open_linput(dir.file("in.bin").c_str(), false);
  ASSERT_NE(li, nullptr);
  open.push_back(li);
  ASSERT_EQ(qlseek(li, 40, SEEK_SET), 40);
  qerrno = 0;
  errno = 0;
  EXPECT_EQ(qlseek(li, -41, SEEK_CUR), 40);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, EINVAL);
  qerrno = 0;
  EXPECT_EQ(qlseek(li, 1, 7), 40);  // no such whence
  EXPECT_EQ(qerrno, 1);
  // A start offset is unsigned: past the end is a position, not a failure.
  EXPECT_EQ(qlseek(li, -16, SEEK_SET), -16);
  char c;
  qerrno = 0;
  EXPECT_EQ(qlread(li, &c, 1), 0);
  EXPECT_EQ(qerrno, 1);
  ASSERT_EQ(qlseek(li, 99, SEEK_SET), 99);
  EXPECT_EQ(qlread(li, &c, 1), 1);
  EXPECT_EQ(c, counting(100)[99]);
}

// qlview gives the bytes in place and moves past them, or nothing at all.
TEST_F(SupportLinputLocal, ViewsGiveBytesInPlaceOrNothing) {
  std::string bytes = counting(300000);
  dir.write("in.bin", bytes);
  linput_t *li = open_linput(dir.file("in.bin").c_str(), false);
  ASSERT_NE(li, nullptr);
  open.push_back(li);
  ASSERT_EQ(qlseek(li, 1000, SEEK_SET), 1000);
  // Further than the window has read so far: it reads on.
  auto at = static_cast<const char *>(qlview(li, 100000));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::string(at, 100000), bytes.substr(1000, 100000));
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 101000);
  // More than the window reads ahead, or past the end: none, position kept.
  EXPECT_EQ(qlview(li, 1 << 20), nullptr);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 101000);
  ASSERT_EQ(qlseek(li, 299990, SEEK_SET), 299990);
  EXPECT_EQ(qlview(li, 11), nullptr);
  EXPECT_EQ(qlseek(li, 0, SEEK_CUR), 299990);
  at = static_cast<const char *>(qlview(li, 10));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::string(at, 10), bytes.substr(299990));
  EXPECT_EQ(qlview(nullptr, 1), nullptr);
}

// A stream that reads through no window (a pipe) is read as before.
TEST_F(SupportLinputLocal, AStreamWithoutAWindowIsReadThroughTheStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  FILE *fp = fdopen(fds[0], "rb");
  ASSERT_NE(fp, nullptr);
  linput_t *li = make_linput(fp);
  ASSERT_NE(li, nullptr);
  EXPECT_EQ(qlview(li, 1), nullptr);
  char buf[4];
  EXPECT_EQ(qlread(li, buf, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  unmake_linput(li);
  fclose(fp);
}

}  // namespace
