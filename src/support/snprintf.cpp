// Formatted output and input: the standard printf and scanf routines, after
// every "%a" (a 32-bit address in upper-case hexadecimal) has been turned
// into the standard conversion that takes a 32-bit unsigned value, "%X".
#include "support/qprintf.h"

#include <cerrno>
#include <cstring>

#include "support/errors.h"
#include "support/fmtpiece.h"

namespace {

// The converted copy has the length of the format ("%a" and "%X" are equally
// long), so the work area needs the format's length plus its terminator. A
// longer format is converted piece by piece (support/fmtpiece.h).
enum : size_t { work_area_size = 2048 };

// A format made ready for the standard routines.
struct std_format_t {
  char area[work_area_size];  // work area of a converted format
  const char *text;           // what the standard routine gets; none: piece by piece
};

// A format without "%a" goes to the standard routine unchanged.
void make_std_format(std_format_t *f, const char *format) {
  f->text = format;
  const char *conv = next_address_conv(format);
  if (conv == nullptr)
    return;
  size_t len = strlen(format);
  if (len >= sizeof f->area) {
    f->text = nullptr;
    return;
  }
  memcpy(f->area, format, len + 1);
  for (; conv != nullptr; conv = next_address_conv(conv + 1))
    f->area[conv - format] = 'X';
  f->text = f->area;
}

// Runs the standard routine on the ready format, or the piecewise one.
template <class Whole, class Pieces>
int convert_and_run(const char *format, va_list va, Whole whole, Pieces pieces) {
  std_format_t f;
  make_std_format(&f, format);
  if (f.text != nullptr)
    return whole(f.text, va);
  va_list copy;
  va_copy(copy, va);
  int r = pieces(format, &copy);
  va_end(copy);
  return r;
}

int format_to(char *buf, size_t size, const char *format, va_list va) {
  return convert_and_run(
      format, va, [&](const char *text, va_list args) { return vsnprintf(buf, size, text, args); },
      [&](const char *text, va_list *args) { return piecewise_print(buf, size, text, args); });
}

}  // namespace

int32_t qvsnprintf(char *buf, size_t size, const char *format, va_list va) {
  if (buf == nullptr)
    return size == 0 ? format_to(nullptr, 0, format, va) : 0;
  if ((ptrdiff_t)size <= 1)
    return 0;
  buf[0] = '\0';
  int r = format_to(buf, size, format, va);
  if (r < 0 || (size_t)r >= size) {
    buf[size - 1] = '\0';
    return (int32_t)(size - 1);
  }
  return r;
}

int32_t _qsnprintf(char *buf, size_t size, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvsnprintf(buf, size, format, va);
  va_end(va);
  return r;
}

int32_t _append_snprintf(char *buf, const char *end, const char *format, ...) {
  if (end <= buf)
    return 0;
  // The text is looked for only within the buffer, so an unterminated one
  // counts as full instead of being read past its end.
  char *text_end = buf + strnlen(buf, (size_t)(end - buf));
  if (text_end >= end)
    return 0;
  va_list va;
  va_start(va, format);
  int32_t r = qvsnprintf(text_end, (size_t)(end - text_end), format, va);
  va_end(va);
  return r;
}

int32_t qvfprintf(FILE *fp, const char *format, va_list va) {
  if (fp == nullptr) {
    qerrno = 1;
    errno = EBADF;
    return -1;
  }
  return convert_and_run(
      format, va, [&](const char *text, va_list args) { return vfprintf(fp, text, args); },
      [&](const char *text, va_list *args) { return piecewise_fprint(fp, text, args); });
}

int32_t qvprintf(const char *format, va_list va) { return qvfprintf(stdout, format, va); }

int32_t qveprintf(const char *format, va_list va) { return qvfprintf(stderr, format, va); }

int32_t qvsscanf(const char *input, const char *format, va_list va) {
  return convert_and_run(
      format, va, [&](const char *text, va_list args) { return vsscanf(input, text, args); },
      [&](const char *text, va_list *args) { return piecewise_scan(input, text, args); });
}

int32_t _qsscanf(const char *input, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvsscanf(input, format, va);
  va_end(va);
  return r;
}

int32_t qvfscanf(FILE *fp, const char *format, va_list va) {
  return convert_and_run(
      format, va, [&](const char *text, va_list args) { return vfscanf(fp, text, args); },
      [&](const char *text, va_list *args) { return piecewise_fscan(fp, text, args); });
}
