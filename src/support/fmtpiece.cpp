// The piecewise format conversion. The converted format is read as the
// standard routines read a format (flags, width, precision, length, the
// conversion character), one conversion at a time; each piece is handed to
// the standard routine with the arguments of its conversion, taken from the
// argument list with their exact types. What a piece cannot say by itself,
// the counts of "%n", is kept here.
#include "support/fmtpiece.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <sys/types.h>
#include <type_traits>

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

namespace {

// A piece's text before its conversion takes at most text_room characters;
// the conversion the rest, less the room for the "%n" a scanf piece ends with.
enum : size_t { area_size = 2048, text_room = area_size / 2, end_room = 3 };

enum length_t { len_none, len_hh, len_h, len_l, len_ll, len_j, len_z, len_t, len_L };
enum class_t { cls_none, cls_int, cls_uint, cls_char, cls_text, cls_pointer, cls_float, cls_count };

// One piece of the converted format: text and at most one conversion.
struct piece_t {
  char text[area_size];
  size_t len;
  size_t conv_at;   // where the conversion starts in text
  class_t cls;      // the conversion's, cls_none for text only
  length_t length;
  int stars;        // printf: '*' width and precision
  bool suppressed;  // scanf: '*'
  bool allocating;  // scanf: 'm'
  bool wide;        // 'l' with c, s or [, and C, S
};

void reset(piece_t &pc) {
  pc.len = pc.conv_at = 0;
  pc.cls = cls_none;
  pc.length = len_none;
  pc.stars = 0;
  pc.suppressed = pc.allocating = pc.wide = false;
}

// The format as converted, read once from start to end: the 'a' of every
// "%a" reads as 'X'.
struct reader_t {
  const char *p;
  const char *next_a;

