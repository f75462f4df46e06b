// Turns the records of elf_builder.h into the bytes of ELF objects.
#include "builder/elf_builder.h"

namespace elf {

namespace {

void put(bytes &out, uint64_t v, int n, bool big) {
  for (int i = 0; i < n; i++) {
    int shift = big ? 8 * (n - 1 - i) : 8 * i;
    out += char((v >> shift) & 0xFF);
  }
}

struct writer {
  const object &o;
  bytes out;
  void n16(uint64_t v) { put(out, v, 2, o.big); }
  void n32(uint64_t v) { put(out, v, 4, o.big); }
  void n64(uint64_t v) { put(out, v, 8, o.big); }
  void word(uint64_t v) { o.is64 ? n64(v) : n32(v); }
};

uint32_t rel_size(const object &o, bool with_addend) {
  return o.is64 ? (with_addend ? 24 : 16) : (with_addend ? 12 : 8);
}

}  // namespace

uint32_t symtab_index(const object &o) { return uint32_t(o.sections.size()) + 1; }

bytes relocs(const object &o, const std::vector<reloc> &r, bool with_addend) {
  writer w{o, {}};
  for (const reloc &e : r) {
    w.word(e.offset);
    if (o.is64)
      w.n64(uint64_t(e.sym) << 32 | e.type);
    else
      w.n32(uint64_t(e.sym) << 8 | (e.type & 0xFF));
    if (with_addend)
      w.word(uint64_t(e.addend));
  }
  return w.out;
}

section reloc_section(const object &o, uint32_t target, const std::vector<reloc> &r,
                      bool with_addend) {
  section s;
  s.name = with_addend ? ".rela.text" : ".rel.text";
  s.type = with_addend ? rela : rel;
  s.flags = 0;
  s.info = target;
  s.data = relocs(o, r, with_addend);
  return s;
}

bytes build(const object &o) {
  writer w{o, {}};
  uint32_t ehsize = o.is64 ? 64 : 52;
  uint32_t shentsize = o.is64 ? 64 : 40;
  // Section names and symbol names.
  bytes shstr(1, '\0'), str(1, '\0');
  std::vector<uint32_t> name_at;
  auto add_name = [](bytes &table, const std::string &name) {
    uint32_t at = uint32_t(table.size());
    table += name;
    table += '\0';
    return at;
  };
  for (const section &s : o.sections)
    name_at.push_back(add_name(shstr, s.name));
  uint32_t symtab_name = add_name(shstr, ".symtab");
  uint32_t strtab_name = add_name(shstr, ".strtab");
  uint32_t shstrtab_name = add_name(shstr, ".shstrtab");
  writer syms{o, {}};
  syms.out.append(o.is64 ? 24 : 16, '\0');
  uint32_t locals = 1;
  for (const symbol &s : o.symbols) {
    uint32_t at = s.name.empty() ? 0 : add_name(str, s.name);
    if (s.name_offset) at = *s.name_offset;
    if (s.bind == local) locals++;
    uint8_t info = uint8_t(s.bind << 4 | (s.type & 15));
    if (o.is64) {
      syms.n32(at); syms.out += char(info); syms.out += '\0'; syms.n16(s.shndx);
      syms.n64(s.value); syms.n64(0);
    } else {
      syms.n32(at); syms.n32(s.value); syms.n32(0);
      syms.out += char(info); syms.out += '\0'; syms.n16(s.shndx);
    }
  }
  if (!o.strtab_nul) str.pop_back();
  // Data placement.
  std::vector<uint64_t> at;
  uint64_t pos = ehsize;
  for (const section &s : o.sections) {
    at.push_back(pos);
    pos += s.data.size();
  }
  uint64_t symtab_at = pos;
  pos += o.with_symtab ? syms.out.size() : 0;
  uint64_t strtab_at = pos;
  pos += o.with_symtab ? str.size() : 0;
  uint64_t shstrtab_at = pos;
  pos += shstr.size();
  uint64_t shoff = pos;
  uint32_t count = uint32_t(o.sections.size()) + 4;
  // File header.
  w.out += "\x7F" "ELF";
  w.out += char(o.ident_class.value_or(o.is64 ? 2 : 1));
  w.out += char(o.ident_data.value_or(o.big ? 2 : 1));
  w.out += char(o.ident_version.value_or(1));
  w.out.append(9, '\0');
  w.n16(o.type); w.n16(o.machine); w.n32(1);
  w.word(0); w.word(0); w.word(o.shoff.value_or(shoff));
  w.n32(0); w.n16(ehsize); w.n16(0); w.n16(0);
  w.n16(o.shentsize.value_or(shentsize));
  w.n16(o.shnum.value_or(count));
  w.n16(o.shstrndx.value_or(count - 1));
  for (const section &s : o.sections) w.out += s.data;
  if (o.with_symtab) w.out += syms.out + str;
  w.out += shstr;
  auto header = [&](uint32_t name, uint32_t type, uint64_t flags, uint64_t off, uint64_t size,
                    uint32_t link, uint32_t info, uint64_t entsize) {
    w.n32(name); w.n32(type); w.word(flags); w.word(0); w.word(off); w.word(size);
    w.n32(link); w.n32(info); w.word(1); w.word(entsize);
  };
  header(0, 0, 0, 0, o.null_size, uint32_t(o.null_link), 0, 0);
  for (size_t k = 0; k < o.sections.size(); k++) {
    const section &s = o.sections[k];
    bool r = s.type == rel || s.type == rela;
    header(name_at[k], s.type, s.flags, s.offset.value_or(at[k]), s.size.value_or(s.data.size()),
           s.link.value_or(r ? symtab_index(o) : 0), s.info,
           s.entsize.value_or(r ? rel_size(o, s.type == rela) : 0));
  }
  uint32_t n = uint32_t(o.sections.size());
  header(symtab_name, o.with_symtab ? uint32_t(symtab) : 0u, 0, symtab_at,
         o.symtab_size.value_or(o.with_symtab ? syms.out.size() : 0),
         o.symtab_link.value_or(n + 2), locals, o.symtab_entsize.value_or(o.is64 ? 24 : 16));
  header(strtab_name, strtab, 0, strtab_at, o.with_symtab ? str.size() : 0, 0, 0, 0);
  header(shstrtab_name, strtab, 0, shstrtab_at, shstr.size(), 0, 0, 0);
  return w.out;
}

}  // namespace elf
