// Test inputs described as plain records and turned into the bytes of COFF
// objects and ar archives. Every field the tools read can be given; a field
// left at its default gets the value a well-formed file would have, so a test
// breaks one field at a time.
//
// Layout of a built object: header, optional header (zeros), section table,
// then for each section its data and its relocations, then the symbol table,
// the string table and the trailer. Nothing is aligned. The section table
// always follows the header as written (24 bytes for a wide header, whatever
// its magic).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace coff {

using bytes = std::string;  // raw bytes

bytes hex(const char *text);  // "55 8B EC" -> bytes; blanks ignored

// Numbers as bytes, little- or big-endian.
bytes le16(uint16_t v);
bytes le32(uint32_t v);
bytes be16(uint16_t v);
bytes be32(uint32_t v);

enum class layout {
  classic,   // 20-byte header (22 with the TI target id for magics 0xC1, 0xC2)
  wide,      // 24-byte header, DEC Alpha layout
  bigobj,    // 56-byte header, 20-byte symbols
};

struct reloc {
  uint32_t vaddr = 0;
  int32_t symndx = -1;
  uint16_t type = 0;      // classic: the whole 16-bit type word
  uint16_t extra = 0;     // TI: word at offset 8
  uint32_t offset = 0;    // ARM, SH, H8: offset word
};

struct section {
  std::string name = ".text";          // up to 8 bytes, NUL-padded
  uint32_t flags = 0x60000020;
  bytes data{};                        // raw contents
  std::vector<reloc> relocs{};
  std::optional<uint32_t> size{};      // default: data.size()
  std::optional<uint32_t> scnptr{};    // default: where data is placed (0 when data is empty)
  std::optional<uint32_t> relptr{};    // default: where relocs are placed (0 when none)
  std::optional<uint16_t> nreloc{};    // default: relocs.size()
  uint16_t nlnno = 0;
  uint32_t paddr = 0;
  uint32_t vaddr_field = 0;
};

struct symbol {
  std::string name{};                  // > 8 bytes goes to the string table
  uint32_t value = 0;
  int32_t scnum = 1;
  uint16_t type = 0;
  uint8_t sclass = 2;
  std::vector<bytes> aux{};            // raw auxiliary entries (padded to entry size)
  std::optional<uint8_t> numaux{};     // default: aux.size()
  std::optional<uint32_t> strx{};      // force a string-table offset (name ignored)
};

// A symbol by name, section number and storage class.
symbol sym(const char *name, int32_t scnum = 1, uint8_t sclass = 2);

struct object {
  uint16_t magic = 0x014C;
  layout kind = layout::classic;
  bool big_endian = false;             // classic only: every number stored byte-swapped
                                       // (Intel 960 relocations stay little-endian)
  uint16_t flags = 0;
  uint16_t opthdr = 0;                 // zero bytes of optional header are written
  uint32_t timdat = 0;
  std::optional<uint16_t> ti_target{}; // magics 0xC1/0xC2: target id at offset 20 (default 0)
  uint16_t bigobj_version = 2;         // big object: the magic is its machine word
  std::vector<section> sections{};
  std::vector<symbol> symbols{};
  bool strtab = true;                  // write the string table (its length word too),
                                       // also when there are no symbols
  std::optional<uint32_t> strtab_len{};// force the length word
  // Forced header fields; defaults follow from the contents.
  std::optional<uint32_t> nscns{}, symptr{}, nsyms{};
  std::optional<uint32_t> symptr_high{};  // wide: high half of the symbol offset
  bytes trailer{};                     // appended after everything
};

// Entry sizes chosen by magic as the tool reads them.
uint32_t symbol_entry_size(const object &o);   // 18, 20 or 24
uint32_t reloc_entry_size(uint16_t magic);     // 10, 12, 14 or 16
uint32_t section_entry_size(uint16_t magic);   // 40, or 48 for 0xC2

bytes build(const object &o);

// Layout facts of a built object, for tests that need offsets.
struct placed {
  uint32_t scnhdr_offset = 0;          // header size (+ opthdr unless big object)
  std::vector<uint32_t> data_offset{}, reloc_offset{};  // per section, also when empty
  uint32_t symptr = 0;                 // 0 when there are no symbols
  uint32_t strtab_offset = 0;          // where the length word is (or would be)
};
placed layout_of(const object &o);

// Short import header (an import-library member).
struct import_member {
  uint16_t machine = 0x014C;
  uint32_t timdat = 0;
  std::string symbol = "_foo@4";
  std::string dll = "foo.dll";
  uint16_t version = 0;
  std::optional<uint32_t> data_size{}; // default: the two names with their NULs
};
bytes build(const import_member &m);

struct member {
  std::string name{};                  // header name field as stored (cut/padded to 16)
  bytes data{};
  std::optional<std::string> size_field{};  // raw 10-byte size text, default decimal data size
  std::string end_marker = "`\n";
  char pad = '\n';                     // written after data of odd size
};

struct archive {
  std::string signature = "!<arch>\n";
  std::vector<member> members{};       // odd sizes get their pad byte
  bytes trailer{};
};

bytes build(const archive &a);
// A GNU-style library: "/" index (empty), "//" long names for names over 15
// characters, each member named "name/" or "/N".
archive gnu_library(const std::vector<std::pair<std::string, bytes>> &modules);

// The tool's recognition wants a file to have room for one more section
// header than its table holds; the smallest objects get it as trailing bytes.
extern const bytes room_for_one_more_header;

// One code section of code with the global public name at its start, and
// that room after it.
object function_object(const bytes &code, const std::string &name = "_fn");

}  // namespace coff
