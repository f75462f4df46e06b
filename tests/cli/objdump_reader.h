// The COFF modules of an object file or library as the LLVM object tools
// read them: llvm-readobj's report of the file headers, sections with their
// contents, expanded relocations and symbols, turned into plain records. The
// tests derive the expected pattern lines from these records, so that the
// tool is checked against an independent reading of the same bytes. The
// member offsets of an archive come from llvm-ar's listing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace readobj {

struct reloc {
  uint32_t offset = 0;       // from the start of the section
  unsigned type = 0;         // the type number of the machine
  uint32_t symbol = 0;       // raw symbol-table index
};

struct section {
  int number = 0;            // 1-based
  std::string name;          // resolved through the string table
  std::string raw_name;      // the 8-byte name field, up to its first NUL
  uint32_t flags = 0;
  uint32_t size = 0;
  uint32_t raw_data = 0;     // offset of the contents, 0 when there are none
  std::vector<uint8_t> data; // only when read with contents
  std::vector<reloc> relocs;
};

struct symbol {
  uint32_t index = 0;        // raw index of the primary entry
  std::string name;
  uint32_t value = 0;
  int32_t section = 0;       // 0 undefined, negative special numbers
  unsigned type = 0;         // basic type in bits 0-3, derived type in bits 4-5
  unsigned storage_class = 0;
  unsigned aux_count = 0;
};

struct module {
  std::string name;          // the member name, or the file as given for a lone object
  bool import_member = false;// a short import header rather than an object
  unsigned machine = 0;
  uint32_t symbol_count = 0; // raw entries, auxiliary ones included
  std::vector<section> sections;
  std::vector<symbol> symbols;
};

struct member {
  std::string name;
  uint32_t data_offset = 0;  // of the member's first data byte in the archive
};

// The LLVM tools are run by their plain names, or with a version suffix
// ("-19") where an older release does not know a file's machine.

// True when llvm-readobj can be run.
bool available(const std::string &version = "");

// Every module of the file at path, in file order. Contents are read only
// when with_data is set. A failure of llvm-readobj is an empty result and a
// message in error.
std::vector<module> read_modules(const std::string &path, bool with_data, std::string &error,
                                 const std::string &version = "");

// The members of the archive at path as llvm-ar lists them, symbol indexes
// and long-name table left out, in file order. A failure is an empty result
// and a message in error.
std::vector<member> read_members(const std::string &path, std::string &error,
                                 const std::string &version = "");

}  // namespace readobj
