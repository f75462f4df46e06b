// One object module from its header to its loaded sections: the section
// table, the sections' bytes and the state of the module being processed.
#include "loader/module.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/elfload.h"
#include "loader/masking.h"
#include "loader/names.h"
#include "loader/symtab.h"
#include "objfmt/bytes.h"
#include "objfmt/machines.h"
#include "objfmt/modhdr.h"
#include "objfmt/modkind.h"
#include "support/errors.h"
#include "support/linput.h"
#include "support/promem.h"

// Filled by the module run and released by release_module at its end.
scnhdr_t *scnhdrs;
segdata_t *segdata;
symrec_t *symtab;
char *strtab;
uint32_t strtab_len;
uint8_t *dbgtab;
uint32_t dbgtab_len;
// Set by load_section; cleared by release_module and by the record's writer.
bool ctype_loaded;

namespace {

constexpr uint32_t scnhdr_size = 40;
constexpr uint32_t ti_scnhdr_size = 48;   // 40 bytes read, 8 skipped
constexpr uint16_t no_count = 0xFFFF;     // the count is held elsewhere

// Number of records in segdata, for the release.
uint32_t nsegs;

[[noreturn]] void short_read_at(uint64_t pos) {
  fatal("read error at 0x%lx (try to use switch -s)", (unsigned long)pos);
}

// The size word is a 32-bit unsigned offset: files of 2 to 4 GB are whole.
uint64_t file_size(linput_t *li) { return uint32_t(qlsize(li)); }

// A module that the probe refused: false when the run skips it.
bool goes_on_after_probe(uint32_t start) {
  if (skip_noncoff) {
    if (verbose) {
      qlseek(cur_input, int32_t(start), SEEK_SET);
      if (is_import_member(cur_input) != nullptr)
        warn("ar import header at 0x%lx, skipping", (unsigned long)start);
      else
        warn("not a coff module at 0x%lx, skipping", (unsigned long)start);
    }
    note_skipped(module_kind(cur_input, start));
  } else if (cur_hdr.large_file) {
    warn("Files larger than 4GB are not supported, skipping");
  } else {
    if (verbose)
      warn("please note, not a coff module at 0x%lx", (unsigned long)start);
    return true;
  }
  ++skipped_count;
  ++total_count;
  return false;
}

// The report names the module's kind when its first bytes tell it.
[[noreturn]] void not_a_coff_module(uint32_t start) {
  const char *why = modkinds[module_kind(cur_input, start)].report;
  if (why != nullptr)
    fatal("not a coff module (%s)", why);
  fatal("not a coff module");
}

// A section name of 8 characters or fewer is held in the header, a longer
// one in the string table at the decimal offset after "/".
bool section_name_starts(const scnhdr_t &h, const char *prefix) {
  size_t n = strlen(prefix);
  if (h.name[0] != '/')
    return n <= sizeof h.name && strncmp(h.name, prefix, n) == 0;
  uint32_t off = 0;
  for (size_t i = 1; i < sizeof h.name && h.name[i] != '\0'; ++i) {
    if (h.name[i] < '0' || h.name[i] > '9')
      return false;
    off = off * 10 + uint32_t(h.name[i] - '0');
  }
  return strtab != nullptr && off < strtab_len && strncmp(strtab + off, prefix, n) == 0;
}

void decode_scnhdr(uint8_t *raw, scnhdr_t *h) {
  if (hdr_swapped)
    swap_scnhdr(raw);
  memcpy(h->name, raw, sizeof h->name);
  h->paddr = get32le(raw + 8);
  h->vaddr = get32le(raw + 12);
  h->size = get32le(raw + 16);
  h->scnptr = get32le(raw + 20);
  h->relptr = get32le(raw + 24);
  h->lnnoptr = get32le(raw + 28);
  h->nreloc = get16le(raw + 32);
  h->nlnno = get16le(raw + 34);
  h->flags = get32le(raw + 36);
}

// Ends the run where reading n entries of stride bytes from table would stop
// short. The padding after the last entry of a 48-byte table need not be there.
void check_scnhdr_table(uint64_t table, uint32_t stride, uint32_t n) {
  uint64_t size = file_size(cur_input);
  uint64_t need = uint64_t(stride) * (n - 1) + scnhdr_size;
  if (table <= size && need <= size - table)
    return;
  uint64_t first_short = table + scnhdr_size <= size ? (size - table - scnhdr_size) / stride + 1 : 0;
  seek_available(cur_input, table + uint64_t(stride) * first_short, scnhdr_size);
}

// Overflow headers name the section they describe by its 1-based number; the
// last one that names a section wins. Sections that none names keep no_overflow.
constexpr uint64_t no_overflow = UINT64_MAX;

std::vector<uint64_t> overflow_counts(uint32_t n) {
  std::vector<uint64_t> counts(uint64_t(n) + 1, no_overflow);
  for (uint32_t k = 0; k < n; ++k) {
    const scnhdr_t &g = scnhdrs[k];
    if ((g.flags & scn_overflow) && g.nreloc >= 1 && g.nreloc <= n)
      counts[g.nreloc] = g.paddr;
  }
  return counts;
}

bool is_eligible(const scnhdr_t *h) {
  return (h->flags & scn_never_loaded) == 0 && h->size != 0 && h->scnptr != 0;
}

bool named_text(const scnhdr_t *h) {
  return memcmp(h->name, ".text", 6) == 0;  // its NUL included: ".textx" is not
}

bool wants_loading(const scnhdr_t *h, const segdata_t *rec) {
  if ((h->flags & scn_code) || named_text(h))
    return true;
  if (!holds_ctype(rec))
    return false;
  ctype_loaded = true;
  return true;
}

// The counts of the module's overflow headers, built once when first needed
// (a search per section would be quadratic in the section count); cleared
// by release_module.
std::vector<uint64_t> overflow;

const std::vector<uint64_t> &overflow_table() {
  if (overflow.size() != uint64_t(nsegs) + 1)
    overflow = overflow_counts(nsegs);
  return overflow;
}

bool has_overflow_header(uint32_t scnnum) { return overflow_table()[scnnum] != no_overflow; }

// PE-style objects (i386, AMD64, Windows on ARM) whose section has more relocations than
// its 16-bit count holds (mingw-w64 from 0xFFFF relocations on): the section
// has flag 0x01000000, its count is 0xFFFF, and the address field of its first
// entry holds the real count, that entry included. An overflow header that
// names the section keeps its count.
constexpr uint32_t scn_nreloc_ovfl = 0x01000000;
constexpr uint32_t pe_reloc_entry = 10;

bool count_in_first_entry(uint32_t scnnum, const scnhdr_t *h) {
  return (machine_rules_of(cur_hdr.magic) & mr_pe) && (h->flags & scn_nreloc_ovfl) &&
         h->nreloc == no_count && !has_overflow_header(scnnum);
}

// The number of relocations after the count entry; relpos moves past it.
uint32_t take_first_entry_count(uint64_t *relpos) {
  uint8_t raw[pe_reloc_entry];
  seek_available(cur_input, *relpos, sizeof raw);
  read_exact(cur_input, raw, sizeof raw);
  *relpos += sizeof raw;
  uint32_t n = get32(raw, hdr_swapped);
  return n <= 1 ? 0 : n - 1;
}

}  // namespace

