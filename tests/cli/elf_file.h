// A small reader of ELF files and ar archives for the ELF tests, written from
// the format (the generic ABI's headers, sections, symbols and relocations)
// and independent of the tool: the sections of a relocatable object with
// their bytes and relocations, its symbols, and the bytes of a linked image
// at an address. Both classes and byte orders. The files are our fixtures
// and the linkers' outputs; a malformed one ends the test with a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace elf_file {

struct reloc {
  uint64_t offset = 0;    // r_offset: from the section's start
  unsigned type = 0;
  unsigned type2 = 0, type3 = 0;  // MIPS n64: the second and third types of the entry
  uint32_t symbol = 0;    // symbol-table index
};

struct section {
  unsigned index = 0;
  std::string name;
  uint32_t type = 0;
  uint64_t flags = 0, addr = 0, offset = 0, size = 0;
  uint32_t link = 0, info = 0;
  std::string bytes;      // empty for SHT_NOBITS
  std::vector<reloc> relocs;  // of the SHT_REL and SHT_RELA sections that name it
};

struct symbol {
  std::string name;
  uint64_t value = 0;
  unsigned bind = 0, type = 0;
  unsigned shndx = 0;     // SHN_UNDEF 0; the extended index resolved
};

struct file {
  bool is64 = false, big_endian = false;
  unsigned type = 0, machine = 0;
  std::vector<section> sections;
  std::vector<symbol> symbols;  // of the SHT_SYMTAB section, index 0 included
  std::string error;            // empty when the file was read whole

  // The code sections: SHF_ALLOC and SHF_EXECINSTR, SHT_PROGBITS, not empty.
  std::vector<const section *> code_sections() const;
  // size bytes of the image at address addr, from the section that holds
  // them; empty when no section with contents holds them all.
  std::string at(uint64_t addr, uint64_t size) const;
};

file read(const std::string &bytes);

struct member {
  std::string name;       // "/" and padding removed, long names resolved
  std::string bytes;
};

// The members of an ar archive, the symbol index and long-name table left
// out; error set when the archive is broken.
std::vector<member> read_archive(const std::string &bytes, std::string &error);

}  // namespace elf_file
