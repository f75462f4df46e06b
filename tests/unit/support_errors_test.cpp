// The message hook and its reports, error numbers, the orderly exit, the
// number operations and the data words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/diag.h"
#include "support/errors.h"
#include "support/platform.h"
#include "support_fixture.h"

namespace {

// vinterr takes a va_list, which only a variadic function can build. The format may be null, since
// va_start needs just the parameter itself.
void call_vinterr(const char *file, int32_t line, const char *format, ...) {
  va_list va;
  va_start(va, format);
  vinterr(file, line, format, va);
  va_end(va);
}

int32_t call_verror(const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = verror(format, va);
  va_end(va);
  return r;
}

TEST(SupportErrors, HookHoldsTheConsoleHandlerFromStart) { EXPECT_EQ(callui, &console_handler); }

TEST(SupportErrors, DataWordsStartEmpty) {
  // A fresh process: no other test has touched the words yet.
  EXPECT_EXIT(
      {
        bool empty = debug == 0 && dbg == nullptr && qerrno == 0 && errprm1[0] == 0 &&
                     errprm4[1023] == 0 && errval1 == 0 && errval4 == 0 && auto_display[0] == 0;
        _exit(empty ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(under_debugger, sys_debugger_present() ? 1 : 0);
}

TEST(SupportErrors, ErrorsAreKind3Messages) {
  hook_guard g;
  // %a prints an unsigned value in uppercase hex without a prefix, 0x1c as 1C, unlike the
  // floating-point conversion of printf.
  EXPECT_EQ(call_verror("cannot open '%s': %a", "x.lib", 0x1cu), 42);
  EXPECT_EQ(last_message.calls, 1);
  EXPECT_EQ(last_message.kind, mk_error);
  EXPECT_EQ(last_message.text, "cannot open 'x.lib': 1C");
  EXPECT_EQ(error_report("%s|%d", "plain", -3), 42);
  EXPECT_EQ(last_message.calls, 2);
  EXPECT_EQ(last_message.text, "plain|-3");
}

TEST(SupportErrors, ErrorThroughTheConsoleHandlerEndsTheProcess) {
  // A death test matches only what the child writes to standard error, hence the redirected
  // output. It also fails if error_report returns instead of ending the child.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the handler prints to standard output
        error_report("bad %s", "thing");
      },
      testing::ExitedWithCode(1), "Error: bad thing\n");
}

TEST(SupportErrors, InternalErrorText) {
  hook_guard g;
  call_vinterr("x", 7, nullptr);
  EXPECT_EQ(last_message.kind, mk_error);
  // The finished text is passed as an argument to "%s", so percent signs in it are not taken as
  // conversions again.
  EXPECT_EQ(last_message.format, "%s");
  EXPECT_EQ(last_message.text, "internal error at x:7");
  call_vinterr("x", 7, "bad %d", 5);
  EXPECT_EQ(last_message.text, "internal error at x:7: bad 5");
}

TEST(SupportErrors, InternalErrorTextIsCutAt1024Bytes) {
  hook_guard g;
  std::string name(2000, 'n');
  call_vinterr(name.c_str(), 1, nullptr);
  // 18 is the length of "internal error at ". The other 1005 of the 1023 characters go to the
  // name, so the line number is cut off, and the last byte of the 1024 is the terminator.
  EXPECT_EQ(last_message.text, "internal error at " + std::string(1023 - 18, 'n'));

  std::string message(2000, 'm');
  call_vinterr("f.cpp", 12, "%s", message.c_str());
  // The head has 28 characters, which leaves 995 for the message.
  std::string head = "internal error at f.cpp:12: ";
  EXPECT_EQ(last_message.text, head + std::string(1023 - head.size(), 'm'));
}

TEST(SupportErrors, SystemTexts) {
  // Unknown codes are padded to eight hex digits.
  EXPECT_STREQ(winerr(0xABCD), "Unknown error, code: 0x0000ABCD");
  EXPECT_STREQ(winerr(0xFFFFFFFFu), "Unknown error, code: 0xFFFFFFFF");
  std::string known = winerr(ENOENT);
  EXPECT_EQ(known, strerror(ENOENT));
  EXPECT_EQ(known.find_first_of("\r\n"), std::string::npos);
  ASSERT_FALSE(known.empty());
  EXPECT_NE(known.back(), ' ');
}

TEST(SupportErrors, ErrorNumbers) {
  errno = 5;
  EXPECT_EQ(qerrcode(-1), 5);
  EXPECT_EQ(errno, 5);
  // Storing a new number returns the previous one, 5, while -1 above only reads.
  EXPECT_EQ(qerrcode(2), 5);
  EXPECT_EQ(errno, 2);

  errno = ENOENT;
  EXPECT_STREQ(qerrstr(-1), strerror(ENOENT));
  EXPECT_STREQ(qerrstr(EACCES), strerror(EACCES));
}

// Distinct exit handlers; each one writes its number to standard error.
template <int N>
void numbered_handler() {
  fprintf(stderr, "%d,", N);
}

// The comma fold registers from left to right, so handler 0 is first. Each number is its own
// instantiation with its own address, which matters because a handler already registered is not
// added again.
template <int... N>
void register_handlers(std::integer_sequence<int, N...>) {
  (qatexit(numbered_handler<N>), ...);
}

// The repeated registration of handler 1 does not move it either: the order is 3,2,1 and not
// 3,1,2.
TEST(SupportErrors, ExitHandlersRunLastRegisteredFirst) {
  EXPECT_EXIT(
      {
        qatexit(numbered_handler<1>);
        qatexit(numbered_handler<2>);
        qatexit(numbered_handler<1>);  // already registered
        qatexit(numbered_handler<3>);
        qexit(4);
      },
      testing::ExitedWithCode(4), "^3,2,1,$");
}

// Of the handlers 0 to 32 the first 32 are kept, so number 32 never prints and the output starts
// with 31.
TEST(SupportErrors, ThirtyThirdHandlerIsDropped) {
  std::string want;
  for (int i = 31; i >= 0; i--)
    want += std::to_string(i) + ",";
  EXPECT_EXIT(
      {
        register_handlers(std::make_integer_sequence<int, 33>{});
        qexit(0);
      },
      testing::ExitedWithCode(0), "^" + want + "$");
}

void reentering_handler() {
  fprintf(stderr, "again,");
  qexit(5);
}

// The handler registered last runs first and calls qexit again. That inner call goes on with the
// remaining handler and its code 5 replaces 3; running the same handler again would never end.
TEST(SupportErrors, HandlerCallingExitDoesNotRunTwice) {
  EXPECT_EXIT(
      {
        qatexit(numbered_handler<1>);
        qatexit(reentering_handler);
        qexit(3);
      },
      testing::ExitedWithCode(5), "^again,1,$");
}

TEST(SupportErrors, ByteSwaps) {
  EXPECT_EQ(swap64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(swap64(0xFF00000000000000ull), 0xFFull);
  // The 17th byte lies past the 16 that are swapped and shows that the swap stays inside them.
  unsigned char v[17];
  for (int i = 0; i < 17; i++)
    v[i] = (unsigned char)i;
  swap128(v);
  for (int i = 0; i < 16; i++)
    EXPECT_EQ(v[i], 15 - i) << i;
  EXPECT_EQ(v[16], 16);
}

// consumed is the distance from the text's start to where the scan stopped; 0 means that no digit
// was accepted.
struct scan_case {
  const char *text;
  int32_t radix;
  uint64_t value;
  int32_t consumed;
};

// Digits may be of either case, and a value too large wraps modulo 2^64 while the scan goes on:
// 2^64 + 5 gives 5 with all 20 characters consumed. "778" in radix 8 stops at the 8 and gives 7 *
// 8 + 7 = 63.
TEST(SupportErrors, NumberScan) {
  const scan_case cases[] = {
      {"1fz", 16, 31, 2},
      {"777", 8, 511, 3},
      {"778", 8, 63, 2},
      {"", 10, 0, 0},
      {"zZ", 36, 35 * 36 + 35, 2},
      {"12a", 10, 12, 2},
      {" 12", 10, 0, 0},  // no skipping of blanks
      {"-5", 10, 0, 0},   // no sign
      {"0x1f", 16, 0, 1}, // no prefix: 'x' is not a hex digit
      {"1010", 2, 10, 4},
      {"FFFFFFFFFFFFFFFF", 16, 0xFFFFFFFFFFFFFFFFull, 16},
      {"10000000000000000", 16, 0, 17},  // 2^64 wraps to 0
      {"18446744073709551621", 10, 5, 20},
  };
  for (const scan_case &c : cases) {
    const char *end = nullptr;
    EXPECT_EQ(llong_scan(c.text, c.radix, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  // The end pointer is optional.
  EXPECT_EQ(llong_scan("42", 10, nullptr), 42u);
}

// size counts the terminator, so at most size - 1 characters appear. A null want stands for 64
// ones.
struct print_case {
  uint64_t value;
  int32_t size;
  int32_t radix;
  int32_t is_signed;
  const char *want;
};

// A value too long keeps its leading characters: 18446744073709551611 in 10 bytes becomes
// "184467440". The sign takes a place too, so -5 in 2 bytes leaves just "-".
TEST(SupportErrors, NumberPrint) {
  const print_case cases[] = {
      {255, 10, 16, 0, "FF"},
      {(uint64_t)-5, 10, 10, 1, "-5"},
      {(uint64_t)-5, 30, 10, 0, "18446744073709551611"},
      {(uint64_t)-5, 10, 10, 0, "184467440"},
      {12345, 4, 10, 0, "123"},
      {(uint64_t)-5, 2, 10, 1, "-"},
      {(uint64_t)-5, 1, 10, 1, ""},
      {(uint64_t)-123, 3, 10, 1, "-1"},
      {0, 10, 10, 0, "0"},
      {0, 10, 10, 1, "0"},
      {35, 10, 36, 0, "Z"},
      {5, 10, 2, 0, "101"},
      {0x8000000000000000ull, 30, 10, 1, "-9223372036854775808"},
      {0x8000000000000000ull, 30, 16, 0, "8000000000000000"},
      {~0ull, -1, 2, 0, nullptr},  // 64 ones: the whole value fits in 1000 bytes
  };
  for (const print_case &c : cases) {
    char buf[1000];
    // The filler makes a stray write visible: the byte right after the terminator must still be
    // 'Z'.
    memset(buf, 'Z', sizeof buf);
    std::string want = c.want != nullptr ? c.want : std::string(64, '1');
    EXPECT_EQ(print(c.value, buf, c.size, c.radix, c.is_signed), buf) << want;
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(buf[want.size() + 1], 'Z') << want;
  }
}

// The radix must be 2 to 36. A size of 0 or -2 is refused, although -1 is accepted in the cases
// above.
TEST(SupportErrors, NumberPrintGivesNoneOutsideItsContract) {
  char buf[8] = {};
  EXPECT_EQ(print(1, nullptr, 8, 10, 0), nullptr);
  EXPECT_EQ(print(1, buf, 0, 10, 0), nullptr);
  EXPECT_EQ(print(1, buf, -2, 10, 0), nullptr);
  EXPECT_EQ(print(1, buf, 8, 0, 0), nullptr);
  EXPECT_EQ(print(1, buf, 8, 1, 0), nullptr);
  EXPECT_EQ(print(1, buf, 8, 37, 0), nullptr);
}

}  // namespace