uint64_t claimed_bytes;

void claim_bytes(uint64_t count) {
  uint64_t size = file_size(cur_input);
  if (claimed_bytes > size || count > size - claimed_bytes)
    short_read_at(size);
  claimed_bytes += count;
}

bool begin_module(uint32_t start, const char *name) {
  qstrncpy(mod_name, name, sizeof mod_name);
  if (start & 1)
    fatal("internal error: odd start of module");
  elf_kind kind = probe_elf(cur_input, start, &cur_elf);
  mod_is_elf = kind != elf_kind::none;
  if (mod_is_elf)
    return begin_elf_module(start, kind);
  // A probe that succeeded would give the same again: only a failed one,
  // that the run goes on after, is repeated.
  int32_t probed = probe_module(start);
  if (probed < 0 && !goes_on_after_probe(start))
    return false;
  if (debug)
    printf("MODULE %s\n", mod_name);
  mod_bigendian = probed >= 0 ? probed : probe_module(start);
  if (mod_bigendian < 0)
    not_a_coff_module(start);
  if (cur_hdr.nscns == 0) {
    if (verbose)
      warn("no sections at all");
    return false;
  }
  return true;
}

bool load_module(uint32_t start) {
  if (mod_is_elf)
    return load_elf_module();
  read_scnhdrs(start);
  if (!load_symbols())
    return false;
  collect_names();
  for_each_section(load_section);
  return true;
}

bool is_gcc_lto_module() {
  bool lto = false;
  for (uint32_t k = 0; k < nsegs; ++k) {
    if (segdata[k].size != 0)
      return false;
    lto = lto || section_name_starts(scnhdrs[k], ".gnu.lto_");
  }
  return lto;
}

