// Relocation entries of every layout, read and normalized.
#include "loader/relocs.h"

#include "loader/module.h"
#include "objfmt/bytes.h"
#include "objfmt/modhdr.h"
#include "support/linput.h"

namespace {

enum class reloc_layout { classic, arm, sh_h8, ti, i960 };

constexpr uint32_t classic_entry = 10;
constexpr uint32_t arm_entry = 14;
constexpr uint32_t sh_h8_entry = 16;
constexpr uint32_t ti_entry = 12;
constexpr uint32_t i960_entry = 12;

// The records are converted in place over the raw entries, so each must be at
// least as long as the longest entry.
static_assert(sizeof(relrec_t) >= sh_h8_entry);

reloc_layout layout_of(uint16_t magic) {
  switch (magic) {
  case 0x0A00: return reloc_layout::arm;
  case 0x0500: case 0x0550: case 0x8300: case 0x8301: case 0x8302: case 0x8500:
    return reloc_layout::sh_h8;
  case 0x00C1: case 0x00C2: return reloc_layout::ti;
  case 0x0160: case 0x0161: return reloc_layout::i960;
  default: return reloc_layout::classic;
  }
}

constexpr uint32_t entry_size(reloc_layout layout) {
  switch (layout) {
  case reloc_layout::arm: return arm_entry;
  case reloc_layout::sh_h8: return sh_h8_entry;
  case reloc_layout::ti: return ti_entry;
  case reloc_layout::i960: return i960_entry;
  case reloc_layout::classic: break;
  }
  return classic_entry;
}

// Every layout starts with the field address and the symbol index.
inline relrec_t decode_entry(const uint8_t *p, reloc_layout layout, bool big) {
  relrec_t r{};
  uint32_t vaddr = get32(p, big);
  r.vaddr = vaddr;
  r.symndx = int32_t(get32(p + 4, big));
  switch (layout) {
  case reloc_layout::classic: {
    uint16_t word = get16(p + 8, big);
    r.vaddr = uint64_t(int64_t(int32_t(vaddr)));
    r.type = uint16_t(word & 0xFF);
    r.size = uint8_t((word >> 8) & 0x1F);
    r.sign = uint8_t(word >> 15);
    break;
  }
  case reloc_layout::arm:
    r.type = get16(p + 8, big);
    r.offset = get32(p + 10, big);
    break;
  case reloc_layout::sh_h8:
    r.offset = get32(p + 8, big);
    r.type = get16(p + 12, big);
    break;
  case reloc_layout::ti:
    r.extra = get16(p + 8, big);
    r.type = get16(p + 10, big);
    break;
  case reloc_layout::i960:
    r.type = get16(p + 8, big);
    break;
  }
  return r;
}

// From the last entry down, so that raw entries read over the records (when
// the input's window does not hold them) can be converted in place: record
// k starts at or after raw entry k, so it never reaches an entry that is
// still to be converted, and entry k is wholly decoded before its record is
// stored. One loop per layout, so that a section's thousands of entries do
// not each choose their layout.
//
// The record is stored field by field: copied whole, it would be assembled in
// memory from narrow stores and read back in one wide load, which the
// processor cannot forward and waits for, on every entry.
//
// The byte order is a parameter too, so that the fields are decoded without a
// test each.
template <reloc_layout layout, bool big>
void convert_entries(const uint8_t *raw, relrec_t *records, uint32_t count) {
  for (uint32_t k = count; k-- > 0;) {
    relrec_t r = decode_entry(raw + uint64_t(entry_size(layout)) * k, layout, big);
    relrec_t &out = records[k];
    out.vaddr = r.vaddr;
    out.symndx = r.symndx;
    out.type = r.type;
    out.size = r.size;
    out.sign = r.sign;
    out.extra = r.extra;
    out.offset = r.offset;
  }
}

template <bool big>
void convert(reloc_layout layout, const uint8_t *raw, relrec_t *records, uint32_t count) {
  switch (layout) {
  case reloc_layout::classic: convert_entries<reloc_layout::classic, big>(raw, records, count); break;
  case reloc_layout::arm: convert_entries<reloc_layout::arm, big>(raw, records, count); break;
  case reloc_layout::sh_h8: convert_entries<reloc_layout::sh_h8, big>(raw, records, count); break;
  case reloc_layout::ti: convert_entries<reloc_layout::ti, big>(raw, records, count); break;
  case reloc_layout::i960: convert_entries<reloc_layout::i960, big>(raw, records, count); break;
  }
}

}  // namespace

uint32_t reloc_entry_size(uint16_t magic) { return entry_size(layout_of(magic)); }

void read_relocs(linput_t *li, relrec_t *records, const modhdr_t *hdr, bool swapped,
                 uint32_t count) {
  reloc_layout layout = layout_of(hdr->magic);
  uint32_t size = entry_size(layout);
  // Intel 960 entries are little-endian even in a byte-swapped module.
  bool big = swapped && layout != reloc_layout::i960;
  uint64_t bytes = uint64_t(size) * count;
  require_available(li, bytes);
  // In place in the input's window when it holds them, else read over the records.
  auto raw = static_cast<const uint8_t *>(qlview(li, uint32_t(bytes)));
  if (raw == nullptr) {
    read_exact(li, records, uint32_t(bytes));
    raw = reinterpret_cast<const uint8_t *>(records);
  }
  if (big)
    convert<true>(layout, raw, records, count);
  else
    convert<false>(layout, raw, records, count);
}
