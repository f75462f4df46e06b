// The relocation pass: masks of relocated fields, referenced names.
#pragma once
#include <cstdint>

struct relrec_t;
struct segdata_t;

void apply_relocs(uint32_t position, uint32_t scnnum, segdata_t *rec, uint32_t count);

// Each clears the mask bytes its machine's table names for the record's type,
// counted from mask index pos and never past size; false for an unknown type.
typedef bool (*mask_fn)(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_coff(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_tms320c6(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_i386(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_xcoff(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_sh(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_h8(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_ppc(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_arm(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_sh_ce(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_mips(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_amd64(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_arm64(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
bool mask_armnt(const relrec_t *r, uint8_t *mask, uint32_t size, uint32_t pos);
mask_fn choose_mask_fn(uint16_t magic);
