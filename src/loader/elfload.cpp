// ELF modules from the file header to their loaded sections: what the
// module is, its section table (with the escapes of large objects), its
// symbol and string tables, its public names, and the loaded sections with
// their relocations applied.
#include "loader/elfload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/elfmask.h"
#include "loader/module.h"
#include "loader/names.h"
#include "loader/storage.h"
#include "objfmt/elfmach.h"
#include "objfmt/modhdr.h"
#include "objfmt/modkind.h"
#include "support/errors.h"
#include "support/linput.h"
#include "support/promem.h"

// Set by begin_module for every module; the rest by begin_elf_module and
// load_elf_module, and reset by release_elf_module.
bool mod_is_elf;
elfhdr_t cur_elf;
const elf_machine_t *elf_mach;
elfscn_t *elf_scns;
elfsym_t *elf_syms;
uint32_t elf_nsyms;
uint32_t elf_symtab_index;

namespace {

// The resolved section index of an absolute or common symbol: no section.
constexpr uint32_t no_section = UINT32_MAX;

// The symbols' string table, with a NUL after its last byte.
const char *elf_strtab;
uint32_t elf_strtab_len;
// The section-name table's index, after its escape.
uint32_t elf_shstrndx;
// Noted as the section table is decoded: the first symbol table's index (0:
// none), and whether any section holds extended section indexes.
uint32_t elf_first_symtab;
bool elf_has_index_tables;

// A module that is not read: false when -s skips it, counted for the note
// at the input's end as of its kind; without -s the report ends the run.
bool skipped_with_report(const char *why, modkind_t kind) {
  if (!skip_noncoff)
    fatal("%s", why);
  if (verbose)
    warn("%s, skipping", why);
  note_skipped(kind);
  ++skipped_count;
  ++total_count;
  return false;
}

// Positions the input at offset off of the module, with count bytes there.
// An offset past 4 GB is past the end of every input.
void seek_module(uint64_t off, uint64_t count) {
  uint64_t capped = off > UINT32_MAX ? uint64_t(UINT32_MAX) + 1 : off;
  seek_available(cur_input, uint64_t(mod_start) + capped, count);
}

// count bytes at the current position: in place when the input's window
// holds them, else read into the module's storage.
const uint8_t *table_bytes(uint64_t count, const char *label) {
  if (const void *view = qlview(cur_input, uint32_t(count)))
    return static_cast<const uint8_t *>(view);
  auto *copy = static_cast<uint8_t *>(module_alloc(size_t(count) + 1));
  if (copy == nullptr)
    nomem("%s", label);
  read_exact(cur_input, copy, uint32_t(count));
  return copy;
}

elfscn_t decode_one_shdr(const elfhdr_t &h, const uint8_t *p) {
  if (h.is64)
    return h.big ? decode_shdr<true, true>(p) : decode_shdr<true, false>(p);
  return h.big ? decode_shdr<false, true>(p) : decode_shdr<false, false>(p);
}

// Decodes n section headers, each with its record made ready.
template <bool is64, bool big> void decode_shdrs(const uint8_t *raw, uint32_t n) {
  constexpr uint32_t entry = is64 ? sizeof(elf64_shdr_raw_t) : sizeof(elf32_shdr_raw_t);
  for (uint32_t k = 0; k < n; k++) {
    const elfscn_t &s = elf_scns[k] = decode_shdr<is64, big>(raw + uint64_t(entry) * k);
    new (&segdata[k]) segdata_t;
    if (s.type == sht_symtab && elf_first_symtab == 0 && k != 0)
      elf_first_symtab = k;
    elf_has_index_tables |= s.type == sht_symtab_shndx;
  }
}

void decode_section_table(const elfhdr_t &h, const uint8_t *raw, uint32_t n) {
  if (h.is64)
    return h.big ? decode_shdrs<true, true>(raw, n) : decode_shdrs<true, false>(raw, n);
  return h.big ? decode_shdrs<false, true>(raw, n) : decode_shdrs<false, false>(raw, n);
}

// Decodes n symbols, each section index resolved at once where it needs no
// table: one of the module's sections, or a reserved index (no section).
// False when an index is left for resolve_section: one to look up in the
// extended index table, or one past the module's sections, which it reports.
template <bool is64, bool big>
bool decode_syms(const uint8_t *raw, elfsym_t *out, uint32_t n, uint32_t nscns) {
  constexpr uint32_t entry = is64 ? sizeof(elf64_sym_raw_t) : sizeof(elf32_sym_raw_t);
  bool resolved = true;
  for (uint32_t k = 0; k < n; k++) {
    elfsym_t sym = decode_sym<is64, big>(raw + uint64_t(entry) * k);
    if (sym.shndx >= shn_loreserve && sym.shndx != shn_xindex)
      sym.shndx = no_section;
    else if (sym.shndx == shn_xindex || sym.shndx >= nscns)
      resolved = false;
    out[k] = sym;
  }
  return resolved;
}

bool decode_symbols(const elfhdr_t &h, const uint8_t *raw, elfsym_t *out, uint32_t n) {
  uint32_t nscns = cur_hdr.nscns;
  if (h.is64)
    return h.big ? decode_syms<true, true>(raw, out, n, nscns)
                 : decode_syms<true, false>(raw, out, n, nscns);
  return h.big ? decode_syms<false, true>(raw, out, n, nscns)
               : decode_syms<false, false>(raw, out, n, nscns);
}

// The section table. Section 0 holds the real count when the header's is 0
// and the section-name table's index when the header's is shn_xindex.
void read_section_table() {
  const elfhdr_t &h = cur_elf;
  uint32_t entry = elf_shdr_size(h.is64);
  cur_hdr = modhdr_t{};
  elf_first_symtab = 0;
  elf_has_index_tables = false;
  if (h.shoff == 0 || (h.shnum == 0 && h.shentsize == 0))
    return;
  if (h.shentsize != entry)
    fatal("bad ELF section header size %u", unsigned(h.shentsize));
  uint8_t first[sizeof(elf64_shdr_raw_t)];
  seek_module(h.shoff, entry);
  read_exact(cur_input, first, entry);
  elfscn_t s0 = decode_one_shdr(h, first);
  uint64_t n = h.shnum != 0 ? h.shnum : s0.size;
  elf_shstrndx = h.shstrndx == shn_xindex ? s0.link : h.shstrndx;
  if (n == 0)
    return;
  // A count the file cannot hold is reported where its table would end.
  uint64_t bytes = n <= UINT32_MAX ? n * entry : uint64_t(UINT32_MAX) * entry;
  seek_module(h.shoff, bytes);
  claim_bytes(bytes);
  const uint8_t *raw = table_bytes(bytes, "scnhdrs");
  elf_scns = static_cast<elfscn_t *>(module_alloc(size_t(n) * sizeof(elfscn_t)));
  segdata = static_cast<segdata_t *>(module_alloc(size_t(n) * sizeof(segdata_t)));
  if (elf_scns == nullptr || segdata == nullptr)
    nomem("scnhdrs");
  decode_section_table(h, raw, uint32_t(n));
  cur_hdr.nscns = uint32_t(n);
}

bool is_code(const elfscn_t &s) {
  return s.type == sht_progbits && (s.flags & (shf_alloc | shf_execinstr)) == (shf_alloc | shf_execinstr) &&
         s.size != 0;
}

// The string table that the symbol table links to, ended by a NUL.
void read_string_table(uint32_t symtab_scn) {
  uint32_t k = elf_scns[symtab_scn].link;
  if (k == 0 || k >= cur_hdr.nscns || elf_scns[k].type != sht_strtab)
    fatal("symbol table section %lu links to section %lu, not to a string table",
          (unsigned long)symtab_scn, (unsigned long)k);
  const elfscn_t &s = elf_scns[k];
  seek_module(s.offset, s.size);
  claim_bytes(s.size);
  if (s.size == 0) {
    elf_strtab = "";
    elf_strtab_len = 0;
    return;
  }
  char *text = static_cast<char *>(module_alloc(size_t(s.size) + 1));
  if (text == nullptr)
    nomem("string table (%x)", unsigned(s.size));
  read_exact(cur_input, text, uint32_t(s.size));
  if (text[s.size - 1] != '\0')
    fatal("string table section %lu does not end with a NUL", (unsigned long)k);
  text[s.size] = '\0';
  elf_strtab = text;
  elf_strtab_len = uint32_t(s.size);
}

// The extended section indexes of the symbol table, when it has them.
const uint8_t *read_index_table(uint32_t symtab_scn, uint64_t *count) {
  *count = 0;
  if (!elf_has_index_tables)
    return nullptr;
  uint32_t k = 1;
  while (k < cur_hdr.nscns &&
         !(elf_scns[k].type == sht_symtab_shndx && elf_scns[k].link == symtab_scn))
    k++;
  if (k == cur_hdr.nscns)
    return nullptr;
  const elfscn_t &s = elf_scns[k];
  seek_module(s.offset, s.size);
  claim_bytes(s.size);
  *count = s.size / 4;
  return table_bytes(s.size, "section indexes");
}

// The section a symbol is defined in: 0 undefined, no_section absolute or
// common, else a section of the module.
uint32_t resolve_section(uint32_t symndx, uint32_t raw, const uint8_t *index, uint64_t nindex) {
  uint32_t k = raw;
  if (raw == shn_xindex) {
    if (symndx >= nindex)
      fatal("symbol %lu has no extended section index", (unsigned long)symndx);
    k = get32(index + 4 * uint64_t(symndx), cur_elf.big);
  } else if (raw >= shn_loreserve) {
    return no_section;
  }
  if (k >= cur_hdr.nscns)
    fatal("symbol %lu names section %lu of %lu", (unsigned long)symndx, (unsigned long)k,
          (unsigned long)cur_hdr.nscns);
  return k;
}

// False when the module has no symbol table.
bool read_symbols() {
  uint32_t k = elf_first_symtab;
  if (k == 0)
    return false;
  const elfscn_t &s = elf_scns[k];
  uint32_t entry = elf_sym_size(cur_elf.is64);
  if (s.entsize != entry)
    fatal("bad entry size %lu of symbol table section %lu", (unsigned long)s.entsize,
          (unsigned long)k);
  uint64_t count = s.size / entry;
  if (count == 0)
    return false;
  seek_module(s.offset, count * entry);
  claim_bytes(count * entry);
  elf_syms = static_cast<elfsym_t *>(module_alloc(size_t(count) * sizeof(elfsym_t)));
  if (elf_syms == nullptr)
    nomem("Symbol table (%x)", unsigned(count));
  const uint8_t *raw = table_bytes(count * entry, "Symbol table");
  bool resolved = decode_symbols(cur_elf, raw, elf_syms, uint32_t(count));
  elf_nsyms = uint32_t(count);
  elf_symtab_index = k;
  read_string_table(k);
  uint64_t nindex;
  const uint8_t *index = read_index_table(k, &nindex);
  // A resolved index resolves to itself: the first index that is bad is
  // reported as it would be with none resolved.
  if (!resolved)
    for (uint32_t i = 0; i < elf_nsyms; i++)
      elf_syms[i].shndx = resolve_section(i, elf_syms[i].shndx, index, nindex);
  cur_hdr.nsyms = elf_nsyms;
  return true;
}

// Local labels are never names; RISC-V objects keep one for nearly every
// instruction that a relocation pairs with another. The table's NUL after
// its last byte ends a name at the table's end.
[[gnu::always_inline]] inline bool is_local_label(const elfsym_t &s) {
  if (s.name >= elf_strtab_len)
    return false;
  const char *t = elf_strtab + s.name;
  return (t[0] == '.' || ((elf_mach->facts & em_dollar_labels) && t[0] == '$')) && t[1] == 'L';
}

// ARM and AArch64 mapping symbols mark code and data inside a section.
bool is_mapping_symbol(const char *t, uint32_t n) {
  return n >= 2 && t[0] == '$' && strchr("atdx", t[1]) != nullptr && (n == 2 || t[2] == '.');
}

// RISC-V's mark code and data too; binutils names code "$x" followed by
// the ISA string (rv64i2p1_m2p0...) where that changes.
bool is_riscv_mapping_symbol(const char *t, uint32_t n) {
  return n >= 2 && t[0] == '$' && (t[1] == 'd' || t[1] == 'x') &&
         (n == 2 || (t[1] == 'x' && n >= 4 && t[2] == 'r' && t[3] == 'v'));
}

// The binding of a public name: 0 global, 1 local; -1 for a symbol that
// gives none.
int32_t public_binding(const elfsym_t &s) {
  uint32_t type = s.info & 15;
  switch (s.info >> 4) {
  case stb_global: case stb_weak: case stb_gnu_unique:
    return 0;
  case stb_local:
    return type == stt_func || type == stt_gnu_ifunc || type == stt_notype ? 1 : -1;
  default:
    return -1;
  }
}

// A function descriptor's entry point: the code section and offset that
// the relocation of its first doubleword names.
struct descriptor_t {
  uint64_t at;          // the descriptor's offset in its section
  uint32_t scn;
  uint64_t entry;
};

// The descriptors of section scn: the ADDR64 entries of the RELA section
// that relocates it, in offset order. ELFv1 objects keep them in ".opd".
struct descriptors_t {
  uint32_t scn;
  descriptor_t *list;
  uint32_t count;
};

constexpr uint32_t ppc64_addr64 = 38;

descriptors_t read_descriptors(uint32_t scn) {
  descriptors_t d{scn, nullptr, 0};
  uint32_t k = 1;
  while (k < cur_hdr.nscns && !(elf_scns[k].type == sht_rela && elf_scns[k].info == scn))
    k++;
  if (k == cur_hdr.nscns)
    return d;
  const elfscn_t &rs = elf_scns[k];
  uint32_t entry = elf_rel_size(true, true);
  if (rs.entsize != entry)
    fatal("bad entry size %lu of relocation section %lu", (unsigned long)rs.entsize,
          (unsigned long)k);
  if (rs.link != elf_symtab_index)
    fatal("relocation section %lu links to section %lu, not to the symbol table",
          (unsigned long)k, (unsigned long)rs.link);
  uint64_t n = rs.size / entry;
  seek_module(rs.offset, n * entry);
  claim_bytes(n * entry);
  const uint8_t *raw = table_bytes(n * entry, "descriptors");
  d.list = static_cast<descriptor_t *>(module_alloc(size_t(n) * sizeof(descriptor_t) + 1));
  if (d.list == nullptr)
    nomem("descriptors");
  for (uint64_t i = 0; i < n; i++) {
    auto r = reinterpret_cast<const elf64_rela_raw_t *>(raw + i * entry);
    elfrel_t e = cur_elf.big ? decode_rel<true, true>(raw + i * entry) : decode_rel<true, false>(raw + i * entry);
    if (e.type != ppc64_addr64)
      continue;
    if (e.sym >= elf_nsyms)
      fatal("bad symbol index %lu in relocation section %lu", (unsigned long)e.sym, (unsigned long)k);
    const elfsym_t &target = elf_syms[e.sym];
    if (target.shndx == 0 || target.shndx == no_section)
      continue;
    d.list[d.count++] = {e.offset, target.shndx, target.value + get64(r->addend, cur_elf.big)};
  }
  std::sort(d.list, d.list + d.count,
            [](const descriptor_t &a, const descriptor_t &b) { return a.at < b.at; });
  return d;
}

// The descriptor at offset at of d's section, or none.
const descriptor_t *find_descriptor(const descriptors_t &d, uint64_t at) {
  const descriptor_t *p = std::lower_bound(
      d.list, d.list + d.count, at, [](const descriptor_t &x, uint64_t v) { return x.at < v; });
  return p != d.list + d.count && p->at == at ? p : nullptr;
}

// ELFv1 PowerPC64 function symbols are defined in the descriptor section,
// not in the code (ELFv2 objects have flags 2).
bool uses_descriptors() {
  return (elf_mach->facts & em_descriptors) && (cur_elf.flags & 3) != 2;
}

// A symbol's name must start inside the string table, or be none (0).
void check_name_offset(uint32_t symndx) {
  uint32_t at = elf_syms[symndx].name;
  if (at >= elf_strtab_len && at != 0)
    fatal("bad name offset %lu of symbol %lu", (unsigned long)at, (unsigned long)symndx);
}

void collect_elf_names() {
  // Only a code section's names reach a pattern line, and a data section's
  // only serve to find the character-class table that -c or -w asks for.
  bool all_sections = ctype_name != nullptr;
  bool thumb = elf_mach->facts & em_thumb_bit;
  bool descriptors = uses_descriptors();
  descriptors_t opd{0, nullptr, 0};
  for (uint32_t i = 1; i < elf_nsyms; i++) {
    const elfsym_t &s = elf_syms[i];
    uint32_t type = s.info & 15;
    if (type == stt_section || type == stt_file || s.shndx == 0 || s.shndx == no_section)
      continue;
    int32_t local = public_binding(s);
    if (local < 0)
      continue;
    uint32_t scn = s.shndx;
    uint64_t value = s.value;
    // Bit 0 of a Thumb function's value says that it is Thumb code.
    if (thumb && (type == stt_func || type == stt_gnu_ifunc))
      value &= ~uint64_t(1);
    // Descriptors are all in one section, the first that defines a function.
    if (descriptors && type == stt_func && !is_code(elf_scns[scn])) {
      if (opd.scn == 0)
        opd = read_descriptors(scn);
      const descriptor_t *d = opd.scn == scn ? find_descriptor(opd, value) : nullptr;
      if (d == nullptr)
        continue;
      scn = d->scn;
      value = d->entry;
    }
    // What the name's text refuses at once costs no call.
    if (is_local_label(s))
      continue;
    if (all_sections || is_code(elf_scns[scn]))
      add_symbol_name(&segdata[scn].publics, i, uint32_t(value), local, elf_symbol_text);
    else
      check_name_offset(i);  // the fault its text would have met
  }
}

void load_elf_section(uint32_t k) {
  const elfscn_t &h = elf_scns[k];
  segdata_t *rec = &segdata[k];
  if (h.type != sht_progbits || h.size == 0)
    return;
  if (!is_code(h)) {
    if (!holds_ctype(rec))
      return;
    ctype_loaded = true;
  }
  seek_module(h.offset, h.size);
  claim_bytes(h.size);
  rec->bytes = static_cast<uint8_t *>(module_qalloc(int32_t(h.size)));
  rec->mask = static_cast<uint8_t *>(module_qalloc(int32_t(h.size)));
  if (rec->bytes == nullptr || rec->mask == nullptr)
    nomem("bytes");
  rec->size = uint32_t(h.size);
  read_exact(cur_input, rec->bytes, rec->size);
  memset(rec->mask, 1, rec->size);
}

// Every relocation section whose target was loaded, in section order.
void apply_relocation_sections() {
  uint32_t n = cur_hdr.nscns;
  for (uint32_t k = 1; k < n; k++) {
    const elfscn_t &rs = elf_scns[k];
    if (rs.type != sht_rel && rs.type != sht_rela)
      continue;
    if (rs.info >= n)
      fatal("relocation section %lu names section %lu of %lu", (unsigned long)k,
            (unsigned long)rs.info, (unsigned long)n);
    segdata_t *rec = &segdata[rs.info];
    if (rec->size == 0)
      continue;
    if (rs.link != elf_symtab_index)
      fatal("relocation section %lu links to section %lu, not to the symbol table",
            (unsigned long)k, (unsigned long)rs.link);
    apply_elf_relocs(k, rs, rs.info, rec);
  }
}

}  // namespace

