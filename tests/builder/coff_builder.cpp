#include "builder/coff_builder.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace coff {

namespace {

// Appends numbers in one byte order, chosen once per object.
struct writer {
  bytes &out;
  bool big = false;

  void u8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { out += big ? be16(v) : le16(v); }
  void u32(uint32_t v) { out += big ? be32(v) : le32(v); }
  void raw(const bytes &b) { out += b; }
  // Exactly n bytes of b, NUL-padded or cut.
  void fixed(const std::string &b, size_t n) {
    out += b.substr(0, n);
    out.append(n - std::min(n, b.size()), '\0');
  }
  void zeros(size_t n) { out.append(n, '\0'); }
};

// The class id that marks the 56-byte header as a big object.
const unsigned char bigobj_class_id[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                           0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};

bool is_ti(uint16_t magic) { return magic == 0x00C1 || magic == 0x00C2; }
bool is_i960(uint16_t magic) { return magic == 0x0160 || magic == 0x0161; }

uint32_t header_size(const object &o) {
  switch (o.kind) {
    case layout::bigobj: return 56;
    case layout::wide: return 24;
    case layout::classic: break;
  }
  return is_ti(o.magic) ? 22 : 20;
}

bool swapped(const object &o) { return o.kind == layout::classic && o.big_endian; }

uint32_t aux_slots(const object &o) {
  uint32_t n = 0;
  for (const symbol &s : o.symbols) n += 1 + static_cast<uint32_t>(s.aux.size());
  return n;
}

// String-table offsets of the names that do not fit inline, in symbol order.
struct strings_t {
  std::vector<uint32_t> offset;  // per symbol; 0 when inline or forced
  bytes text;                    // the strings after the length word
};

bool long_name(const symbol &s) { return !s.strx && s.name.size() > 8; }

strings_t collect_strings(const object &o) {
  strings_t st;
  for (const symbol &s : o.symbols) {
    uint32_t off = 0;
    if (long_name(s)) {
      off = 4 + static_cast<uint32_t>(st.text.size());
      st.text += s.name;
      st.text.push_back('\0');
    }
    st.offset.push_back(off);
  }
  return st;
}

void write_header(writer &w, const object &o, const placed &p) {
  uint32_t nscns = o.nscns.value_or(static_cast<uint32_t>(o.sections.size()));
  uint32_t nsyms = o.nsyms.value_or(aux_slots(o));
  uint32_t symptr = o.symptr.value_or(p.symptr);
  if (o.kind == layout::bigobj) {
    w.u16(0);
    w.u16(0xFFFF);
    w.u16(o.bigobj_version);
    w.u16(o.magic);
    w.u32(o.timdat);
    for (unsigned char c : bigobj_class_id) w.u8(c);
    w.zeros(16);  // data size, flags, metadata size and offset
    w.u32(nscns);
    w.u32(symptr);
    w.u32(nsyms);
    return;
  }
  w.u16(o.magic);
  w.u16(static_cast<uint16_t>(nscns));
  w.u32(o.timdat);
  w.u32(symptr);
  if (o.kind == layout::wide) {
    w.u32(o.symptr_high.value_or(0));
  }
  w.u32(nsyms);
  w.u16(o.opthdr);
  w.u16(o.flags);
  if (o.kind == layout::classic && is_ti(o.magic)) w.u16(o.ti_target.value_or(0));
}

void write_section_header(writer &w, const object &o, size_t i, const placed &p) {
  const section &s = o.sections[i];
  w.fixed(s.name, 8);
  w.u32(s.paddr);
  w.u32(s.vaddr_field);
  w.u32(s.size.value_or(static_cast<uint32_t>(s.data.size())));
  w.u32(s.scnptr.value_or(s.data.empty() ? 0 : p.data_offset[i]));
  w.u32(s.relptr.value_or(s.relocs.empty() ? 0 : p.reloc_offset[i]));
  w.u32(0);  // line numbers
  w.u16(s.nreloc.value_or(static_cast<uint16_t>(s.relocs.size())));
  w.u16(s.nlnno);
  w.u32(s.flags);
  if (o.magic == 0x00C2) w.zeros(8);
}

void write_reloc(writer &w, uint16_t magic, const reloc &r) {
  w.u32(r.vaddr);
  w.u32(static_cast<uint32_t>(r.symndx));
  switch (reloc_entry_size(magic)) {
    case 14:
      w.u16(r.type);
      w.u32(r.offset);
      break;
    case 16:
      w.u32(r.offset);
      w.u16(r.type);
      w.u16(0);
      break;
    case 12:
      if (is_i960(magic)) {
        w.u16(r.type);
        w.u16(0);
      } else {
        w.u16(r.extra);
        w.u16(r.type);
      }
      break;
    default:
      w.u16(r.type);
      break;
  }
}

void write_symbol(writer &w, const object &o, const symbol &s, uint32_t str_off) {
  uint32_t entry = symbol_entry_size(o);
  size_t start = w.out.size();
  if (s.strx || long_name(s)) {
    w.u32(0);
    w.u32(s.strx.value_or(str_off));
  } else {
    w.fixed(s.name, 8);
  }
  w.u32(s.value);
  uint8_t numaux = s.numaux.value_or(static_cast<uint8_t>(s.aux.size()));
  if (entry == 20) {
    w.u32(static_cast<uint32_t>(s.scnum));
    w.u16(s.type);
  } else if (entry == 24) {
    w.u16(static_cast<uint16_t>(s.scnum));
    w.u16(0);  // flags
    w.u32(s.type);
  } else {
    w.u16(static_cast<uint16_t>(s.scnum));
    w.u16(s.type);
  }
  w.u8(s.sclass);
  w.u8(numaux);
  w.zeros(entry - (w.out.size() - start));
  for (const bytes &a : s.aux) w.fixed(a, entry);
}

}  // namespace

