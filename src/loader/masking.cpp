// The relocation pass: every relocated field of a loaded section becomes
// variable in its mask, and the symbols of other sections that the fields
// refer to become the section's referenced names.
#include "loader/masking.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/module.h"
#include "loader/names.h"
#include "loader/relocs.h"
#include "loader/symtab.h"
#include "objfmt/modhdr.h"
#include "support/promem.h"

namespace {

constexpr int32_t tms320c6_family = 6;

bool is_ti(uint16_t magic) { return magic == 0x00C1 || magic == 0x00C2; }

// The relocated field of one record: mask index pos of a section of size bytes.
struct field_t {
  uint8_t *mask;
  uint32_t size;
  uint32_t pos;
};

// Clears bytes first..last of the field; a field may run past the end of the
// section, whose bytes beyond it are not there to clear.
bool clear(const field_t &f, uint32_t first, uint32_t last) {
  // The usual case, a field inside the section, is one store of a known size.
  if (uint64_t(f.pos) + last < f.size)
    memset(f.mask + f.pos + first, 0, last - first + 1);
  else
    for (uint64_t i = uint64_t(f.pos) + first; i < f.size; i++)
      f.mask[i] = 0;
  return true;
}

// A type the machine's table lacks, masked as the user declared it (-r).
// Rare, and kept out of the masking loop.
[[gnu::noinline]] bool mask_declared(const relrec_t &r, uint8_t *mask, uint32_t size,
                                     uint32_t pos) {
  const declared_reloc_t *d = declared_reloc(r.type);
  if (d == nullptr)
    return false;
  if (d->length != 0)
    clear({mask, size, pos}, d->offset, uint32_t(d->offset) + d->length - 1);
  return true;
}

// The pass over a section's records that last noted each symbol index. Noting
// a symbol again changes nothing (its name keeps the first offset, and the
// first noting settled its flag), so a section whose thousands of fields
// refer to a few symbols looks each name up once.
std::vector<uint32_t> noted_in;
uint32_t pass_number;

void start_pass() {
  if (++pass_number == 0) {
    std::fill(noted_in.begin(), noted_in.end(), 0);
    pass_number = 1;
  }
  if (noted_in.size() < cur_hdr.nsyms) {
    try {
      noted_in.resize(cur_hdr.nsyms);
    } catch (const std::bad_alloc &) {
      nomem("name_t");
    }
  }
}

// The symbols a pass can note: an index that names no slot of the table (or
// a module without one) gives no reference.
struct noting_t {
  uint32_t *noted;
  uint32_t nsyms;
  uint32_t pass;
};

noting_t noting() {
  return {noted_in.data(), symtab != nullptr ? cur_hdr.nsyms : 0, pass_number};
}

// False also for a symbol that this pass has noted before. A negative index
// is, as unsigned, past every table.
bool first_noting(const noting_t &n, const relrec_t &r) {
  uint32_t i = uint32_t(r.symndx);
  if (i >= n.nsyms || n.noted[i] == n.pass)
    return false;
  n.noted[i] = n.pass;
  return true;
}

// A reference only for a symbol of another section (or none). Rare next to
// the masking of fields, and kept out of its loop.
[[gnu::noinline]] void note_reference(const relrec_t &r, uint32_t scnnum, segdata_t *rec,
                                      uint32_t a) {
  if (symtab[r.symndx].scnum != int32_t(scnnum))
    add_ref_symbol(rec, uint32_t(r.symndx), a);
}

}  // namespace

bool mask_coff(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;
  case 15: case 18: return clear(f, 0, 0);
  case 16: case 19: return clear(f, 0, 1);
  case 6: case 17: case 20: return clear(f, 0, 3);
  default: return false;
  }
}

// Also the routine of the Motorola 68000, which lacks the TMS320C6 types.
bool mask_tms320c6(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  bool c6 = is_ti(cur_hdr.magic) && ti_family == tms320c6_family;
  switch (r->type) {
  case 0: return true;
  case 15: case 18: return clear(f, 0, 0);
  case 16: case 19: case 21: return clear(f, 0, 1);
  case 6: case 17: case 20: return clear(f, 0, 3);
  case 80: return c6 && clear(f, 1, 2);
  case 82: return c6 && clear(f, 0, 3);
  case 84: case 85: return c6 && clear(f, 0, 2);
  default: return false;
  }
}

bool mask_i386(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;
  case 10: case 19: return clear(f, 0, 1);
  case 6: case 7: case 11: case 12: case 20: return clear(f, 0, 3);
  default: return false;
  }
}