// GCC's LTO objects hold GIMPLE bytecode in ".gnu.lto_" sections and no
// code (a fat one holds code as well and is read as any other object). Only
// the names' first bytes are read: the section-name table may be the
// symbols' string table too, which the module reads later.
bool elf_is_gcc_lto() {
  uint32_t n = cur_hdr.nscns;
  for (uint32_t k = 0; k < n; k++)
    if (is_code(elf_scns[k]))
      return false;
  if (elf_shstrndx == 0 || elf_shstrndx >= n || elf_scns[elf_shstrndx].type != sht_strtab)
    return false;
  const elfscn_t &names = elf_scns[elf_shstrndx];
  if (names.offset > UINT32_MAX)
    return false;
  static const char prefix[] = ".gnu.lto_";
  constexpr uint32_t prefix_len = sizeof prefix - 1;
  for (uint32_t k = 0; k < n; k++) {
    uint64_t at = elf_scns[k].name;
    if (elf_scns[k].type != sht_progbits || at > names.size || prefix_len > names.size - at)
      continue;
    char head[prefix_len];
    seek_module(names.offset + at, prefix_len);
    read_exact(cur_input, head, prefix_len);
    if (memcmp(head, prefix, prefix_len) == 0)
      return true;
  }
  return false;
}

bool begin_elf_module(uint32_t start, elf_kind kind) {
  char why[600];
  mod_start = start;
  if (kind == elf_kind::bad) {
    snprintf(why, sizeof why, "%s: an ELF file of unknown class, byte order or version", mod_name);
    return skipped_with_report(why, mk_unknown);
  }
  if (kind == elf_kind::other_type) {
    snprintf(why, sizeof why, "%s: an ELF file of type %u, not a relocatable object", mod_name,
             unsigned(cur_elf.type));
    return skipped_with_report(why, mk_unknown);
  }
  if (kind != elf_kind::relocatable) {
    snprintf(why, sizeof why, "%s: an ELF %s, not a relocatable object", mod_name,
             elf_kind_text(kind));
    return skipped_with_report(why, mk_elf_linked);
  }
  elf_mach = elf_machine(cur_elf.machine);
  if (elf_mach == nullptr || !(elf_mach->facts & em_wanted)) {
    snprintf(why, sizeof why, "ELF machine %d (%s) is not supported", int(cur_elf.machine),
             elf_mach != nullptr ? elf_mach->name : "unknown");
    return skipped_with_report(why, mk_elf_machine);
  }
  // As for COFF machines, from the first such module on.
  if ((elf_mach->facts & em_keeps_leading) && lnames == nullptr)
    strip_leading = false;
  mod_bigendian = cur_elf.big ? 1 : 0;
  hdr_swapped = false;
  read_section_table();
  // A module that goes no further leaves nothing to release.
  if (elf_is_gcc_lto()) {
    release_module();
    snprintf(why, sizeof why, "%s: a GCC LTO object (GIMPLE bytecode, no machine code)", mod_name);
    return skipped_with_report(why, mk_gcc_lto);
  }
  if (debug)
    printf("MODULE %s\n", mod_name);
  if (cur_hdr.nscns == 0) {
    release_module();
    if (verbose)
      warn("no sections at all");
    return false;
  }
  return true;
}

