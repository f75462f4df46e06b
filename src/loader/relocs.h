// Relocation entries of every layout, normalized.
#pragma once
#include <cstdint>

struct linput_t;
struct modhdr_t;

struct relrec_t {
  uint64_t vaddr;     // low half: offset of the field in the section
  int32_t symndx;     // -1: none
  uint16_t type;
  uint8_t size;       // classic entries: bits 0-4 of the type word's high byte
  uint8_t sign;       // classic entries: bit 7 of the type word's high byte
  uint16_t extra;     // TI entries: the word at offset 8
  uint32_t offset;    // ARM, SH and H8 entries: their offset word
};

uint32_t reloc_entry_size(uint16_t magic);
void read_relocs(linput_t *li, relrec_t *records, const modhdr_t *hdr, bool swapped,
                 uint32_t count);