// XCOFF entries carry the field length in bits minus one: as many bytes as the
// bits need.
bool mask_xcoff(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  uint32_t last = (uint32_t(r->size) + 8) / 8 - 1;
  switch (r->type) {
  case 0: case 1: case 2: case 3: case 4: case 5: case 6: return clear(f, 0, last);
  case 8: case 10: case 12: case 13: case 15: return clear(f, 0, last);
  case 18: case 19: case 20: case 21: case 22: return clear(f, 0, last);
  case 23: case 24: case 25: case 26: case 27: return clear(f, 0, last);
  default: return false;
  }
}

bool mask_sh(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;
  case 16: return clear(f, 0, 0);
  case 24: return clear(f, 0, 1);
  case 14: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_h8(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 15: case 18: case 66: case 68: case 71: case 74: return clear(f, 0, 0);
  case 16: case 19: case 65: case 67: case 77: return clear(f, 0, 1);
  case 70: case 72: return clear(f, 1, 3);
  case 17: case 20: case 76: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_ppc(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: case 13: return true;
  case 8: return clear(f, 0, 1);
  case 6: return clear(f, 0, 2);
  case 2: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_arm(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;
  case 5: return clear(f, 0, 1);
  case 3: return clear(f, 0, 2);
  case 1: case 2: case 6: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_sh_ce(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;
  case 2: case 16: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_mips(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: case 37: return true;
  case 1: case 4: case 5: case 13: return clear(f, 0, 1);
  case 2: case 3: case 34: return clear(f, 0, 3);
  default: return false;
  }
}

bool mask_amd64(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 1: return clear(f, 0, 7);
  case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: return clear(f, 0, 3);
  case 11: case 13: return clear(f, 0, 3);
  default: return false;
  }
}

// ARM64 (also ARM64EC and ARM64X): the bytes of the little-endian
// instruction word, or of the data, that hold the field the linker writes.
bool mask_arm64(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;                     // ABSOLUTE
  case 1: case 2: return clear(f, 0, 3);   // ADDR32, ADDR32NB: 32-bit data
  case 3: return clear(f, 0, 3);           // BRANCH26: B, BL imm26, bits 0-25
  case 4: case 5: return clear(f, 0, 3);   // PAGEBASE_REL21, REL21: ADRP, ADR immlo, immhi 5-23
  case 6: case 7: return clear(f, 1, 2);   // PAGEOFFSET_12A, _12L: ADD, LDR/STR imm12, bits 10-21
  case 8: return clear(f, 0, 3);           // SECREL: 32-bit data
  case 9: case 10: case 11: return clear(f, 1, 2);  // SECREL_LOW12A, _HIGH12A, _LOW12L: imm12
  case 12: return clear(f, 0, 3);          // TOKEN: 32-bit data
  case 13: return clear(f, 0, 1);          // SECTION: 16-bit section index
  case 14: return clear(f, 0, 7);          // ADDR64: 64-bit data
  case 15: return clear(f, 0, 2);          // BRANCH19: B.cond, CBZ, LDR literal imm19, bits 5-23
  case 16: return clear(f, 0, 2);          // BRANCH14: TBZ, TBNZ imm14, bits 5-18
  case 17: return clear(f, 0, 3);          // REL32: 32-bit data
  default: return false;
  }
}

// ARMNT: Thumb-2 instructions are two little-endian halfwords, the first
// at the relocated address.
bool mask_armnt(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos) {
  field_t f{mask, size, pos};
  switch (r->type) {
  case 0: return true;                     // ABSOLUTE
  case 1: case 2: return clear(f, 0, 3);   // ADDR32, ADDR32NB: 32-bit data
  case 3: return clear(f, 0, 2);           // BRANCH24: ARM B, BL imm24, bits 0-23
  case 4: return clear(f, 0, 3);           // BRANCH11: Thumb BL pair, imm11 in each halfword
  case 10: return clear(f, 0, 3);          // REL32: 32-bit data
  case 14: return clear(f, 0, 1);          // SECTION: 16-bit section index
  case 15: return clear(f, 0, 3);          // SECREL: 32-bit data
  // MOV32: ARM MOVW then MOVT, imm12 in bits 0-11 and imm4 in 16-19 of each
  // word; the condition and opcode byte of each stays.
  case 16: return clear(f, 0, 2) && clear(f, 4, 6);
  case 17: return clear(f, 0, 7);          // MOV32T: Thumb MOVW, MOVT imm4, i, imm3, imm8
  case 18: return clear(f, 0, 3);          // BRANCH20T: B<c>.W S, imm6, J1, J2, imm11
  case 20: return clear(f, 0, 3);          // BRANCH24T: B.W, BL S, imm10, J1, J2, imm11
  case 21: return clear(f, 0, 3);          // BLX23T: BLX S, imm10H, J1, J2, imm10L
  case 22: return true;                    // PAIR: carries a displacement, patches nothing
  default: return false;
  }
}

namespace {

// Records are read and masked a block at a time, so that the thousands of
// entries of a big section stay in the processor's cache between the two.
constexpr uint32_t block_records = 1024;

// The checks and the masking of one block, with the machine's routine known
// at compile time and inlined: one call per block, not one per record.
template <mask_fn fn>
[[gnu::flatten]] void mask_block(const relrec_t *records, uint32_t n, uint32_t scnnum,
                                 segdata_t *rec) {
  // Held in locals: every store into the mask could otherwise alias them.
  uint8_t *mask = rec->mask;
  const uint32_t size = rec->size;
  const noting_t notes = noting();
  for (uint32_t k = 0; k < n; k++) {
    const relrec_t &r = records[k];
    uint32_t a = uint32_t(r.vaddr);
    if (a >= size)
      fatal("bad reloc offset");
    if (first_noting(notes, r))
      note_reference(r, scnnum, rec, a);
    if (!fn(&r, mask, size, a) && !mask_declared(r, mask, size, a))
      fatal("unknown reloc type %d. (sec %d,addr %lx)\n", int(r.type), int(scnnum),
            (unsigned long)a);
  }
}

typedef void (*block_fn)(const relrec_t *records, uint32_t n, uint32_t scnnum, segdata_t *rec);

struct machine_mask_t {
  uint16_t magic;
  mask_fn fn;
  block_fn block;
};

template <mask_fn fn>
constexpr machine_mask_t masks_of(uint16_t magic) {
  return {magic, fn, mask_block<fn>};
}

// TI magics are chosen by family in choose_mask; magics not listed use mask_coff.
constexpr machine_mask_t machine_masks[] = {
    masks_of<mask_i386>(0x014C),  masks_of<mask_tms320c6>(0x0150), masks_of<mask_mips>(0x0166),
    masks_of<mask_sh_ce>(0x01A2), masks_of<mask_sh_ce>(0x01A6),    masks_of<mask_arm>(0x01C0),
    masks_of<mask_xcoff>(0x01DF), masks_of<mask_ppc>(0x01F0),      masks_of<mask_sh>(0x0500),
    masks_of<mask_sh>(0x0550),    masks_of<mask_h8>(0x8300),       masks_of<mask_h8>(0x8301),
    masks_of<mask_h8>(0x8302),    masks_of<mask_amd64>(0x8664),
    masks_of<mask_armnt>(0x01C4), masks_of<mask_arm64>(0xAA64),    masks_of<mask_arm64>(0xA641),
    masks_of<mask_arm64>(0xA64E),
};
constexpr machine_mask_t coff_masks = masks_of<mask_coff>(0);
constexpr machine_mask_t tms320c6_masks = masks_of<mask_tms320c6>(0);

const machine_mask_t &choose_mask(uint16_t magic) {
  if (is_ti(magic))
    return ti_family == tms320c6_family ? tms320c6_masks : coff_masks;
  for (const machine_mask_t &m : machine_masks)
    if (m.magic == magic)
      return m;
  return coff_masks;
}

}  // namespace

mask_fn choose_mask_fn(uint16_t magic) { return choose_mask(magic).fn; }

void apply_relocs(uint32_t position, uint32_t scnnum, segdata_t *rec, uint32_t count) {
  if (count == 0)
    return;
  // A table the file cannot hold is reported where it lies; one that only
  // the run's share of the file exceeds, at the end.
  uint64_t table = uint64_t(count) * reloc_entry_size(cur_hdr.magic);
  seek_available(cur_input, position, table);
  claim_bytes(table);
  uint32_t room = count < block_records ? count : block_records;
  // Not cleared: every record is read and converted before it is used.
  relrec_t *records = static_cast<relrec_t *>(qalloc(int32_t(room * sizeof(relrec_t))));
  if (records == nullptr)
    nomem("nrelocs=%lu", (unsigned long)count);
  start_pass();
  block_fn block = choose_mask(cur_hdr.magic).block;
  for (uint32_t done = 0; done < count; done += room) {
    uint32_t n = count - done < room ? count - done : room;
    read_relocs(cur_input, records, &cur_hdr, hdr_swapped, n);
    block(records, n, scnnum, rec);
  }
  qfree(records);
}
