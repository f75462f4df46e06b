// Option settings and the values the process starts with.
#include "core/options.h"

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
