// Option settings: set while the switches are parsed, read by every stage.
#pragma once
#include <cstdint>

extern int32_t pattern_len;      // -p: items of the leading pattern
extern int32_t min_defined;      // -M: a pattern needs more defined bytes than this
extern bool verbose;             // -v, -d
extern bool append_mode;         // -a
extern bool strip_leading;       // cleared by -Z and by the machine filter for some machines
extern bool skip_noncoff;        // -s
extern char *ctype_name;         // -c, -w: character-class table; none once its record is written
extern int32_t ctype_width;      // 1, or 2 with -w
extern char *lnames;             // -l texts joined by ':'
extern char *wanted_module;      // -m; none once its member is found
extern char *start_func;         // -n
extern uint16_t start_offset;    // -o; 0 is none, cleared by its first use
extern int16_t coff_magic;       // -g: one more machine to accept

// -rT:O:L: a relocation type that a machine's own table lacks, declared by
// the user. length bytes are masked from offset bytes after the relocated
// address; a length of 0 accepts the type without masking.
struct declared_reloc_t {
  uint16_t type;
  uint8_t offset;
  uint8_t length;
};

// Records a declaration; it replaces an earlier one of the same type. False
// when memory is exhausted.
bool declare_reloc(const declared_reloc_t &d);
// The declaration of a type, or none.
const declared_reloc_t *declared_reloc(uint16_t type);
