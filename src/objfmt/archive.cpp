// The ar archive walker: signature, 60-byte member headers, the long-name
// table, and the match of a member's name with the -m module name.
#include "objfmt/archive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "support/linput.h"
#include "support/promem.h"

namespace {

constexpr uint32_t ar_hdr_size = 60;
constexpr uint32_t ar_name_len = 16;
constexpr uint32_t ar_size_at = 48;
constexpr uint32_t ar_size_len = 10;
constexpr uint32_t ar_marker_at = 58;
constexpr uint32_t short_name_cap = 17;   // the 16-byte name field and its terminator
constexpr uint32_t long_name_cap = ar_name_cap;

struct long_names_t {
  char *text;    // none until the first "//" member with data
  uint32_t len;
};

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The archive's symbol indexes, by cleaned name: the linker members ("/"),
// the 64-bit symbol table of GNU ar ("/SYM64/") and the ARM64EC symbol index
// of ARM64X libraries ("/<ECSYMBOLS>/").
bool is_index_name(const char *name) {
  return name[0] == '\0' || strcmp(name, "/SYM64") == 0 || strcmp(name, "/<ECSYMBOLS>") == 0;
}

// The symbol indexes of BSD archives, named as BSD archives name members:
// without the "/" that ends a GNU or MSVC name.
bool is_bsd_index_name(const char *name) {
  static const char *const names[] = {
      "__.SYMDEF",            // 32-bit ranlib table
      "__.SYMDEF SORTED",     // the same, sorted by name
      "__.SYMDEF_64",         // 64-bit ranlib table
      "__.SYMDEF_64 SORTED",  // the same, sorted by name
  };
  // Nearly every member's name is refused at its first letter.
  if (name[0] != '_')
    return false;
  for (const char *n : names)
    if (strcmp(name, n) == 0)
      return true;
  return false;
}

// The 16-byte name field as BSD archives write a short name: the text and
// spaces, nothing after them.
void bsd_short_name(const uint8_t *field, char *dst) {
  uint32_t n = ar_name_len;
  while (n > 0 && field[n - 1] == ' ')
    --n;
  memcpy(dst, field, n);
  dst[n] = '\0';
}

// A BSD long name, "#1/" and the decimal length of the name text that
// follows the header; false for any other name field.
bool bsd_name_length(const uint8_t *field, uint32_t *len) {
  if (memcmp(field, "#1/", 3) != 0 || !is_digit(char(field[3])))
    return false;
  uint64_t value = 0;
  uint32_t i = 3;
  while (i < ar_name_len && is_digit(char(field[i])))
    value = value * 10 + uint64_t(field[i++] - '0');
  while (i < ar_name_len && field[i] == ' ')
    ++i;
  if (i != ar_name_len || value > UINT32_MAX)
    return false;
  *len = uint32_t(value);
  return true;
}

// The decimal size field; false when it is negative or does not fit 32 bits,
// so the walk can never seek backwards.
bool parse_ar_size(const uint8_t *field, uint32_t *size) {
  uint32_t i = 0;
  while (i < ar_size_len && is_blank(char(field[i])))
    ++i;
  bool negative = false;
  if (i < ar_size_len && (field[i] == '+' || field[i] == '-'))
    negative = field[i++] == '-';
  uint64_t value = 0;
  while (i < ar_size_len && is_digit(char(field[i])))
    value = value * 10 + (field[i++] - '0');
  if ((negative && value != 0) || value > UINT32_MAX)
    return false;
  *size = uint32_t(value);
  return true;
}

// "/" and decimal digits only; the offset saturates so that a huge one is
// simply beyond the table.
bool long_name_offset(const char *name, uint32_t *offset) {
  if (name[0] != '/')
    return false;
  uint64_t value = 0;
  for (const char *p = name + 1; *p; ++p) {
    if (!is_digit(*p))
      return false;
    value = std::min<uint64_t>(value * 10 + uint64_t(*p - '0'), UINT32_MAX);
  }
  *offset = uint32_t(value);
  return true;
}

// Loads the data of the first "//" member. Gives 0, or the walk result when
// the table cannot be held.
int32_t load_long_names(linput_t *li, uint32_t data, uint32_t size, uint32_t file_size,
                        long_names_t *names) {
  // A table the file cannot hold would be read short; end the walk as that
  // read would, before anything is allocated for it.
  if (size > file_size - data) {
    qlseek(li, 0, 2);
    return ar_short;
  }
  char *text = static_cast<char *>(qalloc(int32_t(size)));
  if (text == nullptr)
    return ar_nomem;
  if (qlread(li, text, size) != int32_t(size)) {
    qfree(text);
    return ar_short;
  }
  names->text = text;
  names->len = size;
  return 0;
}

// A member header, its name resolved and its data placed.
struct member_t {
  char name[long_name_cap];
  uint32_t data;   // start of the data in the archive, after a BSD name
  uint32_t size;   // of the data
  bool index;      // a symbol index, never passed on
};

// A BSD long name: its text is the first len bytes of the member, and the
// member's data follow it. Gives 0 or the walk result.
int32_t read_bsd_name(linput_t *li, uint32_t len, uint32_t file_size, member_t *m) {
  if (len > m->size)
    return ar_bad_name;
  if (len > file_size - m->data) {
    qlseek(li, 0, 2);
    return ar_short;
  }
  // A longer name is cut, as long names are; its data still start after it.
  uint32_t keep = std::min(len, long_name_cap - 1);
  if (qlread(li, m->name, keep) != int32_t(keep))
    return ar_short;
  m->name[keep] = '\0';  // the text ends at its first NUL, padding after it
  m->index = is_bsd_index_name(m->name);
  m->data += len;
  m->size -= len;
  return 0;
}

// Names the member whose header h (its name field cleaned to name) starts at
// pos: a symbol index, a BSD name or a name of the GNU and MSVC styles.
// Gives 0 or the walk result.
int32_t read_member(linput_t *li, const uint8_t *h, const char *name, uint32_t pos,
                    uint32_t file_size, const long_names_t *names, member_t *m) {
  m->data = pos + ar_hdr_size;
  uint32_t bsd_len = 0;
  if (bsd_name_length(h, &bsd_len))
    return read_bsd_name(li, bsd_len, file_size, m);
  bsd_short_name(h, m->name);
  m->index = is_bsd_index_name(m->name);
  if (m->index)
    return 0;
  m->index = is_index_name(name);
  get_ar_name(names->text, names->len, m->name, name, long_name_cap);
  return 0;
}

int32_t walk_members(linput_t *li, bool thin, ar_member_fn fn, void *user, long_names_t *names) {
  uint32_t file_size = uint32_t(qlsize(li));
  uint32_t pos = uint32_t(qlseek(li, 0, 1));
  for (;;) {
    // Every header starts at an even offset; the pad byte may hold anything.
    // A position past the end finds no byte, which also keeps pos from wrapping.
    if (pos > file_size)
      return ar_end;
    pos += pos & 1;
    qlseek(li, int32_t(pos), 0);
    uint8_t h[ar_hdr_size];
    int32_t got = qlread(li, h, ar_hdr_size);
    if (got <= 0)
      return ar_end;
    if (got < int32_t(ar_hdr_size))
      return ar_short;
    member_t m;
    m.size = 0;
    if (h[ar_marker_at] != '`' || h[ar_marker_at + 1] != '\n' || !parse_ar_size(h + ar_size_at, &m.size))
      return ar_bad_header;
    char name[short_name_cap];
    trim_ar_name(reinterpret_cast<const char *>(h), name, short_name_cap);
    uint32_t data = pos + ar_hdr_size;
    if (names->text == nullptr && strcmp(name, "/") == 0) {
      if (m.size != 0) {
        int32_t r = load_long_names(li, data, m.size, file_size, names);
        if (r != 0)
          return r;
      }
      pos = data + m.size;
      continue;
    }
    int32_t r = read_member(li, h, name, pos, file_size, names, &m);
    if (r != 0)
      return r;
    if (!m.index) {
      r = fn(user, m.data, h, m.size, m.name);
      if (r != 0)
        return r;
    }
    // The members of a thin archive are files of their own: only its
    // indexes and its long-name table are stored in it.
    if (thin && !m.index)
      m.size = 0;
    // A member running past the end (or past 4 GB) leaves no further header.
    uint64_t next = uint64_t(m.data) + m.size;
    if (next > file_size)
      return ar_end;
    pos = uint32_t(next);
  }
}

bool same_text_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

}  // namespace

