// The pattern line writer: one line per loaded section, built in one buffer
// and handed to the pattern file in one write.
#include "pattern/writer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/diag.h"
#include "core/options.h"
#include "core/patfile.h"
#include "core/state.h"
#include "loader/module.h"
#include "loader/names.h"
#include "objfmt/bytes.h"
#include "objfmt/modhdr.h"
#include "pattern/ctype.h"
#include "support/errors.h"
#include "support/platform.h"
#include "support/streams.h"

namespace {

// The line being built; reused so that its storage grows once to the
// longest line of the process.
std::string line_buf;

constexpr char hex_digits[] = "0123456789ABCDEF";

// "%02X" of every byte value, so that hundreds of megabytes of section bytes
// are formatted without a printf per byte.
constexpr std::array<char, 512> make_hex_pairs() {
  std::array<char, 512> t{};
  for (int i = 0; i < 256; i++) {
    t[2 * i] = hex_digits[i >> 4];
    t[2 * i + 1] = hex_digits[i & 15];
  }
  return t;
}
constexpr std::array<char, 512> hex_pairs = make_hex_pairs();

// CRC-16/X-25 tables for the reflected polynomial 0x8408, eight bytes at a
// time: entry b of table 0 is the register after eight bit steps from b, and
// table k steps k bytes further, through k zero bytes.
typedef std::array<std::array<uint16_t, 256>, 8> crc_tables_t;

constexpr crc_tables_t make_crc_tables() {
  crc_tables_t t{};
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t c = b;
    for (int k = 0; k < 8; k++)
      c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
    t[0][b] = uint16_t(c);
  }
  for (size_t k = 1; k < 8; k++)
    for (uint32_t b = 0; b < 256; b++)
      t[k][b] = uint16_t((t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF]);
  return t;
}
constexpr crc_tables_t crc_tables = make_crc_tables();

// The line is written through a cursor into a buffer that is made large
// enough for the whole line first (line_room), so that no item checks room.

// Upper-case hexadecimal in a fixed width: every number of a line has one
// ("%02X", "%04X"), its value always fitting (a CRC block of at most 255
// bytes, 16-bit CRCs, lengths below 0x8000, distances of at most 0x8000).
char *put_hex2(char *out, uint32_t value) {
  memcpy(out, &hex_pairs[2 * (value & 0xFF)], 2);
  return out + 2;
}

char *put_hex4(char *out, uint32_t value) { return put_hex2(put_hex2(out, value >> 8), value); }