void read_scnhdrs(uint32_t start) {
  uint32_t n = cur_hdr.nscns;
  uint32_t stride = cur_hdr.magic == 0x00C2 ? ti_scnhdr_size : scnhdr_size;
  uint64_t table = uint64_t(start) + scnhdr_offset(&cur_hdr);
  check_scnhdr_table(table, stride, n);
  claim_bytes(uint64_t(n) * scnhdr_size);  // what is read: the 48-byte entries skip their last 8
  scnhdrs = static_cast<scnhdr_t *>(module_qalloc(int32_t(n * sizeof(scnhdr_t))));
  segdata = static_cast<segdata_t *>(module_alloc(uint64_t(n) * sizeof(segdata_t)));
  if (scnhdrs == nullptr || segdata == nullptr)
    nomem("scnhdrs");
  for (uint32_t k = 0; k < n; ++k)
    new (&segdata[k]) segdata_t;
  nsegs = n;
  qlseek(cur_input, int32_t(table), SEEK_SET);
  if (stride != scnhdr_size) {
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t raw[scnhdr_size];
      read_exact(cur_input, raw, sizeof raw);
      decode_scnhdr(raw, &scnhdrs[k]);
      qlseek(cur_input, int32_t(stride - scnhdr_size), SEEK_CUR);
    }
    return;
  }
  // The whole table at once, each entry decoded in its own place.
  static_assert(sizeof(scnhdr_t) == scnhdr_size);
  read_exact(cur_input, scnhdrs, n * scnhdr_size);
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t raw[scnhdr_size];
    memcpy(raw, &scnhdrs[k], sizeof raw);
    decode_scnhdr(raw, &scnhdrs[k]);
  }
}

bool load_symbols() {
  symtab = read_symtab(cur_input, &cur_hdr, hdr_swapped);
  if (symtab == nullptr)
    return false;
  read_debug_table();
  start_name_cache();
  return true;
}

// An empty debug section gives no table rather than a false report of
// exhausted memory.
void read_debug_table() {
  if (cur_hdr.magic != 0x01DF)
    return;
  for (uint32_t k = 0; k < nsegs; ++k) {
    const scnhdr_t &h = scnhdrs[k];
    if (!(h.flags & scn_xcoff_debug) || h.scnptr == 0)
      continue;
    if (h.size == 0)
      return;
    seek_available(cur_input, uint64_t(mod_start) + h.scnptr, h.size);
    claim_bytes(h.size);
    dbgtab = static_cast<uint8_t *>(module_qalloc(int32_t(h.size)));
    if (dbgtab == nullptr)
      nomem("debug table");
    read_exact(cur_input, dbgtab, h.size);
    dbgtab_len = h.size;
    return;
  }
}

// The overflow-header convention of XCOFF, applied to every magic.
void for_each_section(section_fn fn) {
  for (uint32_t i = 1; i <= nsegs; ++i) {
    const scnhdr_t *h = &scnhdrs[i - 1];
    if (!is_eligible(h))
      continue;
    uint32_t count = h->nreloc;
    if (h->nreloc == no_count || h->nlnno == no_count) {
      uint64_t found = overflow_table()[i];
      if (found != no_overflow)
        count = uint32_t(found);
    }
    fn(i, h, count);
  }
}

void load_section(uint32_t scnnum, const scnhdr_t *h, uint32_t nreloc) {
  segdata_t *rec = &segdata[scnnum - 1];
  if (!wants_loading(h, rec))
    return;
  seek_available(cur_input, uint64_t(mod_start) + h->scnptr, h->size);
  claim_bytes(h->size);
  rec->bytes = static_cast<uint8_t *>(module_qalloc(int32_t(h->size)));
  rec->mask = static_cast<uint8_t *>(module_qalloc(int32_t(h->size)));
  if (rec->bytes == nullptr || rec->mask == nullptr)
    nomem("bytes");
  rec->size = h->size;
  read_exact(cur_input, rec->bytes, rec->size);
  memset(rec->mask, 1, rec->size);
  uint64_t relpos = uint64_t(mod_start) + h->relptr;
  if (count_in_first_entry(scnnum, h))
    nreloc = take_first_entry_count(&relpos);
  if (nreloc == 0)
    return;
  // Past 4 GB is past the end of every input; the position must not wrap.
  if (relpos > UINT32_MAX)
    short_read_at(relpos);
  apply_relocs(uint32_t(relpos), scnnum, rec, nreloc);
}

void read_exact(linput_t *li, void *buf, uint32_t count) {
  int32_t got = qlread(li, buf, count);
  if (got < 0 || uint32_t(got) != count)
    short_read_at(uint32_t(qlseek(li, 0, SEEK_CUR)));
}

void require_available(linput_t *li, uint64_t count) {
  uint64_t pos = uint32_t(qlseek(li, 0, SEEK_CUR));
  uint64_t size = file_size(li);
  if (pos > size || count > size - pos)
    short_read_at(pos > size ? pos : size);
}

void seek_available(linput_t *li, uint64_t pos, uint64_t count) {
  uint64_t size = file_size(li);
  if (pos > size || count > size - pos)
    short_read_at(pos > size ? pos : size);
  qlseek(li, int32_t(uint32_t(pos)), SEEK_SET);
}

// The records' lists need no emptying: their storage goes with the rest.
void release_module() {
  release_module_storage();
  release_elf_module();
  end_name_cache();
  overflow = {};
  scnhdrs = nullptr;
  segdata = nullptr;
  symtab = nullptr;
  strtab = nullptr;
  dbgtab = nullptr;
  strtab_len = 0;
  dbgtab_len = 0;
  nsegs = 0;
  ctype_loaded = false;
}