namespace {

// The signature at offset, when exactly 8 bytes can be read there.
bool has_signature(linput_t *li, uint32_t offset, const char *const *signatures, size_t count) {
  char sig[ar_sig_size];
  if (uint32_t(qlseek(li, int32_t(offset), 0)) != offset)
    return false;
  if (qlread(li, sig, ar_sig_size) != int32_t(ar_sig_size))
    return false;
  for (size_t k = 0; k < count; ++k)
    if (memcmp(sig, signatures[k], ar_sig_size) == 0)
      return true;
  return false;
}

const char *const thin_signature = "!<thin>\n";  // ar rcT: members named, not stored

// The name copied to dst, n bytes, ended: trailing blanks go, and one '/'.
char *end_ar_name(char *dst, uint32_t n) {
  while (n > 0 && is_blank(dst[n - 1]))
    --n;
  // "name/" is how long-name-aware writers end a short name.
  if (n > 0 && dst[n - 1] == '/')
    --n;
  dst[n] = '\0';
  return dst;
}

}  // namespace

bool is_archive(linput_t *li, uint32_t offset) {
  static const char *const signatures[] = {"!<arch>\n", "!<bout>\n", "!<elf_>\n", thin_signature};
  return has_signature(li, offset, signatures, std::size(signatures));
}