  char peek() {
    while (next_a != nullptr && next_a < p)
      next_a = next_address_conv(next_a + 1);
    return p == next_a ? 'X' : *p;
  }
};

bool take(reader_t &r, piece_t &pc) {
  if (r.peek() == '\0' || pc.len + end_room >= area_size)
    return false;
  pc.text[pc.len++] = r.peek();
  r.p++;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void take_digits(reader_t &r, piece_t &pc) {
  while (is_digit(r.peek()) && take(r, pc)) {
  }
}

// Text up to the next conversion; "%%" is text.
void take_text(reader_t &r, piece_t &pc) {
  while (pc.len + 2 < text_room) {
    char c = r.peek();
    if (c == '\0' || (c == '%' && r.p[1] != '%'))
      return;
    take(r, pc);
    if (c == '%')
      take(r, pc);
  }
}

// Digits and '$' here are those of the format itself: a position, refused.
bool is_positional(const reader_t &r) {
  const char *q = r.p;
  while (is_digit(*q))
    q++;
  return q != r.p && *q == '$';
}

void take_length(reader_t &r, piece_t &pc) {
  switch (r.peek()) {
  case 'h':
    take(r, pc);
    pc.length = r.peek() == 'h' && take(r, pc) ? len_hh : len_h;
    return;
  case 'l':
    take(r, pc);
    pc.length = r.peek() == 'l' && take(r, pc) ? len_ll : len_l;
    return;
  case 'q': pc.length = len_ll; break;
  case 'L': pc.length = len_L; break;
  case 'j': pc.length = len_j; break;
  case 'z': case 'Z': pc.length = len_z; break;
  case 't': pc.length = len_t; break;
  default: return;
  }
  take(r, pc);
}

// A printf conversion, r at its '%': false when it is positional or longer
// than the piece has room for.
bool take_print_conv(reader_t &r, piece_t &pc) {
  pc.conv_at = pc.len;
  take(r, pc);
  if (is_positional(r))
    return false;
  while (r.peek() != '\0' && strchr("-+ #0'I", r.peek()) != nullptr && take(r, pc)) {
  }
  for (int part = 0; part < 2; part++) {
    if (part == 1 && !(r.peek() == '.' && take(r, pc)))
      break;
    if (r.peek() == '*') {
      take(r, pc);
      if (is_positional(r))
        return false;
      pc.stars++;
    } else {
      take_digits(r, pc);
    }
  }
  take_length(r, pc);
  char conv = r.peek();
  if (conv == '\0')
    return true;
  if (!take(r, pc))
    return false;
  switch (conv) {
  case 'd': case 'i': pc.cls = cls_int; break;
  case 'o': case 'u': case 'x': case 'X': case 'b': case 'B': pc.cls = cls_uint; break;
  case 'c': pc.cls = cls_char; pc.wide = pc.length == len_l; break;
  case 'C': pc.cls = cls_char; pc.wide = true; break;
  case 's': pc.cls = cls_text; pc.wide = pc.length == len_l; break;
  case 'S': pc.cls = cls_text; pc.wide = true; break;
  case 'p': pc.cls = cls_pointer; break;
  case 'n': pc.cls = cls_count; break;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    pc.cls = cls_float;
    break;
  default: break;  // %m, %% after flags, and what the routine does not know take nothing
  }
  return pc.len + 1 < area_size;
}

// A scanf conversion, r at its '%'.
bool take_scan_conv(reader_t &r, piece_t &pc) {
  pc.conv_at = pc.len;
  take(r, pc);
  if (is_positional(r))
    return false;
  while (r.peek() != '\0' && strchr("*'I", r.peek()) != nullptr) {
    pc.suppressed |= r.peek() == '*';
    take(r, pc);
  }
  take_digits(r, pc);
  if (r.peek() == 'm' && take(r, pc))
    pc.allocating = true;
  take_length(r, pc);
  char conv = r.peek();
  if (conv == '\0')
    return true;
  if (!take(r, pc))
    return false;
  if (conv == '[') {
    // A ']' first in the set is one of its characters.
    if (r.peek() == '^')
      take(r, pc);
    if (r.peek() == ']')
      take(r, pc);
    while (r.peek() != '\0' && r.peek() != ']' && take(r, pc)) {
    }
    if (r.peek() == ']' && !take(r, pc))
      return false;
  }
  switch (conv) {
  case 'd': case 'i': pc.cls = cls_int; break;
  case 'o': case 'u': case 'x': case 'X': case 'b': pc.cls = cls_uint; break;
  case 'n': pc.cls = cls_count; break;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    pc.cls = cls_float;
    break;
  case 's': case 'c': case '[': pc.cls = cls_text; pc.wide = pc.length == len_l; break;
  case 'S': case 'C': pc.cls = cls_text; pc.wide = true; break;
  case 'p': pc.cls = cls_pointer; break;
  default: break;
  }
  return pc.len + end_room < area_size;
}

void end_text(piece_t &pc, const char *tail) {
  size_t n = strlen(tail);
  memcpy(pc.text + pc.len, tail, n + 1);
  pc.len += n;
}

void store_count(va_list *va, length_t length, long long n) {
  switch (length) {
  case len_hh: *va_arg(*va, signed char *) = (signed char)n; break;
  case len_h: *va_arg(*va, short *) = (short)n; break;
  case len_l: *va_arg(*va, long *) = (long)n; break;
  case len_ll: case len_L: *va_arg(*va, long long *) = n; break;
  case len_j: *va_arg(*va, intmax_t *) = n; break;
  case len_z: *va_arg(*va, ssize_t *) = (ssize_t)n; break;
  case len_t: *va_arg(*va, ptrdiff_t *) = (ptrdiff_t)n; break;
  default: *va_arg(*va, int *) = (int)n; break;
  }
}

using uptrdiff_t = std::make_unsigned_t<ptrdiff_t>;

// Calls call with the printf arguments of the piece's conversion; a piece
// without one gets a 0 that its text does not use.
template <class Call> int with_print_args(const piece_t &pc, va_list *va, Call call) {
  int stars[2] = {0, 0};
  for (int i = 0; i < pc.stars; i++)
    stars[i] = va_arg(*va, int);
  auto go = [&](auto value) {
    switch (pc.stars) {
    case 0: return call(value);
    case 1: return call(stars[0], value);
    default: return call(stars[0], stars[1], value);
    }
  };
  switch (pc.cls) {
  case cls_int:
    switch (pc.length) {
    case len_l: return go(va_arg(*va, long));
    case len_ll: case len_L: return go(va_arg(*va, long long));
    case len_j: return go(va_arg(*va, intmax_t));
    case len_z: return go(va_arg(*va, ssize_t));
    case len_t: return go(va_arg(*va, ptrdiff_t));
    default: return go(va_arg(*va, int));
    }
  case cls_uint:
    switch (pc.length) {
    case len_l: return go(va_arg(*va, unsigned long));
    case len_ll: case len_L: return go(va_arg(*va, unsigned long long));
    case len_j: return go(va_arg(*va, uintmax_t));
    case len_z: return go(va_arg(*va, size_t));
    case len_t: return go(va_arg(*va, uptrdiff_t));
    default: return go(va_arg(*va, unsigned));
    }
  case cls_char: return pc.wide ? go(va_arg(*va, wint_t)) : go(va_arg(*va, int));
  case cls_text: return pc.wide ? go(va_arg(*va, const wchar_t *)) : go(va_arg(*va, const char *));
  case cls_pointer: return go(va_arg(*va, void *));
  case cls_float:
    return pc.length == len_L ? go(va_arg(*va, long double)) : go(va_arg(*va, double));
  default: return go(0);
  }
}

// Calls call with the scanf target of the piece's conversion.
template <class Call> int with_scan_target(const piece_t &pc, va_list *va, Call call) {
  switch (pc.cls) {
  case cls_int:
    switch (pc.length) {
    case len_hh: return call(va_arg(*va, signed char *));
    case len_h: return call(va_arg(*va, short *));
    case len_l: return call(va_arg(*va, long *));
    case len_ll: case len_L: return call(va_arg(*va, long long *));
    case len_j: return call(va_arg(*va, intmax_t *));
    case len_z: return call(va_arg(*va, ssize_t *));
    case len_t: return call(va_arg(*va, ptrdiff_t *));
    default: return call(va_arg(*va, int *));
    }
  case cls_uint:
    switch (pc.length) {
    case len_hh: return call(va_arg(*va, unsigned char *));
    case len_h: return call(va_arg(*va, unsigned short *));
    case len_l: return call(va_arg(*va, unsigned long *));
    case len_ll: case len_L: return call(va_arg(*va, unsigned long long *));
    case len_j: return call(va_arg(*va, uintmax_t *));
    case len_z: return call(va_arg(*va, size_t *));
    case len_t: return call(va_arg(*va, uptrdiff_t *));
    default: return call(va_arg(*va, unsigned *));
    }
  case cls_float:
    switch (pc.length) {
    case len_l: return call(va_arg(*va, double *));
    case len_L: return call(va_arg(*va, long double *));
    default: return call(va_arg(*va, float *));
    }
  case cls_text:
    if (pc.allocating)
      return pc.wide ? call(va_arg(*va, wchar_t **)) : call(va_arg(*va, char **));
    return pc.wide ? call(va_arg(*va, wchar_t *)) : call(va_arg(*va, char *));
  case cls_pointer: return call(va_arg(*va, void **));
  default: return call();
  }
}

// The print loop; emit (text, arguments...) gives the characters of a piece.
template <class Emit> int print_pieces(const char *format, va_list *va, Emit emit) {
  reader_t r{format, next_address_conv(format)};
  piece_t pc;
  long long total = 0;
  while (r.peek() != '\0') {
    reset(pc);
    take_text(r, pc);
    if (r.peek() == '%' && !take_print_conv(r, pc)) {
      errno = EINVAL;
      return -1;
    }
    // A "%n" is kept here: the text before it is the piece.
    bool count = pc.cls == cls_count;
    if (count) {
      for (int i = 0; i < pc.stars; i++)
        (void)va_arg(*va, int);
      pc.len = pc.conv_at;
      pc.cls = cls_none;
    }
    pc.text[pc.len] = '\0';
    int n = with_print_args(pc, va, [&](auto... args) { return emit(pc.text, args...); });
    if (n < 0)
      return -1;
    total += n;
    if (count)
      store_count(va, pc.length, total);
    if (total > INT_MAX) {
      errno = EOVERFLOW;
      return -1;
    }
  }
  return int(total);
}

// The scan loop; scan (from, text, targets...) reads a piece, from the
// input's character from on. Every piece ends with "%n", which says how far
// it read and whether it got to its end.
template <class Scan> int scan_pieces(const char *format, va_list *va, Scan scan) {
  reader_t r{format, next_address_conv(format)};
  piece_t pc;
  int assigned = 0;
  bool converted = false;
  long long consumed = 0;
  while (r.peek() != '\0') {
    reset(pc);
    take_text(r, pc);
    if (r.peek() == '%' && !take_scan_conv(r, pc)) {
      errno = EINVAL;
      return EOF;
    }
    bool count = pc.cls == cls_count;
    if (count)
      pc.len = pc.conv_at;
    end_text(pc, "%n");
    int read = -1, got;
    if (pc.cls == cls_none || count || pc.suppressed)
      got = scan(consumed, pc.text, &read);
    else
      got = with_scan_target(
          pc, va, [&](auto *...target) { return scan(consumed, pc.text, target..., &read); });
    // An input failure before the first conversion is the end of input.
    if (read < 0)
      return got == EOF && !converted ? EOF : assigned + (got > 0 ? got : 0);
    assigned += got;
    converted |= pc.cls != cls_none && !count;
    if (count && !pc.suppressed)
      store_count(va, pc.length, consumed + read);
    consumed += read;
  }
  return assigned;
}

}  // namespace

int piecewise_print(char *buf, size_t size, const char *format, va_list *va) {
  size_t at = 0;
  return print_pieces(format, va, [&](const char *text, auto... args) {
    size_t room = at < size ? size - at : 0;
    int n = snprintf(room != 0 ? buf + at : nullptr, room, text, args...);
    if (n > 0)
      at += size_t(n);
    return n;
  });
}

int piecewise_fprint(FILE *fp, const char *format, va_list *va) {
  return print_pieces(format, va,
                      [&](const char *text, auto... args) { return fprintf(fp, text, args...); });
}

int piecewise_scan(const char *input, const char *format, va_list *va) {
  return scan_pieces(format, va, [&](long long from, const char *text, auto... targets) {
    return sscanf(input + from, text, targets...);
  });
}

int piecewise_fscan(FILE *fp, const char *format, va_list *va) {
  return scan_pieces(format, va, [&](long long, const char *text, auto... targets) {
    return fscanf(fp, text, targets...);
  });
}
