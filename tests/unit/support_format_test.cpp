// Formatted output and input with the "%a" conversion.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/errors.h"
#include "support/qprintf.h"

namespace {

std::string fmt(const char *format, ...) {
  char buf[256];
  va_list va;
  va_start(va, format);
  qvsnprintf(buf, sizeof buf, format, va);
  va_end(va);
  return buf;
}

int32_t qvsnprintf_of(char *buf, size_t size, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvsnprintf(buf, size, format, va);
  va_end(va);
  return r;
}

int32_t vprint_to(int32_t (*fn)(const char *, va_list), const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = fn(format, va);
  va_end(va);
  return r;
}

int32_t fprint_to(FILE *fp, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvfprintf(fp, format, va);
  va_end(va);
  return r;
}

int32_t fscan_from(FILE *fp, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvfscanf(fp, format, va);
  va_end(va);
  return r;
}

std::string file_text(FILE *fp) {
  rewind(fp);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, fp);
  return std::string(buf, n);
}

TEST(SupportFormat, AddressConversionPrintsUpperCaseHex) {
  EXPECT_EQ(fmt("%a", 4096u), "1000");
  EXPECT_EQ(fmt("%08a", 4096u), "00001000");
  EXPECT_EQ(fmt("%-6a|", 0xabu), "AB    |");
  EXPECT_EQ(fmt("%#a", 0xabu), "0XAB");
  EXPECT_EQ(fmt("%.4a", 0xabu), "00AB");
  EXPECT_EQ(fmt("%*a", 5, 0xabu), "   AB");
  EXPECT_EQ(fmt("%a", 0xFFFFFFFFu), "FFFFFFFF");
  EXPECT_EQ(fmt("%s=%a;", "x", 0xdeadbeefu), "x=DEADBEEF;");
}

TEST(SupportFormat, PercentSignsAndLengthModifiersAreNotAddresses) {
  EXPECT_EQ(fmt("%%a"), "%a");
  EXPECT_EQ(fmt("%%%a", 0x10u), "%10");
  // "%la" is the standard hexadecimal floating conversion, passed through.
  EXPECT_EQ(fmt("%la", 1.0), "0x1p+0");
  EXPECT_EQ(fmt("%d%a", 7, 0x1fu), "71F");
  EXPECT_EQ(fmt("no conversion"), "no conversion");
}

TEST(SupportFormat, ManyAddressArgumentsKeepTheirPlaces) {
  EXPECT_EQ(fmt("%a %a %a %a %a %a %a %a %s", 1u, 2u, 3u, 4u, 0xau, 0xbu, 0xcu, 0xFFFFFFFFu, "end"),
            "1 2 3 4 A B C FFFFFFFF end");
}

TEST(SupportFormat, OverlongFormatIsConverted) {
  std::string format(3000, 'x');
  format += "%a";
  char buf[4000];
  EXPECT_EQ(_qsnprintf(buf, sizeof buf, format.c_str(), 0xc0deu), 3004);
  EXPECT_EQ(std::string(buf), std::string(3000, 'x') + "C0DE");
}

// Formats longer than the work area go piece by piece: every kind of
// argument keeps its place and type, "%n" counts from the start, and the
// cut buffer holds the output's first characters.
TEST(SupportFormat, LongFormatsKeepEveryArgument) {
  const std::string pad(2500, '.');
  std::string format = pad + "%a|%5d|%-3c|%s|%ld|%lld|%zu|%hhd|%.2f|%Lg|%p|%*.*a|%%|%ls|%n%a";
  int count = 0;
  wchar_t wide[] = L"w";
  char buf[4000];
  int32_t r = _qsnprintf(buf, sizeof buf, format.c_str(), 0xc0deu, 42, 'z', "str", -7L,
                         1LL << 40, size_t(9), -1, 2.5, 1.5L, (void *)0x10, 6, 3, 0xabu, wide,
                         &count, 0x1fu);
  const std::string want =
      pad + "C0DE|   42|z  |str|-7|1099511627776|9|-1|2.50|1.5|0x10|   0AB|%|w|1F";
  EXPECT_EQ(r, int32_t(want.size()));
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(count, int(want.size()) - 2);
  // Counting only, and cut.
  char small[10];
  EXPECT_EQ(_qsnprintf(small, sizeof small, (pad + "%a").c_str(), 0x1fu), 9);
  EXPECT_EQ(std::string(small), pad.substr(0, 9));
  std::string counted = pad + "%a%s";
  EXPECT_EQ(qvsnprintf_of(nullptr, 0, counted.c_str(), 0x1fu, "xy"), int32_t(pad.size() + 4));
  // Positions cannot be kept apart: refused.
  std::string positional = pad + "%1$d %a";
  errno = 0;
  EXPECT_EQ(qvsnprintf_of(nullptr, 0, positional.c_str(), 1, 2u), -1);
  EXPECT_EQ(errno, EINVAL);

  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fprint_to(fp, (pad + "%a-%d").c_str(), 0xffu, 3), int32_t(pad.size() + 4));
  rewind(fp);
  std::string back(pad.size() + 8, '\0');
  back.resize(fread(back.data(), 1, back.size(), fp));
  EXPECT_EQ(back, pad + "FF-3");
  fclose(fp);
}

