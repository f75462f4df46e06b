// The kinds of module that are not read as objects: LTO intermediate code,
// object formats that the tool does not read, and the members that libraries
// are expected to hold besides objects.
#include "objfmt/modkind.h"

#include <cstring>

#include "objfmt/bytes.h"
#include "support/linput.h"

const modkind_info_t modkinds[mk_count] = {
    // clang -flto: LLVM bitcode, no machine code at all
    {"LLVM bitcode (-flto)", "LLVM bitcode modules (-flto)",
     "LLVM bitcode from -flto: no machine code; -s skips it"},
    // gcc -flto: a COFF or ELF object with no code beside its .gnu.lto_* sections
    {"GCC LTO object (-flto: only .gnu.lto_* sections)",
     "GCC LTO objects (-flto: only .gnu.lto_* sections)", nullptr},
    // the object format of macOS and iOS
    {"Mach-O object", "Mach-O objects", "a Mach-O object: -s skips it"},
    // 16-bit and 32-bit x86 Object Module Format
    {"OMF object", "OMF objects", "an OMF object: -s skips it"},
    // an ELF relocatable object of a machine that is not read
    {"ELF object of a machine not read", "ELF objects of machines not read", nullptr},
    // an ELF executable, shared object or core file: linked, not relocatable
    {"linked ELF file (executable, shared object or core file)",
     "linked ELF files (executables, shared objects or core files)", nullptr},
    // anything else, kept apart from the expected kinds below
    {"of an unknown format", "of an unknown format", nullptr},
    // short import member of an import library: names only
    {nullptr, nullptr, "an import member: -s skips it"},
    // compiled resource file: data only
    {nullptr, nullptr, "a resource file: -s skips it"},
};

uint32_t skipped_kinds[mk_count];

void reset_skipped_kinds() { memset(skipped_kinds, 0, sizeof skipped_kinds); }

void note_skipped(modkind_t kind) { ++skipped_kinds[kind]; }

namespace {

constexpr uint32_t probe_size = 16;

bool is_llvm_bitcode(const uint8_t *b) {
  // 'B' 'C' 0xC0DE, or the wrapper whose magic is 0x0B17C0DE (little-endian).
  return memcmp(b, "BC\xC0\xDE", 4) == 0 || get32le(b) == 0x0B17C0DE;
}

bool is_macho(const uint8_t *b) {
  uint32_t m = get32be(b);
  // 32-bit and 64-bit, as stored big-endian and little-endian.
  return m == 0xFEEDFACE || m == 0xFEEDFACF || m == 0xCEFAEDFE || m == 0xCFFAEDFE;
}

bool is_omf(const uint8_t *b) {
  // THEADR or LHEADR: a record of one counted name and its checksum byte.
  return (b[0] == 0x80 || b[0] == 0x82) && get16le(b + 1) == b[3] + 2u;
}

bool is_short_import(const uint8_t *b) {
  // 0 and 0xFFFF where an object has its machine and section count, and
  // version 0: a big object has 0xFFFF there too, with a later version.
  return get16le(b) == 0 && get16le(b + 2) == 0xFFFF && get16le(b + 4) == 0;
}

bool is_resource(const uint8_t *b) {
  // The empty 32-byte entry that opens a compiled resource file.
  static const uint8_t head[probe_size] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  return memcmp(b, head, probe_size) == 0;
}

}  // namespace

modkind_t module_kind(linput_t *li, uint32_t offset) {
  uint8_t b[probe_size] = {};
  if (uint32_t(qlseek(li, int32_t(offset), 0)) != offset ||
      qlread(li, b, probe_size) != int32_t(probe_size))
    return mk_unknown;
  if (is_llvm_bitcode(b))
    return mk_llvm_bitcode;
  if (is_macho(b))
    return mk_macho;
  if (is_omf(b))
    return mk_omf;
  if (is_short_import(b))
    return mk_import;
  if (is_resource(b))
    return mk_resource;
  return mk_unknown;
}
