// Option settings: set while the switches are parsed, read by every stage.
#pragma once
#include <cstdint>

extern int32_t pattern_len;      // -p: items of the leading pattern
extern int32_t min_defined;      // -M: a pattern needs more defined bytes than this
extern bool verbose;             // -v, -d
extern bool append_mode;         // -a; the wildcard run sets it after a first match with an output name
extern bool strip_leading;       // cleared by -Z and by the machine filter for some machines
extern bool skip_noncoff;        // -s
extern char *ctype_name;         // -c, -w: character-class table; none once its record is written
extern int32_t ctype_width;      // 1, or 2 with -w
extern char *lnames;             // -l texts joined by ':'
extern char *wanted_module;      // -m; none once its member is found
extern char *start_func;         // -n
extern uint16_t start_offset;    // -o; 0 is none, cleared by its first use
extern int16_t coff_magic;       // -g: one more machine to accept

bool is_switch_arg(char c);
// The switch text of one argument, or none when the argument was a response
// file or an environment variable and has been applied whole. The text of a
// quoted switch lives in a buffer that the next quoted switch overwrites.
const char *expand_arg(const char *text);
// Applies one switch argument (also @file, $VAR and quoted forms).
void parse_switch(const char *text);
// Runs the input run for every ordinary file that matches pattern.
void run_wildcards(const char *pattern, const char *output);
int tarsel_main(int argc, char **argv);