char *put_text(char *out, std::string_view text) {
  memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Sixteen bytes at a time in vector registers (SSE2 on x86-64, which every
// such processor has), or 32 where the processor has AVX2: section bytes
// are most of the output.
typedef uint8_t bytes16_t __attribute__((vector_size(16)));
typedef uint8_t bytes32_t __attribute__((vector_size(32)));

// The vectors are passed by address: a 32-byte one in a register would take
// another calling convention than the rest of the program's.
template <typename vec_t>
[[gnu::always_inline]] inline void to_hex_chars(vec_t *nibbles) {
  vec_t letter = vec_t(*nibbles > 9) & 7;  // 'A' - '9' - 1
  *nibbles += '0' + letter;
}

// The high and low digits of the bytes, ".." where the mask byte is 0.
template <typename vec_t>
[[gnu::always_inline]] inline void digits(const uint8_t *bytes, const uint8_t *mask, vec_t *hi,
                                          vec_t *lo) {
  vec_t b, m;
  memcpy(&b, bytes, sizeof b);
  memcpy(&m, mask, sizeof m);
  vec_t dotted = vec_t(m == 0);
  vec_t dots = vec_t{} + '.';
  *hi = b >> 4;
  *lo = b & 15;
  to_hex_chars(hi);
  to_hex_chars(lo);
  *hi = (*hi & ~dotted) | (dots & dotted);
  *lo = (*lo & ~dotted) | (dots & dotted);
}

// Items for 16 positions: high and low digits interleaved.
inline void items16(char *out, const uint8_t *bytes, const uint8_t *mask) {
  bytes16_t hi, lo;
  digits(bytes, mask, &hi, &lo);
  bytes16_t first = __builtin_shufflevector(hi, lo, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                            22, 7, 23);
  bytes16_t second = __builtin_shufflevector(hi, lo, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13,
                                             29, 14, 30, 15, 31);
  memcpy(out, &first, 16);
  memcpy(out + 16, &second, 16);
}

// Items for as many whole blocks of 32 positions as count holds; the
// number of positions done.
[[gnu::target("avx2")]] uint32_t items32(char *out, const uint8_t *bytes, const uint8_t *mask,
                                         uint32_t count) {
  uint32_t p = 0;
  for (; count - p >= 32; p += 32, out += 64) {
    bytes32_t hi, lo;
    digits(bytes + p, mask + p, &hi, &lo);
    bytes32_t first = __builtin_shufflevector(hi, lo, 0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37,
                                              6, 38, 7, 39, 8, 40, 9, 41, 10, 42, 11, 43, 12, 44,
                                              13, 45, 14, 46, 15, 47);
    bytes32_t second = __builtin_shufflevector(hi, lo, 16, 48, 17, 49, 18, 50, 19, 51, 20, 52, 21,
                                               53, 22, 54, 23, 55, 24, 56, 25, 57, 26, 58, 27, 59,
                                               28, 60, 29, 61, 30, 62, 31, 63);
    memcpy(out, &first, 32);
    memcpy(out + 32, &second, 32);
  }
  return p;
}

// Set before main runs: the processor's features are read first.
const bool has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// One two-character item per position from..to-1: the byte in hexadecimal
// when it is defined, ".." when it is variable.
char *put_items(char *out, const segdata_t *rec, uint32_t from, uint32_t to) {
  if (from >= to)
    return out;
  const uint8_t *bytes = rec->bytes;
  const uint8_t *mask = rec->mask;
  uint32_t p = from;
  if (has_avx2) {
    uint32_t done = items32(out, bytes + p, mask + p, to - p);
    p += done;
    out += 2 * size_t(done);
  }
  for (; to - p >= 16; p += 16, out += 32)
    items16(out, bytes + p, mask + p);
  for (; p < to; p++, out += 2) {
    if (mask[p]) {
      out[0] = hex_pairs[2 * size_t(bytes[p])];
      out[1] = hex_pairs[2 * size_t(bytes[p]) + 1];
    } else {
      out[0] = out[1] = '.';
    }
  }
  return out;
}

// A name's offset from the start position, wrapped to 16 bits and read as a
// signed number: "-" and the magnitude when it lies before the start.
char *put_distance(char *out, uint32_t offset, uint32_t start) {
  int32_t d = int16_t(uint16_t(offset - start));
  if (d < 0) {
    *out++ = '-';
    d = -d;
  }
  return put_hex4(out, uint32_t(d));
}

// The number of leading pattern items; 0 or less writes none.
uint32_t leading_len() { return pattern_len > 0 ? uint32_t(pattern_len) : 0; }

bool matches_mips_stub(const uint8_t *bytes) {
  // lui t0,hi(slot); lw t0,lo(slot)(t0); jr t0; nop. A pattern byte 0xFF
  // stands for the slot address halves, which differ from stub to stub.
  static const uint32_t words[4] = {0x3C08FFFF, 0x8D08FFFF, 0x01000008, 0x00000000};
  for (int i = 0; i < 4; i++) {
    uint32_t w = get32(bytes + 4 * i, mod_bigendian != 0);
    for (int k = 0; k < 32; k += 8) {
      uint32_t want = (words[i] >> k) & 0xFF;
      if (want != 0xFF && ((w >> k) & 0xFF) != want)
        return false;
    }
  }
  return true;
}

bool matches_sh_stub(const uint8_t *bytes) {
  // mov.l slot,r0; mov.l @r0,r0; jmp @r0; nop; then the slot address.
  static const uint8_t code[8] = {0x01, 0xD0, 0x02, 0x60, 0x2B, 0x40, 0x09, 0x00};
  for (int i = 0; i < 8; i++)
    if (bytes[i] != code[i])
      return false;
  return true;
}

// The start position from -n and -o; false when -n names a function that
// this section does not define.
bool find_start(segdata_t *rec, uint32_t *start) {
  *start = 0;
  if (start_func != nullptr) {
    const name_t *n = find_name(&rec->publics, start_func);
    if (n == nullptr)
      return false;
    start_found = true;
    *start = n->offset;
  }
  if (start_offset != 0) {
    *start = start_offset;
    start_offset = 0;
  }
  return true;
}

uint32_t skip_leading(const segdata_t *rec, uint32_t s) {
  while (s < rec->size && (rec->mask[s] == 0 || rec->bytes[s] == 0))
    s++;
  return s;
}

// The tests that decide that a section gives no line, with their -v messages.
bool fits_limits(const segdata_t *rec, uint32_t s) {
  if (!enough_defined(rec, s)) {
    if (verbose)
      printf("%s: segment is too short!\n", mod_name);
    return false;
  }
  if (s > 0xFFFF) {
    if (verbose)
      printf("%s: segment start is too far (%08lX)!\n", mod_name, (unsigned long)s);
    return false;
  }
  uint32_t len = rec->size - s;
  if (len >= 0x8000) {
    if (verbose)
      printf("%s: segment is too big (%lu bytes)!\n", mod_name, (unsigned long)len);
    return false;
  }
  return true;
}

// The leading pattern; gives the position after it. Positions past the
// section end are variable. The start lies inside the section here, since a
// start past its end leaves a length that is too big.
char *put_leading(char *out, const segdata_t *rec, uint32_t s, uint32_t *end) {
  *end = s + leading_len();
  uint32_t inside = *end < rec->size ? *end : rec->size;
  out = put_items(out, rec, s, inside);
  size_t dots = 2 * size_t(*end - inside);
  memset(out, '.', dots);
  return out + dots;
}

// " %02X %04X %04lX ": the CRC over the defined bytes that follow the leading
// pattern, at most 255 of them; *p moves past the block.
char *put_crc_part(char *out, const segdata_t *rec, uint32_t *p, uint32_t len) {
  uint32_t n = 0;
  if (*p < rec->size) {
    const uint8_t *from = rec->mask + *p;
    uint32_t most = rec->size - *p < 255 ? rec->size - *p : 255;
    const void *variable = memchr(from, 0, most);
    n = variable != nullptr ? uint32_t(static_cast<const uint8_t *>(variable) - from) : most;
  }
  uint16_t c = crc16(n ? rec->bytes + *p : nullptr, n);
  *out++ = ' ';
  out = put_hex2(out, n);
  *out++ = ' ';
  out = put_hex4(out, c);
  *out++ = ' ';
  out = put_hex4(out, len);
  *out++ = ' ';
  *p += n;
  return out;
}

char *put_names(char *out, const segdata_t *rec, uint32_t s) {
  bool written = false;
  if (lnames != nullptr) {
    out = put_text(out, ":0000 ");
    out = put_text(out, lnames);
    *out++ = ' ';
    written = true;
  }
  for (const name_t &n : rec->publics.items) {
    if (lnames != nullptr && uint16_t(n.offset - s) == 0)
      continue;
    *out++ = ':';
    out = put_distance(out, n.offset, s);
    out = put_text(out, n.local ? "@ " : " ");
    out = put_text(out, name_text(n));
    *out++ = ' ';
    written = true;
  }
  if (!written)
    out = put_text(out, ":0000 ? ");
  for (const name_t &n : rec->refs.items) {
    *out++ = '^';
    out = put_distance(out, n.offset, s);
    *out++ = ' ';
    out = put_text(out, name_text(n));
    *out++ = ' ';
  }
  return out;
}

// The most bytes a name entry adds besides its text: ":-0000@ " and a blank.
constexpr size_t name_room = 10;

// At least the length of the section's line from start position s on.
size_t line_room(const segdata_t *rec, uint32_t s) {
  size_t room = 2 * (size_t(leading_len()) + rec->size - s) + 32;
  if (lnames != nullptr)
    room += strlen(lnames) + name_room;
  for (const namelist_t *list : {&rec->publics, &rec->refs})
    for (const name_t &n : list->items)
      room += name_text(n).size() + name_room;
  return room;
}

}  // namespace

uint16_t crc16(const uint8_t *bytes, uint32_t count) {
  if (count == 0)
    return 0;
  const crc_tables_t &t = crc_tables;
  uint32_t c = 0xFFFF;
  uint32_t i = 0;
  // The register meets the first two bytes of each eight; the other six
  // enter unchanged.
  for (; count - i >= 8; i += 8) {
    const uint8_t *b = bytes + i;
    c ^= uint32_t(b[0]) | uint32_t(b[1]) << 8;
    c = t[7][c & 0xFF] ^ t[6][c >> 8] ^ t[5][b[2]] ^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^
        t[1][b[6]] ^ t[0][b[7]];
  }
  for (; i < count; i++)
    c = (c >> 8) ^ t[0][(c ^ bytes[i]) & 0xFF];
  c = ~c & 0xFFFF;
  return uint16_t((c >> 8) | (c << 8));
}

bool is_stub(const uint8_t *bytes, uint32_t size) {
  switch (cur_hdr.magic) {
    case 0x0166: return size == 16 && matches_mips_stub(bytes);
    case 0x01A2:
    case 0x01A6: return size == 12 && matches_sh_stub(bytes);
    default: return false;
  }
}

bool enough_defined(const segdata_t *rec, uint32_t start) {
  int64_t defined = 0;
  for (uint32_t p = start; p < rec->size; p++)
    if (rec->mask[p] && ++defined > min_defined)
      return true;
  for (const name_t &n : rec->refs.items)
    if (n.offset >= start)
      return true;
  return false;
}

int32_t write_pattern_line(segdata_t *rec) {
  uint32_t s;
  bool has_start = find_start(rec, &s);
  // The table's section gets its record whatever -n names: a table section
  // never defines the start function, and -n with -c would otherwise always
  // end with the table reported missing although the input holds it.
  if (ctype_loaded && holds_ctype(rec))
    return write_ctype_record(rec);
  if (!has_start)
    return 0;
  if (is_stub(rec->bytes, rec->size))
    return 0;
  if (strip_leading)
    s = skip_leading(rec, s);
  if (!fits_limits(rec, s))
    return 0;
  if (debug) {
    out_printf(pat_file, "%s %04X ", mod_name, unsigned(s));
    qflush(pat_file);
  }
  // With the '\r' of the line's end. The line is made where the pattern file
  // holds its bytes when it can be, else in line_buf.
  size_t room = line_room(rec, s) + 1;
  char *line = sys_stream_room(pat_file, room);
  if (line == nullptr && errno != 0)
    pattern_write_failed();
  bool in_place = line != nullptr;
  if (!in_place) {
    if (line_buf.size() < room)
      line_buf.resize(room);
    line = line_buf.data();
  }
  uint32_t p;
  char *out = put_leading(line, rec, s, &p);
  out = put_crc_part(out, rec, &p, rec->size - s);
  char *names = out;
  out = put_names(out, rec, s);
  // Only a name can hold a line feed, which the file gets as every other one.
  bool plain = memchr(names, '\n', size_t(out - names)) == nullptr;
  out = put_items(out, rec, p, rec->size);
  if (in_place && plain) {
    memcpy(out, "\r\n", 2);
    sys_stream_add(pat_file, size_t(out + 2 - line));
    return 1;
  }
  *out++ = '\n';
  size_t len = size_t(out - line);
  // The stream copies what it is given to where its room is: the line moves
  // out of the room first.
  if (in_place) {
    line_buf.assign(line, len);
    line = line_buf.data();
  }
  out_write(pat_file, line, len);
  return 1;
}

void write_patterns() {
  for (uint32_t i = 0; i < cur_hdr.nscns; i++) {
    if (segdata[i].size == 0)
      continue;
    total_count++;
    if (write_pattern_line(&segdata[i]) == 0)
      skipped_count++;
  }
}
