// Object header recognition: the big-object, wide and classic header
// variants, their byte order, the fit of their numbers in the file, the
// machine filter, and the small services the module loader needs around the
// header.
#include "objfmt/modhdr.h"

#include <cstring>
#include <ctime>
#include <initializer_list>

#include "core/options.h"
#include "core/state.h"
#include "objfmt/bytes.h"
#include "objfmt/machines.h"
#include "support/linput.h"

// Set by probe_module: large_file is cleared at every call, the whole record
// once the module has passed the machine-row gate.
modhdr_t cur_hdr;
// Set by module_machine at every call; the base of mod_seek.
uint32_t mod_start;
// Set by read_modhdr at every call made by probe_module or module_machine.
bool hdr_swapped;
// Set by probe_module to the header result, then by the module run to its
// own probe's result.
int32_t mod_bigendian;
// Set by read_modhdr for a TI header with a known target id; never reset, so
// later modules of unlisted magics are still described.
int32_t ti_family;
// Set by read_modhdr: -1 at the start of every call, then the TI row.
int32_t ti_row;

namespace {

constexpr uint32_t classic_size = 20;
constexpr uint32_t ti_id_end = 22;       // the TI target id follows the classic header
constexpr uint32_t wide_size = 24;
constexpr uint32_t bigobj_size = 56;
constexpr uint32_t scnhdr_size = 40;     // used for every variant by the fit check
constexpr uint32_t classic_syment = 18;
constexpr uint32_t bigobj_syment = 20;

bool is_alpha(uint16_t magic) { return magic == 0x0183 || magic == 0x0185; }
bool is_ti(uint16_t magic) { return magic == 0x00C1 || magic == 0x00C2; }

bool is_pdp11(uint16_t magic) {
  switch (magic) {
  case 0x0101: case 0x0105: case 0x0107: case 0x0108: case 0x0109: case 0x011F:
    return true;
  default:
    return false;
  }
}

// Size of the file header in front of the optional header. It follows the
// magic, not the layout the header was read with.
uint32_t header_base(uint16_t magic) {
  return is_alpha(magic) ? wide_size : is_ti(magic) ? ti_id_end : classic_size;
}

// Zero-filled or nearly zero-filled blocks are never headers.
bool nearly_empty(const uint8_t *p, uint32_t n) {
  uint32_t nonzero = 0;
  for (uint32_t i = 0; i < n; ++i)
    nonzero += p[i] != 0;
  return nonzero <= 1;
}

bool bad_section_count(uint16_t magic, uint32_t nscns) {
  return (nscns == 0 && (magic == 0 || is_pdp11(magic))) || nscns >= 0xFF00;
}

// The 20 bytes in host order, checked against the file size.
bool classic_plausible(const uint8_t *h, uint32_t file_size) {
  uint16_t magic = get16le(h);
  uint16_t nscns = get16le(h + 2);
  if (is_alpha(magic) || bad_section_count(magic, nscns))
    return false;
  return hdr_fits_file(file_size, get32le(h + 8), header_base(magic) + get16le(h + 16),
                       get32le(h + 12), nscns, classic_syment);
}

bool classic_known(const uint8_t *h, uint32_t file_size) {
  return machine_name(get16le(h), 0) != nullptr && classic_plausible(h, file_size);
}

bool has_big_endian_code(uint16_t magic, uint16_t flags) {
  return (flags & 0x0200) || (machine_rules_of(magic) & mr_big_endian);
}

// h holds 20 bytes; it is byte-swapped in place when the header is found
// stored big-endian. Gives the byte order of the module's code.
int32_t read_classic(uint8_t *h, uint32_t file_size, modhdr_t *hdr, bool *swapped) {
  if (nearly_empty(h, classic_size))
    return -1;
  if (!classic_known(h, file_size)) {
    swap_filehdr(h);
    if (!classic_known(h, file_size))
      return -1;
    *swapped = true;
  }
  hdr->magic = get16le(h);
  hdr->kind = hk_classic;
  hdr->large_file = 0;
  hdr->nscns = get16le(h + 2);
  hdr->timdat = get32le(h + 4);
  hdr->symptr = get32le(h + 8);
  hdr->nsyms = get32le(h + 12);
  hdr->opthdr = get16le(h + 16);
  hdr->flags = get16le(h + 18);
  bool pe_object = (machine_rules_of(hdr->magic) & mr_pe) && !(hdr->flags & 0x0002) &&
                   hdr->opthdr < 28;
  if (pe_object) {
    hdr->kind = hk_pe;
    return (hdr->flags & 0x8000) ? 1 : 0;
  }
  return has_big_endian_code(hdr->magic, hdr->flags) ? 1 : 0;
}

// Several TI processors share the magics 0xC1 and 0xC2; the target id
// after the header names the processor.
void read_ti_target(const uint8_t *buf, int32_t got, bool big) {
  struct ti_target_t {
    uint16_t id;
    int32_t family;
    int32_t row;
  };
  static const ti_target_t ti_targets[] = {
      {0x0092, 54, 1}, {0x0098, 54, 1}, {0x0097, 470, 3}, {0x0099, 6, 0}, {0x009C, 55, 2},
  };
  if (got < int32_t(ti_id_end))
    return;
  uint16_t id = get16(buf + classic_size, big);
  for (const ti_target_t &t : ti_targets) {
    if (t.id == id) {
      ti_family = t.family;
      ti_row = t.row;
      return;
    }
  }
}

// The classic variant, as stored and then byte-swapped, on a copy of the
// bytes read at offset.
int32_t read_classic_at(const uint8_t *buf, int32_t got, uint32_t offset, uint32_t file_size,
                        modhdr_t *hdr, bool *swapped) {
  if (got < int32_t(classic_size) || nearly_empty(buf, classic_size))
    return -1;
  uint8_t h[classic_size];
  memcpy(h, buf, classic_size);
  // An archive member whose header does not fit as stored is loaded without
  // a symbol table, even when the swapped header would fit.
  if (offset != 0 && !classic_plausible(h, file_size)) {
    memset(h + 8, 0, 4);
    memset(h + 12, 0, 4);
  }
  int32_t r = read_classic(h, file_size, hdr, swapped);
  if (r >= 0 && is_ti(hdr->magic))
    read_ti_target(buf, got, *swapped);
  return r;
}

// The 24-byte DEC Alpha layout, never byte-swapped.
int32_t read_wide(const uint8_t *b, int32_t got, uint32_t file_size, modhdr_t *hdr) {
  if (got < int32_t(wide_size) || nearly_empty(b, wide_size))
    return -1;
  uint16_t magic = get16le(b);
  uint16_t nscns = get16le(b + 2);
  if (machine_name(magic, 0) == nullptr || bad_section_count(magic, nscns))
    return -1;
  // The DEC Alpha symbol count is a byte count.
  uint32_t entry_size = is_alpha(magic) ? 1 : classic_syment;
  if (!hdr_fits_file(file_size, get32le(b + 8), header_base(magic) + get16le(b + 20),
                     get32le(b + 16), nscns, entry_size))
    return -1;
  hdr->magic = magic;
  hdr->kind = hk_wide;
  hdr->large_file = get32le(b + 12) != 0;
  hdr->nscns = nscns;
  hdr->timdat = get32le(b + 4);
  hdr->symptr = get32le(b + 8);
  hdr->nsyms = get32le(b + 16);
  hdr->opthdr = get16le(b + 20);
  hdr->flags = get16le(b + 22);
  return 0;
}

// The 56-byte big-object header; flags are left as they were.
int32_t read_bigobj(const uint8_t *b, int32_t got, uint32_t file_size, modhdr_t *hdr) {
  if (got < int32_t(bigobj_size) || get16le(b + 4) < 2)
    return -1;
  uint16_t machine = get16le(b + 6);
  uint32_t nscns = get32le(b + 44);
  if (!(machine_rules_of(machine) & mr_pe))
    return -1;
  if (nscns == 0 ||
      !hdr_fits_file(file_size, get32le(b + 48), bigobj_size, get32le(b + 52), nscns, bigobj_syment))
    return -1;
  hdr->magic = machine;
  hdr->kind = hk_bigobj;
  hdr->large_file = 0;
  hdr->nscns = nscns;
  hdr->timdat = get32le(b + 8);
  hdr->symptr = get32le(b + 48);
  hdr->nsyms = get32le(b + 52);
  hdr->opthdr = 0;
  return 0;
}

}  // namespace

