// Memory blocks and bounded strings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "support/errors.h"
#include "support/promem.h"

namespace {

// Keeps qerrno at a known value during a test and restores it afterwards.
struct qerrno_guard {
  int32_t saved = qerrno;
  explicit qerrno_guard(int32_t value) { qerrno = value; }
  ~qerrno_guard() { qerrno = saved; }
};

TEST(SupportMem, NoAllocationForSizesOfZeroOrLess) {
  qerrno_guard g(77);
  EXPECT_EQ(qalloc(0), nullptr);
  EXPECT_EQ(qalloc(-1), nullptr);
  EXPECT_EQ(qcalloc(0, 8), nullptr);
  EXPECT_EQ(qcalloc(-2, 3), nullptr);
  EXPECT_EQ(qerrno, 77);
}

TEST(SupportMem, BlocksHoldTheirBytes) {
  char *p = (char *)qalloc(4);
  ASSERT_NE(p, nullptr);
  memcpy(p, "abc", 4);
  p = (char *)qrealloc(p, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  qfree(p);

  char *fresh = (char *)qrealloc(nullptr, 8);
  ASSERT_NE(fresh, nullptr);
  qfree(fresh);
  qfree(nullptr);
}

TEST(SupportMem, ReallocToZeroFreesTheBlock) {
  // The leak checker of the sanitizer build reports the block if it stays.
  void *p = qalloc(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qrealloc(p, 0), nullptr);
}

TEST(SupportMem, CallocIsZeroFilled) {
  unsigned char *p = (unsigned char *)qcalloc(5, 7);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 35; i++)
    EXPECT_EQ(p[i], 0) << i;
  qfree(p);
}

TEST(SupportMem, CallocProductBeyond32BitsIsRefused) {
  // 0x10001 x 0x10000 wraps to 0x10000 in 32 bits; a block that small would
  // be overrun by a caller that fills count x size bytes.
  qerrno_guard g(0);
  errno = 0;
  EXPECT_EQ(qcalloc(0x10001, 0x10000), nullptr);
  EXPECT_EQ(qerrno, 1);
  EXPECT_EQ(errno, ENOMEM);
  qerrno = 0;
  EXPECT_EQ(qcalloc(0x10000, 0x8000), nullptr);  // 2^31 bytes: no signed 32-bit size
  EXPECT_EQ(qerrno, 1);
}

TEST(SupportMem, Strdup) {
  char *copy = qstrdup("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  qfree(copy);
  char *empty = qstrdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  qfree(empty);
  EXPECT_EQ(qstrdup(nullptr), nullptr);
}

TEST(SupportMem, ThrowingVariants) {
  EXPECT_THROW(qalloc_or_throw(0), std::bad_alloc);
  void *p = qalloc_or_throw(8);
  EXPECT_NE(p, nullptr);
  p = qrealloc_or_throw(p, 32);
  EXPECT_NE(p, nullptr);
  // The block is freed before the throw: the leak checker would see it.
  EXPECT_THROW(qrealloc_or_throw(p, 0), std::bad_alloc);
}

struct copy_case {
  const char *src;
  uint32_t size;
  const char *want;  // the buffer's text; none when it stays untouched
  int32_t end;       // qstpncpy's result as an offset
};

TEST(SupportMem, BoundedCopies) {
  const copy_case cases[] = {
      {"abcdef", 4, "abc", 3}, {"abcdef", 7, "abcdef", 6}, {"abcdef", 6, "abcde", 5},
      {"ab", 4, "ab", 2},      {"", 1, "", 0},             {"abcdef", 0, nullptr, 0},
  };
  for (const copy_case &c : cases) {
    char a[16], b[16];
    memset(a, 'Z', sizeof a);
    memset(b, 'Z', sizeof b);
    EXPECT_EQ(qstrncpy(a, c.src, c.size), a) << c.src << " " << c.size;
    EXPECT_EQ(qstpncpy(b, c.src, c.size) - b, c.end) << c.src << " " << c.size;
    if (c.want == nullptr) {
      EXPECT_EQ(a[0], 'Z');
      EXPECT_EQ(b[0], 'Z');
      continue;
    }
    EXPECT_STREQ(a, c.want) << c.size;
    EXPECT_STREQ(b, c.want) << c.size;
    // Nothing after the terminator is written.
    size_t len = strlen(c.want);
    EXPECT_EQ(a[len + 1], 'Z');
    EXPECT_EQ(b[len + 1], 'Z');
  }
}

TEST(SupportMem, BoundedConcatenation) {
  char buf[16] = "abc";
  EXPECT_EQ(qstrncat(buf, "defgh", 8), buf);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_STREQ(qstrncat(buf, "xyz", 8), "abcdefg");  // 7 characters: full

  char fits[16] = "ab";
  EXPECT_STREQ(qstrncat(fits, "cd", 8), "abcd");

  // No terminator within size: nothing is written and nothing past size is read.
  char over[8];
  memset(over, 'Z', sizeof over);
  qstrncat(over, "q", 8);
  EXPECT_EQ(std::string(over, 8), "ZZZZZZZZ");
}

TEST(SupportMem, CaseInsensitiveSearch) {
  const char *text = "my_libc.obj";
  EXPECT_EQ(stristr(text, "LIBC"), text + 3);
  EXPECT_EQ(stristr(text, "OBJ"), text + 8);
  EXPECT_EQ(stristr(text, "m"), text);
  EXPECT_EQ(stristr(text, ""), nullptr);
  EXPECT_EQ(stristr("ab", "abc"), nullptr);
  const char *mixed = "xaBCbc";
  EXPECT_EQ(stristr(mixed, "bC"), mixed + 2);
  EXPECT_EQ(stristr(mixed, "CB"), mixed + 3);
  EXPECT_EQ(stristr("", "a"), nullptr);
}

TEST(SupportMem, Reverse) {
  unsigned char five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(memrev(five, 5), five);
  EXPECT_EQ(std::string((char *)five, 5), std::string("\5\4\3\2\1", 5));
  unsigned char four[4] = {1, 2, 3, 4};
  memrev(four, 4);
  EXPECT_EQ(std::string((char *)four, 4), std::string("\4\3\2\1", 4));
  unsigned char one[2] = {7, 8};
  memrev(one, 1);
  memrev(one, 0);
  memrev(one, -3);
  EXPECT_EQ(one[0], 7);
  EXPECT_EQ(one[1], 8);
}

TEST(SupportMem, ReplaceCharacters) {
  char text[] = "line one\r\nline two\r\n";
  strrpl(text, '\r', ' ');
  EXPECT_EQ(strrpl(text, '\n', ' '), text);
  EXPECT_STREQ(text, "line one  line two  ");
  char same[] = "aaa";
  strrpl(same, 'a', 'a');
  EXPECT_STREQ(same, "aaa");
  EXPECT_EQ(strrpl(nullptr, 'a', 'b'), nullptr);
}

TEST(SupportMem, CodeToTextTable) {
  const strarray_t with_default[] = {{1, "one"}, {2, "two"}, {0, "other"}};
  const strarray_t without[] = {{1, "one"}, {2, "two"}};
  EXPECT_STREQ(strarray(with_default, 3, 2), "two");
  EXPECT_STREQ(strarray(with_default, 3, 5), "other");
  EXPECT_STREQ(strarray(with_default, 3, 0), "other");
  EXPECT_STREQ(strarray(without, 2, 1), "one");
  EXPECT_STREQ(strarray(without, 2, 5), "");
  EXPECT_STREQ(strarray(with_default, 2, 5), "");  // the default lies beyond the count
  EXPECT_STREQ(strarray(with_default, 0, 1), "");
  EXPECT_STREQ(strarray(nullptr, 3, 1), "");
}

}  // namespace