TEST(SupportFormat, LongScanFormatsKeepEveryTarget) {
  const std::string pad(2500, ' ');
  std::string format = pad + "x%a,%hd,%lf,%3s%[^;];%*d%n,%c%%%a";
  std::string input = "x1f,-3,2.5,abcdef;77,q%FF";
  uint32_t a = 0, b = 0;
  short h = 0;
  double d = 0;
  char s[8] = {}, set[8] = {}, c = 0;
  int n = 0;
  EXPECT_EQ(_qsscanf(input.c_str(), format.c_str(), &a, &h, &d, s, set, &n, &c, &b), 7);
  EXPECT_EQ(a, 0x1Fu);
  EXPECT_EQ(h, -3);
  EXPECT_EQ(d, 2.5);
  EXPECT_STREQ(s, "abc");
  EXPECT_STREQ(set, "def");
  EXPECT_EQ(n, 20);
  EXPECT_EQ(c, 'q');
  EXPECT_EQ(b, 0xFFu);
  // A matching failure ends the scan with what was assigned; the end of the
  // input before any conversion is EOF.
  EXPECT_EQ(_qsscanf("x1f,zz", format.c_str(), &a, &h), 1);
  EXPECT_EQ(_qsscanf("", (pad + "%a").c_str(), &a), EOF);

  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  fputs("beef 12", fp);
  rewind(fp);
  long l = 0;
  EXPECT_EQ(fscan_from(fp, (pad + "%a %ld").c_str(), &a, &l), 2);
  EXPECT_EQ(a, 0xBEEFu);
  EXPECT_EQ(l, 12);
  fclose(fp);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts every heap block. (Declared here: g++
// ships no header for the sanitizers' interface.)
extern "C" void __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void *, size_t), void (*free_hook)(const volatile void *));
std::atomic<int> heap_blocks{0};
void count_block(const volatile void *, size_t) { heap_blocks++; }
void ignore_free(const volatile void *) {}

int32_t heap_blocks_of_format(const std::string &format) {
  __sanitizer_install_malloc_and_free_hooks(count_block, ignore_free);
  int32_t r = qvsnprintf_of(nullptr, 0, format.c_str(), 0xABCDu);
  int blocks = heap_blocks;
  return r == int32_t(format.size() + 2) ? blocks : -1;
}
#else
// A data limit leaves no room for a heap block as long as the format: the
// conversion must still work.
int32_t heap_blocks_of_format(const std::string &format) {
  FILE *status = fopen("/proc/self/status", "r");
  char line[256];
  long data_kb = -1;
  while (status != nullptr && fgets(line, sizeof line, status) != nullptr)
    if (strncmp(line, "VmData:", 7) == 0)
      data_kb = strtol(line + 7, nullptr, 10);
  if (status != nullptr)
    fclose(status);
  struct rlimit lim {};
  lim.rlim_cur = lim.rlim_max = rlim_t(data_kb + 128) * 1024;
  if (data_kb < 0 || setrlimit(RLIMIT_DATA, &lim) != 0)
    return -1;
  // The limit holds: a block as long as the format is refused. (Held in a
  // volatile: clang drops an allocation whose block nothing uses.)
  void *volatile probe = malloc(format.size());
  if (probe != nullptr)
    return -1;
  return qvsnprintf_of(nullptr, 0, format.c_str(), 0xABCDu) == int32_t(format.size() + 2) ? 0 : 1;
}
#endif

// The work area of a long format is not taken from the heap.
TEST(SupportFormat, LongFormatsTakeNoHeap) {
  std::string format(512 * 1024, 'x');
  format += "%a";
  EXPECT_EXIT(_exit(heap_blocks_of_format(format) == 0 ? 0 : 3), testing::ExitedWithCode(0), "");
}