bool hdr_fits_file(uint32_t file_size, uint32_t symptr, uint32_t scn_offset, uint32_t nsyms,
                   uint32_t nscns, uint32_t sym_entry_size) {
  // All sums and differences wrap at 32 bits, as the header's own offsets
  // do. The section table needs room for one more header than it has.
  if (nscns >= (file_size - scn_offset) / scnhdr_size)
    return false;
  if (nsyms == 0)
    return symptr == 0;
  return symptr >= scn_offset + scnhdr_size * nscns && symptr < file_size &&
         (file_size - symptr) / sym_entry_size >= nsyms;
}

namespace {

// The bytes a header can span at one offset, read once per probe: both of
// its readings decode the same bytes.
struct header_bytes_t {
  uint8_t buf[bigobj_size];
  int32_t got;  // -1 when the offset could not be reached
  uint32_t file_size;
};

void read_header_bytes(linput_t *li, uint32_t offset, header_bytes_t *hb) {
  hb->file_size = uint32_t(qlsize(li));
  hb->got = -1;
  if (uint32_t(qlseek(li, int32_t(offset), 0)) == offset)
    hb->got = qlread(li, hb->buf, sizeof hb->buf);
}

int32_t decode_modhdr(const header_bytes_t &hb, uint32_t offset, modhdr_t *hdr, bool *swapped) {
  *swapped = false;
  ti_row = -1;
  const uint8_t *buf = hb.buf;
  int32_t got = hb.got;
  if (got < 4)
    return -1;
  uint16_t magic = get16le(buf);
  if (magic == 0) {
    uint16_t second = get16le(buf + 2);
    // 00 00 03 F3 opens an Amiga hunk file.
    if (offset == 0 && second == 0xF303)
      return -1;
    if (second == 0xFFFF)
      return read_bigobj(buf, got, hb.file_size, hdr);
  }
  // The wide layout is DEC Alpha's and comes first only for its magics.
  // Other headers are read as classic ones first and as wide ones only when
  // that fails: an x86_64 object with no optional header and flags 0x0004
  // reads as a wide header with 262,144 symbols.
  if (is_alpha(magic)) {
    int32_t r = read_wide(buf, got, hb.file_size, hdr);
    return r >= 0 ? r : read_classic_at(buf, got, offset, hb.file_size, hdr, swapped);
  }
  int32_t r = read_classic_at(buf, got, offset, hb.file_size, hdr, swapped);
  return r >= 0 ? r : read_wide(buf, got, hb.file_size, hdr);
}

const char *machine_of(const header_bytes_t &hb, uint32_t offset) {
  mod_start = offset;
  modhdr_t scratch{};
  if (decode_modhdr(hb, offset, &scratch, &hdr_swapped) < 0)
    return nullptr;
  // Inside an archive magic 0 is not taken as an object.
  if (offset != 0 && scratch.magic == 0)
    return nullptr;
  return machine_name(scratch.magic, is_ti(scratch.magic) ? ti_row : 0);
}

}  // namespace

