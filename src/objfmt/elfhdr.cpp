// ELF recognition: the identification bytes and file header of a module, and
// the linker-script texts that some systems install in place of a library.
#include "objfmt/elfhdr.h"

#include <cstring>
#include <string>

#include "support/linput.h"

namespace {

// Classifies a file by its leading bytes, and separately parses small text files as linker
// scripts. probe_elf seeks to the module, reads at most one 64-bit header, checks the
// identification bytes, and lets fill_header turn the raw record into elfhdr_t before kind_of maps
// its type. read_linker_script loads the whole file and runs a small recursive parser, in which
// one script_t carries the cursor and the names found so far. Both move the input's file position
// and do not restore it.
constexpr uint8_t elf_magic[4] = {0x7F, 'E', 'L', 'F'};
enum : uint8_t { class32 = 1, class64 = 2, data_le = 1, data_be = 2, ev_current = 1 };

// The size of the shoff array picks the read width, so one body serves both layouts; a 32-bit
// offset is zero-extended.
template <class raw_t>
void fill_header(const uint8_t *b, bool is64, bool big, elfhdr_t *hdr) {
  auto r = reinterpret_cast<const raw_t *>(b);
  hdr->is64 = is64;
  hdr->big = big;
  hdr->type = get16(r->type, big);
  hdr->machine = get16(r->machine, big);
  hdr->flags = get32(r->flags, big);
  hdr->shoff = sizeof r->shoff == 8 ? get64(r->shoff, big) : get32(r->shoff, big);
  hdr->shentsize = get16(r->shentsize, big);
  hdr->shnum = get16(r->shnum, big);
  hdr->shstrndx = get16(r->shstrndx, big);
}

elf_kind kind_of(uint16_t type) {
  switch (type) {
  case et_rel: return elf_kind::relocatable;
  case et_exec: return elf_kind::executable;
  case et_dyn: return elf_kind::shared;
  case et_core: return elf_kind::core;
  default: return elf_kind::other_type;
  }
}

// The longest text taken for a linker script; real ones are a few lines.
constexpr uint32_t script_most = 64 << 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ends_word(char c) { return is_space(c) || c == '(' || c == ')' || c == ','; }

// The cursor p only moves forward and never passes end. It points into text owned by the caller,
// which must outlive this record.
struct script_t {
  const char *p;
  const char *end;
  std::string names;
};

// Blanks and /* */ comments; false inside a comment that does not end.
bool skip_space(script_t &s) {
  for (;;) {
    while (s.p < s.end && is_space(*s.p))
      ++s.p;
    // A lone '/' is left in place, since it may begin a path.
    if (s.end - s.p < 2 || s.p[0] != '/' || s.p[1] != '*')
      return true;
    const char *close = nullptr;
    for (const char *q = s.p + 2; q + 1 < s.end; ++q)
      if (q[0] == '*' && q[1] == '/') {
        close = q;
        break;
      }
    if (close == nullptr)
      return false;
    s.p = close + 2;
  }
}

std::string word(script_t &s) {
  const char *from = s.p;
  while (s.p < s.end && !ends_word(*s.p) && !(s.p[0] == '/' && s.p + 1 < s.end && s.p[1] == '*'))
    ++s.p;
  return std::string(from, size_t(s.p - from));
}

// Blanks and comments before c stay consumed even when c is not found.
bool take(script_t &s, char c) {
  if (!skip_space(s) || s.p == s.end || *s.p != c)
    return false;
  ++s.p;
  return true;
}

// "/lib64/libc.so.6" is added as "libc.so.6"; a name without a slash, such as "-lc", is added
// whole.
void add_file(script_t &s, const std::string &file) {
  size_t slash = file.rfind('/');
  if (!s.names.empty())
    s.names += ' ';
  s.names += slash == std::string::npos ? file : file.substr(slash + 1);
}

// The files of GROUP ( ... ) or INPUT ( ... ), after the opening parenthesis;
// AS_NEEDED ( ... ) lists files too.
bool file_list(script_t &s, bool nested) {
  for (;;) {
    if (!skip_space(s) || s.p == s.end)
      return false;
    if (*s.p == ')') {
      ++s.p;
      return true;
    }
    if (*s.p == ',') {
      ++s.p;
      continue;
    }
    std::string w = word(s);
    // Only '(' can give an empty word here; refusing it also keeps the loop from standing still.
    if (w.empty())
      return false;
    // Inside a nested list AS_NEEDED counts as a plain name, and its '(' then fails the parse, so
    // recursion stops at one level.
    if (w == "AS_NEEDED" && !nested) {
      if (!take(s, '(') || !file_list(s, true))
        return false;
      continue;
    }
    add_file(s, w);
  }
}

// The arguments of a command whose files are not wanted.
bool skip_arguments(script_t &s) {
  while (s.p < s.end && *s.p != ')' && *s.p != '(')
    ++s.p;
  // A nested '(' or the end of the text fails; only ')' is accepted and stepped over.
  return s.p < s.end && *s.p++ == ')';
}

// The commands of the scripts that stand in for libraries.
bool script_commands(script_t &s) {
  static const char *const other[] = {"OUTPUT_FORMAT", "OUTPUT_ARCH", "SEARCH_DIR", "TARGET"};
  bool lists = false;
  for (;;) {
    if (!skip_space(s))
      return false;
    // A script that ends without any GROUP or INPUT is refused.
    if (s.p == s.end)
      return lists;
    std::string w = word(s);
    if (!take(s, '('))
      return false;
    if (w == "GROUP" || w == "INPUT") {
      if (!file_list(s, false))
        return false;
      lists = true;
      continue;
    }
    bool known = false;
    for (const char *o : other)
      known = known || w == o;
    if (!known || !skip_arguments(s))
      return false;
  }
}

}  // namespace