TEST(SupportFormat, BoundedFormatting) {
  char buf[16];
  EXPECT_EQ(_qsnprintf(buf, 6, "%05.5u", 42u), 5);
  EXPECT_STREQ(buf, "00042");

  EXPECT_EQ(_qsnprintf(buf, 4, "%s", "0123456789"), 3);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(_qsnprintf(buf, 11, "%s", "0123456789"), 10);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(_qsnprintf(buf, 10, "%s", "0123456789"), 9);
  EXPECT_STREQ(buf, "012345678");

  EXPECT_EQ(_qsnprintf(nullptr, 0, "%s", "0123456789"), 10);
  EXPECT_EQ(_qsnprintf(nullptr, 5, "%s", "0123456789"), 0);
}

TEST(SupportFormat, SizeOneOrLessLeavesTheBufferUntouched) {
  for (size_t size : {(size_t)0, (size_t)1, (size_t)-1}) {
    char buf[4] = {'Z', 'Z', 'Z', 'Z'};
    EXPECT_EQ(_qsnprintf(buf, size, "%s", "abc"), 0) << size;
    EXPECT_EQ(std::string(buf, 4), "ZZZZ") << size;
  }
}

TEST(SupportFormat, AppendWritesAfterTheText) {
  char buf[8] = "abc";
  EXPECT_EQ(_append_snprintf(buf, buf + 8, "%a", 0x12u), 2);
  EXPECT_STREQ(buf, "abc12");
  EXPECT_EQ(_append_snprintf(buf, buf + 8, "%d", 34567), 2);
  EXPECT_STREQ(buf, "abc1234");
}

TEST(SupportFormat, AppendToAFullBufferWritesNothing) {
  char full[8] = "abcdefg";
  EXPECT_EQ(_append_snprintf(full, full + 7, "%s", "x"), 0);
  EXPECT_EQ(std::string(full, 8), std::string("abcdefg", 8));

  // No terminator before end: the buffer is full and is not read past end.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(_append_snprintf(unterminated, unterminated + 4, "%s", "x"), 0);
  EXPECT_EQ(std::string(unterminated, 4), "abcd");

  // One free byte holds only the terminator that is already there.
  char one[4] = "abc";
  EXPECT_EQ(_append_snprintf(one, one + 4, "%s", "x"), 0);
  EXPECT_STREQ(one, "abc");
}

TEST(SupportFormat, StreamOutput) {
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fprint_to(fp, "[%a|%lu]", 0xbeefu, (unsigned long)4000000000u), 17);
  EXPECT_EQ(file_text(fp), "[BEEF|4000000000]");
  fclose(fp);
}

TEST(SupportFormat, NoStreamIsABadDescriptor) {
  int32_t saved = qerrno;
  qerrno = 0;
  errno = 0;
  EXPECT_EQ(fprint_to(nullptr, "%a", 1u), -1);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, EBADF);
  qerrno = saved;
}

TEST(SupportFormat, StandardOutputAndError) {
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the death test watches standard error
        vprint_to(qvprintf, "out %a\n", 0x2au);
        fflush(stdout);
        vprint_to(qveprintf, "err %a\n", 0x2bu);
        fflush(stderr);
        _exit(0);
      },
      testing::ExitedWithCode(0), "out 2A\nerr 2B\n");
}

TEST(SupportFormat, ScanfAddressReadsA32BitValue) {
  // The conversion stores exactly 32 bits: the word after it stays intact.
  struct {
    uint32_t value;
    uint32_t guard;
  } words = {0, 0x55555555};
  int n = 0;
  EXPECT_EQ(_qsscanf("1f,7", "%a,%d", &words.value, &n), 2);
  EXPECT_EQ(words.value, 0x1Fu);
  EXPECT_EQ(words.guard, 0x55555555u);
  EXPECT_EQ(n, 7);

  uint32_t big = 0;
  EXPECT_EQ(_qsscanf("FFFFFFFF", "%a", &big), 1);
  EXPECT_EQ(big, 0xFFFFFFFFu);
  EXPECT_EQ(_qsscanf("12345", "%3a", &big), 1);
  EXPECT_EQ(big, 0x123u);
  EXPECT_EQ(_qsscanf("zz", "%a", &big), 0);
}

TEST(SupportFormat, StreamScanf) {
  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  fputs("beef 12", fp);
  rewind(fp);
  uint32_t value = 0;
  long n = 0;
  EXPECT_EQ(fscan_from(fp, "%a %ld", &value, &n), 2);
  EXPECT_EQ(value, 0xBEEFu);
  EXPECT_EQ(n, 12);
  fclose(fp);
}

}  // namespace