int32_t read_modhdr(linput_t *li, modhdr_t *hdr, uint32_t offset, bool *swapped) {
  header_bytes_t hb;
  read_header_bytes(li, offset, &hb);
  return decode_modhdr(hb, offset, hdr, swapped);
}

const char *module_machine(linput_t *li, uint32_t offset) {
  header_bytes_t hb;
  read_header_bytes(li, offset, &hb);
  return machine_of(hb, offset);
}

int32_t probe_module(uint32_t offset) {
  cur_hdr.large_file = 0;
  header_bytes_t hb;
  read_header_bytes(cur_input, offset, &hb);
  if (machine_of(hb, offset) == nullptr)
    return -1;
  int32_t r = decode_modhdr(hb, offset, &cur_hdr, &hdr_swapped);
  mod_bigendian = r;
  // The filter judges the header just read, never a stale one.
  if (r < 0 || !is_wanted_machine(cur_hdr.magic))
    return -1;
  return r;
}

bool is_wanted_machine(uint16_t magic) {
  uint8_t rules = machine_rules_of(magic);
  // From the first such module on, leading undefined and zero bytes stay in
  // the patterns, unless -l texts were given.
  if ((rules & mr_keeps_leading) && lnames == nullptr)
    strip_leading = false;
  return (rules & mr_wanted) || magic == uint16_t(coff_magic);
}

uint32_t scnhdr_offset(const modhdr_t *hdr) {
  if (hdr->kind & 2)
    return bigobj_size;
  return header_base(hdr->magic) + hdr->opthdr;
}

void swap_filehdr(uint8_t *hdr) {
  for (uint32_t at : {0u, 2u, 16u, 18u})
    swap16_at(hdr + at);
  for (uint32_t at : {4u, 8u, 12u})
    swap32_at(hdr + at);
}

void swap_scnhdr(uint8_t *scnhdr) {
  for (uint32_t at : {8u, 12u, 16u, 20u, 24u, 28u, 36u})
    swap32_at(scnhdr + at);
  for (uint32_t at : {32u, 34u})
    swap16_at(scnhdr + at);
}

int32_t mod_seek(linput_t *li, uint32_t offset) {
  return qlseek(li, int32_t(mod_start + offset), 0);
}

const char *is_import_member(linput_t *li) {
  uint8_t h[classic_size];
  if (qlread(li, h, sizeof h) < int32_t(sizeof h))
    return nullptr;
  uint32_t file_size = uint32_t(qlsize(li));
  uint32_t data_size = get32le(h + 12);
  if (get16le(h) != 0 || get16le(h + 2) != 0xFFFF || get16le(h + 4) != 0)
    return nullptr;
  if (data_size == 0 || data_size > file_size - classic_size)
    return nullptr;
  // A time stamp in the future marks something else.
  if (get32le(h + 8) > uint32_t(time(nullptr)))
    return nullptr;
  return machine_name(get16le(h + 6), 0);
}