elf_kind probe_elf(linput_t *li, uint32_t offset, elfhdr_t *hdr) {
  uint8_t b[sizeof(elf64_ehdr_raw_t)];
  if (uint32_t(qlseek(li, int32_t(offset), 0)) != offset)
    return elf_kind::none;
  int32_t got = qlread(li, b, sizeof b);
  if (got < int32_t(sizeof elf_magic) || memcmp(b, elf_magic, sizeof elf_magic) != 0)
    return elf_kind::none;
  // A missing byte counts as 0, which is no valid class or byte order, so a file cut after the
  // magic is bad rather than none.
  uint8_t cls = got > 4 ? b[4] : 0;
  uint8_t data = got > 5 ? b[5] : 0;
  bool is64 = cls == class64;
  uint32_t size = is64 ? sizeof(elf64_ehdr_raw_t) : sizeof(elf32_ehdr_raw_t);
  if ((cls != class32 && !is64) || (data != data_le && data != data_be) || b[6] != ev_current ||
      got < int32_t(size))
    return elf_kind::bad;
  bool big = data == data_be;
  if (is64)
    fill_header<elf64_ehdr_raw_t>(b, true, big, hdr);
  else
    fill_header<elf32_ehdr_raw_t>(b, false, big, hdr);
  // The header is already filled here, whatever its type turns out to be.
  return kind_of(hdr->type);
}

const char *elf_kind_text(elf_kind k) {
  switch (k) {
  case elf_kind::executable: return "executable";
  case elf_kind::shared: return "shared object";
  case elf_kind::core: return "core file";
  default: return "file of no known type";
  }
}

uint32_t elf_shdr_size(bool is64) {
  return is64 ? sizeof(elf64_shdr_raw_t) : sizeof(elf32_shdr_raw_t);
}

uint32_t elf_sym_size(bool is64) { return is64 ? sizeof(elf64_sym_raw_t) : sizeof(elf32_sym_raw_t); }

uint32_t elf_rel_size(bool is64, bool rela) {
  if (is64)
    return rela ? sizeof(elf64_rela_raw_t) : sizeof(elf64_rel_raw_t);
  return rela ? sizeof(elf32_rela_raw_t) : sizeof(elf32_rel_raw_t);
}

bool read_linker_script(linput_t *li, char *names, uint32_t capacity) {
  uint32_t size = uint32_t(qlsize(li));
  if (size == 0 || size > script_most || capacity == 0 || qlseek(li, 0, 0) != 0)
    return false;
  std::string text(size, '\0');
  if (qlread(li, text.data(), size) != int32_t(size))
    return false;
  // Text only: a NUL or another control character is no script.
  for (char c : text)
    if ((unsigned char)c < 0x20 && !is_space(c))
      return false;
  script_t s{text.data(), text.data() + size, {}};
  if (!script_commands(s))
    return false;
  // A list too long for the message ends in "...".
  if (s.names.size() >= capacity)
    s.names = s.names.substr(0, capacity > 4 ? capacity - 4 : 0) + (capacity > 4 ? "..." : "");
  // With capacity 8, "libc.so.6" becomes "libc...", 7 characters and the NUL; a capacity of 4 or
  // less leaves an empty string when the list does not fit.
  memcpy(names, s.names.data(), s.names.size());
  names[s.names.size()] = '\0';
  return true;
}