bool load_elf_module() {
  if (!read_symbols())
    return false;
  start_name_cache();
  collect_elf_names();
  for (uint32_t k = 1; k < cur_hdr.nscns; k++)
    load_elf_section(k);
  apply_relocation_sections();
  return true;
}

name_view_t elf_symbol_text(uint32_t symndx) {
  const elfsym_t &s = elf_syms[symndx];
  check_name_offset(symndx);
  if (s.name >= elf_strtab_len)
    return {"", 0, true};
  const char *t = elf_strtab + s.name;
  if (is_local_label(s))
    return {"", 0, true};
  uint32_t room = elf_strtab_len - s.name;
  uint32_t n = uint32_t(strnlen(t, room < name_capacity - 1 ? room : name_capacity - 1));
  // Nor are mapping symbols.
  if (((elf_mach->facts & em_arm_mapping) && is_mapping_symbol(t, n)) ||
      ((elf_mach->facts & em_riscv_mapping) && is_riscv_mapping_symbol(t, n)))
    return {"", 0, true};
  return {t, n, t[n] == '\0'};
}

void release_elf_module() {
  elf_scns = nullptr;
  elf_syms = nullptr;
  elf_nsyms = 0;
  elf_symtab_index = 0;
  elf_strtab = nullptr;
  elf_strtab_len = 0;
  elf_shstrndx = 0;
  elf_first_symtab = 0;
  elf_has_index_tables = false;
  forget_noted_symbols();
}
