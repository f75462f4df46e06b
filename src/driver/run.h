// The input run: one input file from opening to the summary line, and the
// pattern file as a whole.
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

void reset_run();
void run_input(const char *name, const char *output);

// Names the pattern file after output (or name) and opens it: created, or in
// append mode opened at its terminator line after checking it.
void open_pattern_file(const char *name, const char *output);
// Ends the pattern file with its terminator line and closes it.
void close_pattern_file();
// A failed write of the pattern file ends the run.
[[noreturn]] void pattern_write_failed();
// Lets SIGINT, SIGTERM and SIGHUP undo the pattern file before the process ends,
// and ignores SIGPIPE: a console reader that goes away must not end the run.
void catch_signals();

// Closes an unfinished pattern file and undoes this run's writes to it: a file
// the run created is removed, a file it appended to gets its old bytes back.
void abandon_pattern_file();
