// Recognition of the object header variants, the normalized header and the
// recognition state of the module being looked at.
#pragma once
#include <cstdint>

struct linput_t;

// Header kinds: bit 0 PE-style object, bit 1 56-byte header with 20-byte
// symbols, bit 2 wide header.
enum : uint8_t { hk_classic = 0, hk_pe = 1, hk_bigobj = 3, hk_wide = 4 };

struct modhdr_t {
  uint16_t magic;
  uint8_t kind;
  uint8_t large_file;   // a wide header's symbol offset has a non-zero high half
  uint32_t nscns;
  uint32_t nsyms;       // a byte count for the DEC Alpha magics
  uint32_t timdat;
  uint32_t symptr;      // from the module start
  uint16_t opthdr;
  uint16_t flags;
};

extern modhdr_t cur_hdr;        // the module being loaded (probe_module)
extern uint32_t mod_start;      // its start in the input (module_machine)
extern bool hdr_swapped;        // its header and tables are stored big-endian
extern int32_t mod_bigendian;   // its code and data words are big-endian
extern int32_t ti_family;       // family of the last TI header with a known target id; never reset
extern int32_t ti_row;          // machine row of the last TI header, -1 when none

int32_t probe_module(uint32_t offset);
int32_t read_modhdr(linput_t *li, modhdr_t *hdr, uint32_t offset, bool *swapped);
const char *module_machine(linput_t *li, uint32_t offset);
bool is_wanted_machine(uint16_t magic);
bool hdr_fits_file(uint32_t file_size, uint32_t symptr, uint32_t scn_offset,
                   uint32_t nsyms, uint32_t nscns, uint32_t sym_entry_size);
uint32_t scnhdr_offset(const modhdr_t *hdr);
void swap_filehdr(uint8_t *hdr);    // 20-byte classic header
void swap_scnhdr(uint8_t *scnhdr);  // 40-byte section header
int32_t mod_seek(linput_t *li, uint32_t offset);
const char *is_import_member(linput_t *li);
