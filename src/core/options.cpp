// Option settings and the values the process starts with.
#include "core/options.h"

#include <new>
#include <vector>

int32_t pattern_len = 32;
int32_t min_defined = 4;
bool verbose;
bool append_mode;
bool strip_leading = true;
bool skip_noncoff;
char *ctype_name;
int32_t ctype_width = 1;
char *lnames;
char *wanted_module;
char *start_func;
uint16_t start_offset;
int16_t coff_magic = 0x014C;

namespace {

// -r declarations in the order given, one per type; from parsing to exit.
std::vector<declared_reloc_t> declared_relocs;

}  // namespace

bool declare_reloc(const declared_reloc_t &d) {
  for (declared_reloc_t &old : declared_relocs) {
    if (old.type == d.type) {
      old = d;
      return true;
    }
  }
  try {
    declared_relocs.push_back(d);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

const declared_reloc_t *declared_reloc(uint16_t type) {
  for (const declared_reloc_t &d : declared_relocs)
    if (d.type == type)
      return &d;
  return nullptr;
}
