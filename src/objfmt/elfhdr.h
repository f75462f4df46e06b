// ELF recognition: the on-disk records of the file header, section header,
// symbol and relocation entries, their readers into normalized records, and
// the recognition of ELF files and of linker-script texts.
#pragma once
#include <cstdint>

#include "objfmt/bytes.h"

struct linput_t;

// On-disk records, fields as byte arrays: no padding, any alignment.
struct elf32_ehdr_raw_t {
  uint8_t ident[16], type[2], machine[2], version[4], entry[4], phoff[4], shoff[4], flags[4],
      ehsize[2], phentsize[2], phnum[2], shentsize[2], shnum[2], shstrndx[2];
};
static_assert(sizeof(elf32_ehdr_raw_t) == 52);
struct elf64_ehdr_raw_t {
  uint8_t ident[16], type[2], machine[2], version[4], entry[8], phoff[8], shoff[8], flags[4],
      ehsize[2], phentsize[2], phnum[2], shentsize[2], shnum[2], shstrndx[2];
};
static_assert(sizeof(elf64_ehdr_raw_t) == 64);
struct elf32_shdr_raw_t {
  uint8_t name[4], type[4], flags[4], addr[4], offset[4], size[4], link[4], info[4],
      addralign[4], entsize[4];
};
static_assert(sizeof(elf32_shdr_raw_t) == 40);
struct elf64_shdr_raw_t {
  uint8_t name[4], type[4], flags[8], addr[8], offset[8], size[8], link[4], info[4],
      addralign[8], entsize[8];
};
static_assert(sizeof(elf64_shdr_raw_t) == 64);
struct elf32_sym_raw_t {
  uint8_t name[4], value[4], size[4], info, other, shndx[2];
};
static_assert(sizeof(elf32_sym_raw_t) == 16);
struct elf64_sym_raw_t {
  uint8_t name[4], info, other, shndx[2], value[8], size[8];
};
static_assert(sizeof(elf64_sym_raw_t) == 24);
struct elf32_rel_raw_t {
  uint8_t offset[4], info[4];
};
static_assert(sizeof(elf32_rel_raw_t) == 8);
struct elf32_rela_raw_t {
  uint8_t offset[4], info[4], addend[4];
};
static_assert(sizeof(elf32_rela_raw_t) == 12);
struct elf64_rel_raw_t {
  uint8_t offset[8], info[8];
};
static_assert(sizeof(elf64_rel_raw_t) == 16);
struct elf64_rela_raw_t {
  uint8_t offset[8], info[8], addend[8];
};
static_assert(sizeof(elf64_rela_raw_t) == 24);

// The format's numbers that the reader tests.
enum : uint32_t {
  et_rel = 1, et_exec = 2, et_dyn = 3, et_core = 4,
  sht_progbits = 1, sht_symtab = 2, sht_strtab = 3, sht_rela = 4, sht_rel = 9,
  sht_symtab_shndx = 18,
  shf_alloc = 0x2, shf_execinstr = 0x4,
  shn_undef = 0, shn_loreserve = 0xFF00, shn_xindex = 0xFFFF,
  stb_local = 0, stb_global = 1, stb_weak = 2, stb_gnu_unique = 10,
  stt_notype = 0, stt_object = 1, stt_func = 2, stt_section = 3, stt_file = 4,
  stt_gnu_ifunc = 10,
};

// The file header, normalized. The section count and the string-table
// section are as the header holds them; their escapes (a count of 0, an
// index of shn_xindex) are resolved from section 0 by the loader.
struct elfhdr_t {
  bool is64;
  bool big;             // numbers and code are big-endian
  uint16_t type;
  uint16_t machine;
  uint32_t flags;
  uint64_t shoff;       // from the module start
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};

struct elfscn_t {
  uint32_t name;        // offset in the section-name table
  uint32_t type;
  uint64_t flags;
  uint64_t offset;      // from the module start
  uint64_t size;
  uint32_t link;
  uint32_t info;
  uint64_t entsize;
};

struct elfsym_t {
  uint64_t value;
  uint32_t name;        // offset in the string table
  uint32_t shndx;       // the 16-bit field widened; shn_xindex: see the index table
  uint8_t info;         // binding in the high half, type in the low
  uint8_t other;
};

