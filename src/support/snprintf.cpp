// Formatted output and input: the standard printf and scanf routines, after
// every "%a" (a 32-bit address in upper-case hexadecimal) has been turned
// into the standard conversion that takes a 32-bit unsigned value, "%X".
#include "support/qprintf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/errors.h"

namespace {

// The converted copy has the length of the format ("%a" and "%X" are equally
// long), so the work area needs the format's length plus its terminator.
// Every real format fits the stack area; only a longer one takes a heap block.
enum : size_t { stack_area_size = 2048 };

// A format made ready for the standard routines.
struct std_format_t {
  char area[stack_area_size];  // work area of an ordinary format
  char *heap;                  // work area of an overlong format, or none
  const char *text;            // what the standard routine gets; none when no memory
};

// The position of the conversion character of the next "%a" at or after p,
// or none. Flags, width, precision and '*' may come between '%' and 'a'; a
// doubled percent sign is text; any other conversion character (a length
// modifier included) ends its conversion, so "%la" is left as it is.
const char *next_address_conv(const char *p) {
  while ((p = strchr(p, '%')) != nullptr) {
    p++;
    if (*p == '%') {
      p++;
      continue;
    }
    p += strspn(p, "+-0123456789*#.");
    if (*p == 'a')
      return p;
    if (*p == '\0')
      return nullptr;
    p++;
  }
  return nullptr;
}

// A format without "%a" goes to the standard routine unchanged.
void make_std_format(std_format_t *f, const char *format) {
  f->heap = nullptr;
  f->text = format;
  const char *conv = next_address_conv(format);
  if (conv == nullptr)
    return;
  size_t len = strlen(format);
  char *work = f->area;
  if (len >= sizeof f->area) {
    work = f->heap = (char *)malloc(len + 1);
    if (work == nullptr) {
      errno = ENOMEM;
      f->text = nullptr;
      return;
    }
  }
  memcpy(work, format, len + 1);
  for (; conv != nullptr; conv = next_address_conv(conv + 1))
    work[conv - format] = 'X';
  f->text = work;
}

void drop_std_format(std_format_t *f) { free(f->heap); }

int format_to(char *buf, size_t size, const char *format, va_list va) {
  std_format_t f;
  make_std_format(&f, format);
  int r = f.text != nullptr ? vsnprintf(buf, size, f.text, va) : -1;
  drop_std_format(&f);
  return r;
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
  std_format_t f;
  make_std_format(&f, format);
  int r = f.text != nullptr ? vfprintf(fp, f.text, va) : -1;
  drop_std_format(&f);
  return r;
}

int32_t qvprintf(const char *format, va_list va) { return qvfprintf(stdout, format, va); }

int32_t qveprintf(const char *format, va_list va) { return qvfprintf(stderr, format, va); }

int32_t qvsscanf(const char *input, const char *format, va_list va) {
  std_format_t f;
  make_std_format(&f, format);
  int r = f.text != nullptr ? vsscanf(input, f.text, va) : -1;
  drop_std_format(&f);
  return r;
}

int32_t _qsscanf(const char *input, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = qvsscanf(input, format, va);
  va_end(va);
  return r;
}

int32_t qvfscanf(FILE *fp, const char *format, va_list va) {
  std_format_t f;
  make_std_format(&f, format);
  int r = f.text != nullptr ? vfscanf(fp, f.text, va) : -1;
  drop_std_format(&f);
  return r;
}
