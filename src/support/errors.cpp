// The message hook and its reports, error numbers, the orderly exit, number
// operations and the exported data words of the support library.
#include "support/errors.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/platform.h"
#include "support/promem.h"
#include "support/qprintf.h"

// The host installs its handler at process start, before anything reports.
callui_t callui = nullptr;
int32_t debug = 0;
remote_provider_t *dbg = nullptr;
int32_t qerrno = 0;
uint8_t under_debugger = 0;
uint8_t auto_display[64];
char errprm1[1024], errprm2[1024], errprm3[1024], errprm4[1024];
int32_t errval1, errval2, errval3, errval4;

// Set once, before the tool's entry point runs.
[[gnu::constructor]] static void note_debugger() { under_debugger = sys_debugger_present() ? 1 : 0; }

enum : int32_t { max_exit_handlers = 32 };
static void (*exit_handlers[max_exit_handlers])(void);  // in registration order
static int32_t exit_handler_count;

static char sys_message[1024];  // the last text given by winerr

int32_t verror(const char *format, va_list va) {
  // The hook takes the address of a va_list; a va_list parameter is not one
  // on every ABI (on x86-64 it has decayed to a pointer), so pass a copy.
  va_list copy;
  va_copy(copy, va);
  int32_t r = callui(ev_message, mk_error, format, &copy);
  va_end(copy);
  return r;
}

int32_t error_report(const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = verror(format, va);
  va_end(va);
  return r;
}

void vinterr(const char *file, int32_t line, const char *format, va_list va) {
  char text[1024];
  _qsnprintf(text, sizeof text, "internal error at %s:%d", file, (int)line);
  if (format != nullptr) {
    qstrncat(text, ": ", sizeof text);
    size_t len = strlen(text);
    qvsnprintf(text + len, sizeof text - len, format, va);
  }
  error_report("%s", text);
}

const char *winerr(uint32_t code) {
  if (!sys_error_text(code, sys_message, sizeof sys_message)) {
    _qsnprintf(sys_message, sizeof sys_message, "Unknown error, code: 0x%08lX", (unsigned long)code);
    return sys_message;
  }
  // System texts may span lines; the message is given on one.
  strrpl(sys_message, '\r', ' ');
  strrpl(sys_message, '\n', ' ');
  size_t len = strlen(sys_message);
  while (len > 0 && isspace((unsigned char)sys_message[len - 1]))
    sys_message[--len] = '\0';
  return sys_message;
}

int32_t qerrcode(int32_t code) {
  int32_t old = errno;
  if (code != -1)
    errno = code;
  return old;
}

const char *qerrstr(int32_t code) { return strerror(code == -1 ? errno : code); }

void qatexit(void (*handler)(void)) {
  if (exit_handler_count == max_exit_handlers)
    return;
  for (int32_t i = 0; i < exit_handler_count; i++) {
    if (exit_handlers[i] == handler)
      return;
  }
  exit_handlers[exit_handler_count++] = handler;
}

void qexit(int32_t code) {
  // A handler leaves the list before it runs, so one that calls qexit again
  // does not run twice.
  while (exit_handler_count > 0)
    exit_handlers[--exit_handler_count]();
  exit(code);
}

uint64_t swap64(uint64_t value) {
  uint64_t r = 0;
  for (int i = 0; i < 8; i++, value >>= 8)
    r = (r << 8) | (value & 0xFF);
  return r;
}

void swap128(void *value) {
  uint64_t lo, hi;
  memcpy(&lo, value, 8);
  memcpy(&hi, (char *)value + 8, 8);
  lo = swap64(lo);
  hi = swap64(hi);
  memcpy(value, &hi, 8);
  memcpy((char *)value + 8, &lo, 8);
}

// The value of a digit or letter ('A'/'a' is 10 up to 'Z'/'z' 35), or -1.
static int32_t digit_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  return -1;
}

uint64_t llong_scan(const char *text, int32_t radix, const char **end) {
  uint64_t value = 0;
  const char *p = text;
  for (int32_t d; (d = digit_value(*p)) >= 0 && d < radix; p++)
    value = value * (uint64_t)radix + (uint64_t)d;
  if (end != nullptr)
    *end = p;
  return value;
}

char *print(uint64_t value, char *buf, int32_t size, int32_t radix, int32_t is_signed) {
  if (size == -1)
    size = 1000;
  // A radix outside 2..36 would divide by zero or never reach 0.
  if (buf == nullptr || size < 1 || radix < 2 || radix > 36)
    return nullptr;
  bool negative = is_signed != 0 && (int64_t)value < 0;
  if (negative)
    value = 0 - value;
  char digits[64];  // least significant first; 64 binary digits at most
  int32_t count = 0;
  do {
    uint64_t d = value % (uint64_t)radix;
    digits[count++] = (char)(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= (uint64_t)radix;
  } while (value != 0);
  int32_t pos = 0;
  if (negative && size > 1)
    buf[pos++] = '-';
  // The most significant digits that fit before the terminator.
  for (int32_t i = count - 1; i >= 0 && pos < size - 1; i--)
    buf[pos++] = digits[i];
  buf[pos] = '\0';
  return buf;
}
