// Test inputs described as plain records and turned into the bytes of ELF
// relocatable objects. Every field the tool reads can be given; a field left
// at its default gets the value a well-formed object would have, so a test
// breaks one field at a time.
//
// Layout of a built object: the file header, each section's data in turn,
// the symbol table, its string table, the section-name table, then the
// section headers. Section 0 is the null section; the given sections are
// 1 to n, then come .symtab (n + 1), .strtab (n + 2) and .shstrtab (n + 3).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace elf {

using bytes = std::string;  // raw bytes

enum : uint32_t {
  progbits = 1, symtab = 2, strtab = 3, rela = 4, nobits = 8, rel = 9, symtab_shndx = 18,
  alloc = 2, execinstr = 4,
  local = 0, global = 1, weak = 2,
  notype = 0, object_type = 1, func = 2, section_type = 3, file_type = 4,
};

struct section {
  std::string name = ".text";
  uint32_t type = progbits;
  uint64_t flags = alloc | execinstr;
  bytes data{};
  uint32_t info = 0;
  std::optional<uint32_t> link{};      // default: the symbol table for REL and RELA, else 0
  std::optional<uint64_t> size{};      // default: data.size()
  std::optional<uint64_t> offset{};    // default: where data is placed
  std::optional<uint64_t> entsize{};   // default: the entry size of REL and RELA, else 0
};

struct symbol {
  std::string name{};
  uint64_t value = 0;
  uint8_t bind = global;
  uint8_t type = func;
  uint16_t shndx = 1;
  std::optional<uint32_t> name_offset{};  // force st_name
};

struct reloc {
  uint64_t offset = 0;
  uint32_t sym = 0;
  uint32_t type = 0;
  int64_t addend = 0;
};

struct object {
  bool is64 = true;
  bool big = false;
  uint16_t type = 1;                   // ET_REL
  uint16_t machine = 62;               // x86-64
  std::vector<section> sections{};
  std::vector<symbol> symbols{};       // after the null symbol
  bool with_symtab = true;
  std::optional<uint8_t> ident_class{}, ident_data{}, ident_version{};
  std::optional<uint64_t> shoff{};
  std::optional<uint16_t> shnum{}, shstrndx{}, shentsize{};
  std::optional<uint64_t> symtab_entsize{}, symtab_size{};
  std::optional<uint32_t> symtab_link{};
  bool strtab_nul = true;              // end the string table with a NUL
  uint64_t null_size = 0, null_link = 0;  // section 0's size and link (the escapes)
};

// The raw entries of a REL (rela false) or RELA section of the object's class
// and byte order.
bytes relocs(const object &o, const std::vector<reloc> &r, bool with_addend);
// A relocation section for section target.
section reloc_section(const object &o, uint32_t target, const std::vector<reloc> &r,
                      bool with_addend);
// The index of the symbol table section of the object.
uint32_t symtab_index(const object &o);

bytes build(const object &o);

}  // namespace elf
