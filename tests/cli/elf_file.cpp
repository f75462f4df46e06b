/*
 * Decodes object files and archives held entirely in memory into plain structs. read hands the
 * bytes to read_file, whose passes build on each other: section headers, then contents and names,
 * then symbols, then relocations attached to the sections they patch. A bounds failure in any pass
 * is thrown and ends up as text in file::error, with whatever was filled before it left in place.
 * read_archive only splits an archive; each member's bytes go through read separately.
 */
#include "cli/elf_file.h"

#include <cstdlib>
#include <stdexcept>

namespace elf_file {

namespace {

constexpr uint32_t sht_symtab = 2, sht_rela = 4, sht_nobits = 8, sht_rel = 9, sht_symtab_shndx = 18;
constexpr uint64_t shf_alloc = 2, shf_execinstr = 4;
constexpr unsigned em_mips = 8;

// Keeps a reference to the string, which must outlive the cursor.
struct cursor {
  const std::string &b;
  bool big;

  uint64_t get(uint64_t off, unsigned n) const {
    // Comparing off first keeps the subtraction from wrapping, so a huge offset throws instead of
    // passing the check.
    if (off > b.size() || n > b.size() - off) throw std::runtime_error("read past the end at " + std::to_string(off));
    uint64_t v = 0;
    // Byte i of the sum is the i-th least significant: bytes 12 34 give 0x1234 when big, 0x3412
    // otherwise.
    for (unsigned i = 0; i < n; i++) v |= uint64_t(uint8_t(b[off + (big ? n - 1 - i : i)])) << (8 * i);
    return v;
  }
  std::string range(uint64_t off, uint64_t size) const {
    if (off > b.size() || size > b.size() - off) throw std::runtime_error("range past the end");
    return b.substr(off, size);
  }
};

std::string c_string(const std::string &table, uint64_t off) {
  if (off >= table.size()) return "";
  return std::string(table.c_str() + off);
}

void read_file(const std::string &bytes, file &f) {
  // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
  if (bytes.size() < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0) throw std::runtime_error("not ELF");
  f.is64 = bytes[4] == 2;
  f.big_endian = bytes[5] == 2;
  cursor c{bytes, f.big_endian};
  f.type = unsigned(c.get(16, 2));
  f.machine = unsigned(c.get(18, 2));
  uint64_t shoff = f.is64 ? c.get(40, 8) : c.get(32, 4);
  unsigned at = f.is64 ? 58 : 46;
  uint64_t shentsize = c.get(at, 2), shnum = c.get(at + 2, 2), shstrndx = c.get(at + 4, 2);
  uint64_t w = f.is64 ? 8 : 4;
  // Fills s from header i and returns its name offset, since the string table is not loaded yet.
  // The w-sized fields shift the later ones: link lies at 24 in 32-bit files and at 40 in 64-bit
  // ones.
  auto header = [&](uint64_t i, section &s) {
    uint64_t h = shoff + i * shentsize;
    s.index = unsigned(i);
    s.type = uint32_t(c.get(h + 4, 4));
    s.flags = c.get(h + 8, unsigned(w));
    s.addr = c.get(h + 8 + w, unsigned(w));
    s.offset = c.get(h + 8 + 2 * w, unsigned(w));
    s.size = c.get(h + 8 + 3 * w, unsigned(w));
    s.link = uint32_t(c.get(h + 8 + 4 * w, 4));
    s.info = uint32_t(c.get(h + 12 + 4 * w, 4));
    return c.get(h, 4);
  };
  // Without a section table the file counts as read, with no sections and no error.
  if (shoff == 0) return;
  section first;
  header(0, first);
  if (shnum == 0) shnum = first.size;          // the count's escape
  if (shstrndx == 0xFFFF) shstrndx = first.link;
  std::vector<uint64_t> names(shnum);
  f.sections.resize(shnum);
  for (uint64_t i = 0; i < shnum; i++) names[i] = header(i, f.sections[i]);
  // A nobits section has a size but occupies no file bytes, so its range must not be read.
  for (section &s : f.sections)
    if (s.type != sht_nobits) s.bytes = c.range(s.offset, s.size);
  std::string strings = shstrndx < shnum ? f.sections[shstrndx].bytes : "";
  for (uint64_t i = 0; i < shnum; i++) f.sections[i].name = c_string(strings, names[i]);

  std::string xindex;
  for (const section &s : f.sections)
    if (s.type == sht_symtab_shndx) xindex = s.bytes;
  for (const section &s : f.sections) {
    if (s.type != sht_symtab) continue;
    std::string names_of = s.link < shnum ? f.sections[s.link].bytes : "";
    cursor t{s.bytes, f.big_endian};
    uint64_t entry = f.is64 ? 24 : 16;
    // A trailing partial entry is ignored.
    for (uint64_t k = 0; k + entry <= s.bytes.size(); k += entry) {
      symbol y;
      y.name = c_string(names_of, t.get(k, 4));
      unsigned info = unsigned(t.get(k + (f.is64 ? 4 : 12), 1));
      y.bind = info >> 4;
      y.type = info & 15;
      y.shndx = unsigned(t.get(k + (f.is64 ? 6 : 14), 2));
      y.value = f.is64 ? t.get(k + 8, 8) : t.get(k + 4, 4);
      // The extended table has one 4-byte word per symbol: in a 64-bit file k = 48 is symbol 2, at
      // byte 8. If there is no such table, get throws.
      if (y.shndx == 0xFFFF) y.shndx = unsigned(cursor{xindex, f.big_endian}.get(k / entry * 4, 4));
      f.symbols.push_back(y);
    }
  }
  for (const section &s : f.sections) {
    // info is the index of the section being patched; 0 names none.
    if ((s.type != sht_rel && s.type != sht_rela) || s.info >= shnum || s.info == 0) continue;
    cursor t{s.bytes, f.big_endian};
    uint64_t entry = (s.type == sht_rela ? 3 : 2) * w;
    for (uint64_t k = 0; k + entry <= s.bytes.size(); k += entry) {
      reloc r;
      r.offset = t.get(k, unsigned(w));
      if (f.is64 && f.machine == em_mips) {
        // n64: a 32-bit symbol index, then the bytes r_ssym, r_type3,
        // r_type2 and r_type, whatever the byte order.
        r.symbol = uint32_t(t.get(k + 8, 4));
        r.type3 = unsigned(t.get(k + 13, 1));
        r.type2 = unsigned(t.get(k + 14, 1));
        r.type = unsigned(t.get(k + 15, 1));
        f.sections[s.info].relocs.push_back(r);
        continue;
      }
      uint64_t info = t.get(k + w, unsigned(w));
      // Symbol 5 with type 2 is 0x500000002 in a 64-bit file and 0x502 in a 32-bit one.
      r.type = unsigned(f.is64 ? info & 0xFFFFFFFF : info & 0xFF);
      r.symbol = uint32_t(f.is64 ? info >> 32 : info >> 8);
      f.sections[s.info].relocs.push_back(r);
    }
  }
}

}  // namespace

// The pointers refer into sections and last only as long as that vector is neither changed nor
// destroyed.
std::vector<const section *> file::code_sections() const {
  std::vector<const section *> out;
  for (const section &s : sections)
    if (s.type == 1 && (s.flags & (shf_alloc | shf_execinstr)) == (shf_alloc | shf_execinstr) && s.size > 0)
      out.push_back(&s);
  return out;
}

// The size test comes before the subtraction so that it cannot wrap. For a section at 0x1000 of
// size 0x100, 0x10 bytes at 0x10F0 fit, while 0x11 do not.
std::string file::at(uint64_t addr, uint64_t size) const {
  for (const section &s : sections)
    if ((s.flags & shf_alloc) && s.type != sht_nobits && addr >= s.addr && size <= s.size &&
        addr - s.addr <= s.size - size)
      return s.bytes.substr(addr - s.addr, size);
  return "";
}

file read(const std::string &bytes) {
  file f;
  try {
    read_file(bytes, f);
  } catch (const std::exception &e) {
    f.error = e.what();
  }
  return f;
}

// error is written only on failure, so pass it in empty; members found before a broken one are
// still returned.
std::vector<member> read_archive(const std::string &bytes, std::string &error) {
  std::vector<member> out;
  if (bytes.compare(0, 8, "!<arch>\n") != 0) {
    error = "not an archive";
    return out;
  }
  std::string long_names;
  for (size_t at = 8; at + 60 <= bytes.size();) {
    std::string name = bytes.substr(at, 16);
    size_t size = std::strtoul(bytes.substr(at + 48, 10).c_str(), nullptr, 10);
    if (size > bytes.size() - at - 60) {
      error = "member past the end";
      return out;
    }
    std::string data = bytes.substr(at + 60, size);
    // Members start at even offsets: one of 5 bytes at 8 puts the next at 74.
    at += 60 + size + (size & 1);
    name.erase(name.find_last_not_of(' ') + 1);
    // Both special names must be handled before the long-name case below, which would take /SYM64/
    // for an offset.
    if (name == "/" || name == "/SYM64/") continue;
    if (name == "//") {
      long_names = data;
      continue;
    }
    // "/18" means the name at byte 18 of the table, up to the newline; the table must come before
    // the members that use it.
    if (name.size() > 1 && name[0] == '/') {
      size_t off = std::strtoul(name.c_str() + 1, nullptr, 10);
      name = off < long_names.size() ? long_names.substr(off, long_names.find('\n', off) - off) : "";
    }
    if (!name.empty() && name.back() == '/') name.pop_back();
    out.push_back({name, data});
  }
  return out;
}

}  // namespace elf_file