bool is_thin_archive(linput_t *li, uint32_t offset) {
  return has_signature(li, offset, &thin_signature, 1);
}

int32_t enum_ar_members(linput_t *li, bool thin, ar_member_fn fn, void *user) {
  long_names_t names{nullptr, 0};
  int32_t r = walk_members(li, thin, fn, user, &names);
  qfree(names.text);
  return r;
}

char *trim_ar_name(const char *src, char *dst, uint32_t capacity) {
  if (capacity == 0)
    return dst;
  uint32_t n = 0;
  while (n + 1 < capacity && src[n] != '\0' && src[n] != '\n') {
    dst[n] = src[n];
    ++n;
  }
  return end_ar_name(dst, n);
}

char *get_ar_name(const char *table, uint32_t table_len, char *dst, const char *name,
                  uint32_t capacity) {
  uint32_t offset = 0;
  if (table != nullptr && long_name_offset(name, &offset) && offset < table_len) {
    // The copy stops at the end of the table as well. The table's bytes are
    // searched a block at a time: a long name costs the walk more than its header.
    if (capacity == 0)
      return dst;
    const char *text = table + offset;
    size_t most = std::min<size_t>(capacity - 1, table_len - offset);
    if (const void *feed = memchr(text, '\n', most))
      most = size_t(static_cast<const char *>(feed) - text);
    size_t n = strnlen(text, most);
    memcpy(dst, text, n);
    return end_ar_name(dst, uint32_t(n));
  }
  qstrncpy(dst, name, capacity);
  return dst;
}

bool match_module_name(const char *member, const char *pattern) {
  if (strpbrk(pattern, "/\\") != nullptr)
    return same_text_nocase(member, pattern);
  // Only the first occurrence counts: it must end the name and start it or
  // follow a directory separator.
  const char *hit = stristr(member, pattern);
  if (hit == nullptr || strlen(hit) != strlen(pattern))
    return false;
  return hit == member || hit[-1] == '/' || hit[-1] == '\\';
}