symbol sym(const char *name, int32_t scnum, uint8_t sclass) {
  symbol s;
  s.name = name;
  s.scnum = scnum;
  s.sclass = sclass;
  return s;
}

bytes le16(uint16_t v) { return bytes{static_cast<char>(v), static_cast<char>(v >> 8)}; }
bytes le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}
bytes be16(uint16_t v) { return bytes{static_cast<char>(v >> 8), static_cast<char>(v)}; }
bytes be32(uint32_t v) {
  return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v));
}

bytes hex(const char *text) {
  bytes out;
  int nibbles = 0;
  unsigned cur = 0;
  for (const char *p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isspace(c)) continue;
    if (!std::isxdigit(c)) throw std::invalid_argument(std::string("hex: bad digit in ") + text);
    cur = cur * 16 + static_cast<unsigned>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(cur));
      nibbles = 0;
      cur = 0;
    }
  }
  if (nibbles) throw std::invalid_argument(std::string("hex: odd number of digits in ") + text);
  return out;
}

uint32_t symbol_entry_size(const object &o) {
  if (is_i960(o.magic)) return 24;
  return o.kind == layout::bigobj ? 20 : 18;
}

uint32_t reloc_entry_size(uint16_t magic) {
  switch (magic) {
    case 0x0A00: return 14;
    case 0x0500: case 0x0550: case 0x8300: case 0x8301: case 0x8302: case 0x8500: return 16;
    case 0x00C1: case 0x00C2: case 0x0160: case 0x0161: return 12;
    default: return 10;
  }
}

uint32_t section_entry_size(uint16_t magic) { return magic == 0x00C2 ? 48 : 40; }