// What the bytes at a module's start are.
enum class elf_kind : uint8_t {
  none,         // not ELF
  relocatable,  // a relocatable object whose header reads
  executable,
  shared,
  core,
  other_type,   // a type of no use here (none, or an OS or processor one)
  bad,          // the ELF magic, but a class, byte order or version that does not read
};

// What the module at offset is; hdr is filled for a relocatable object.
elf_kind probe_elf(linput_t *li, uint32_t offset, elfhdr_t *hdr);
// The words for a kind that is not a relocatable object: "executable",
// "shared object", "core file".
const char *elf_kind_text(elf_kind k);
uint32_t elf_shdr_size(bool is64);
uint32_t elf_sym_size(bool is64);
uint32_t elf_rel_size(bool is64, bool rela);

// A section header from its raw record.
template <bool is64, bool big>
inline elfscn_t decode_shdr(const uint8_t *p) {
  elfscn_t s;
  if constexpr (is64) {
    auto r = reinterpret_cast<const elf64_shdr_raw_t *>(p);
    s = {get32(r->name, big), get32(r->type, big), get64(r->flags, big), get64(r->offset, big),
         get64(r->size, big), get32(r->link, big), get32(r->info, big), get64(r->entsize, big)};
  } else {
    auto r = reinterpret_cast<const elf32_shdr_raw_t *>(p);
    s = {get32(r->name, big), get32(r->type, big), get32(r->flags, big), get32(r->offset, big),
         get32(r->size, big), get32(r->link, big), get32(r->info, big), get32(r->entsize, big)};
  }
  return s;
}

template <bool is64, bool big>
inline elfsym_t decode_sym(const uint8_t *p) {
  elfsym_t s;
  if constexpr (is64) {
    auto r = reinterpret_cast<const elf64_sym_raw_t *>(p);
    s = {get64(r->value, big), get32(r->name, big), get16(r->shndx, big), r->info, r->other};
  } else {
    auto r = reinterpret_cast<const elf32_sym_raw_t *>(p);
    s = {get32(r->value, big), get32(r->name, big), get16(r->shndx, big), r->info, r->other};
  }
  return s;
}

// A relocation entry's offset, symbol and type; the addend of RELA entries
// is not needed, since a field is masked whatever it holds.
struct elfrel_t {
  uint64_t offset;
  uint32_t sym;
  uint32_t type;
};

// r_info: symbol in the high 24 bits and type in the low 8 of a 32-bit
// word; symbol and type in the high and low halves of a 64-bit one.
template <bool is64, bool big>
inline elfrel_t decode_rel(const uint8_t *p) {
  if constexpr (is64) {
    auto r = reinterpret_cast<const elf64_rel_raw_t *>(p);
    uint64_t info = get64(r->info, big);
    return {get64(r->offset, big), uint32_t(info >> 32), uint32_t(info)};
  } else {
    auto r = reinterpret_cast<const elf32_rel_raw_t *>(p);
    uint32_t info = get32(r->info, big);
    return {get32(r->offset, big), info >> 8, info & 0xFF};
  }
}

// The 64-bit MIPS r_info: r_sym as a 32-bit word, then the bytes r_ssym,
// r_type3, r_type2 and r_type. The three types are packed into one number,
// r_type in the low byte, r_type2 in the next and r_type3 above it.
template <bool big>
inline elfrel_t decode_mips64_rel(const uint8_t *p) {
  auto r = reinterpret_cast<const elf64_rel_raw_t *>(p);
  const uint8_t *info = r->info;
  return {get64(r->offset, big), get32(info, big),
          uint32_t(info[7]) | uint32_t(info[6]) << 8 | uint32_t(info[5]) << 16};
}

// A text file that begins as a GNU linker script does (comments, then
// commands such as OUTPUT_FORMAT, GROUP and INPUT): true, with the base
// names of the files its GROUP and INPUT commands name (AS_NEEDED lists
// included), separated by blanks, in names.
bool read_linker_script(linput_t *li, char *names, uint32_t capacity);
