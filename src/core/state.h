// The run state: the input being processed, the pattern file, the counts of
// the summary line, and the name of the module that the reports name.
#pragma once
#include <cstdint>
#include <cstdio>

struct linput_t;

extern char input_name[261];   // the input being processed; empty between runs
extern linput_t *cur_input;    // open from the start of a run to the end of processing
extern char pat_name[261];     // the pattern file; keeps the last name
extern FILE *pat_file;         // open from its creation to the end of processing
extern int32_t total_count;    // sections offered to the writer plus modules skipped whole
extern int32_t skipped_count;  // those of them that gave no line
extern bool start_found;       // the -n function was found in this run
extern char mod_name[512];     // set at the start of every module run; never cleared