placed layout_of(const object &o) {
  placed p{};
  uint32_t pos = header_size(o);
  if (o.kind != layout::bigobj) pos += o.opthdr;
  p.scnhdr_offset = pos;
  pos += section_entry_size(o.magic) * static_cast<uint32_t>(o.sections.size());
  for (const section &s : o.sections) {
    p.data_offset.push_back(pos);
    pos += static_cast<uint32_t>(s.data.size());
    p.reloc_offset.push_back(pos);
    pos += reloc_entry_size(o.magic) * static_cast<uint32_t>(s.relocs.size());
  }
  p.symptr = o.symbols.empty() ? 0 : pos;
  p.strtab_offset = pos + symbol_entry_size(o) * aux_slots(o);
  return p;
}

bytes build(const object &o) {
  placed p = layout_of(o);
  strings_t st = collect_strings(o);
  bytes out;
  writer w{out, swapped(o)};
  write_header(w, o, p);
  if (o.kind != layout::bigobj) w.zeros(o.opthdr);
  for (size_t i = 0; i < o.sections.size(); ++i) write_section_header(w, o, i, p);
  for (const section &s : o.sections) {
    w.raw(s.data);
    // Intel 960 relocation entries are little-endian whatever the header's order.
    writer rw{out, swapped(o) && !is_i960(o.magic)};
    for (const reloc &r : s.relocs) write_reloc(rw, o.magic, r);
  }
  for (size_t i = 0; i < o.symbols.size(); ++i) write_symbol(w, o, o.symbols[i], st.offset[i]);
  if (o.strtab) {
    w.u32(o.strtab_len.value_or(4 + static_cast<uint32_t>(st.text.size())));
    w.raw(st.text);
  }
  w.raw(o.trailer);
  return out;
}

bytes build(const import_member &m) {
  bytes out;
  writer w{out};
  bytes names = m.symbol + '\0' + m.dll + '\0';
  w.u16(0);
  w.u16(0xFFFF);
  w.u16(m.version);
  w.u16(m.machine);
  w.u32(m.timdat);
  w.u32(m.data_size.value_or(static_cast<uint32_t>(names.size())));
  w.u16(0);       // ordinal or hint
  w.u16(1 << 2);  // code, imported by its name
  w.raw(names);
  return out;
}

namespace {

// A space-padded text field of exactly n bytes.
std::string field(const std::string &s, size_t n) {
  std::string f = s.substr(0, n);
  f.append(n - f.size(), ' ');
  return f;
}

}  // namespace

bytes build(const archive &a) {
  bytes out = a.signature;
  for (const member &m : a.members) {
    out += field(m.name, 16);
    out += field("0", 12);   // date
    out += field("0", 6);    // owner
    out += field("0", 6);    // group
    out += field("644", 8);  // mode
    out += field(m.size_field.value_or(std::to_string(m.data.size())), 10);
    out += field(m.end_marker, 2);
    out += m.data;
    if (m.data.size() % 2) out.push_back(m.pad);
  }
  out += a.trailer;
  return out;
}

const bytes room_for_one_more_header(40, '\0');

object function_object(const bytes &code, const std::string &name) {
  object o;
  section s;
  s.data = code;
  o.sections.push_back(s);
  symbol fn;
  fn.name = name;
  o.symbols.push_back(fn);
  o.trailer = room_for_one_more_header;
  return o;
}

archive gnu_library(const std::vector<std::pair<std::string, bytes>> &modules) {
  archive a;
  a.members.push_back({"/", bytes(4, '\0'), std::nullopt, "`\n"});  // an index of 0 symbols
  bytes long_names;
  std::vector<member> mods;
  for (const auto &[name, data] : modules) {
    std::string stored;
    if (name.size() > 15) {
      stored = "/" + std::to_string(long_names.size());
      long_names += name + "/\n";
    } else {
      stored = name + "/";
    }
    mods.push_back({stored, data, std::nullopt, "`\n"});
  }
  if (!long_names.empty()) a.members.push_back({"//", long_names, std::nullopt, "`\n"});
  a.members.insert(a.members.end(), mods.begin(), mods.end());
  return a;
}

}  // namespace coff
