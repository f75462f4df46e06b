// The pattern file as a whole: opened once per input run, ended with its
// terminator line, or undone when the run fails.
#pragma once

// Names the pattern file after output (or name) and opens it: created, or in
// append mode opened at its terminator line after checking it.
void open_pattern_file(const char *name, const char *output);
// Ends the pattern file with its terminator line and closes it.
void close_pattern_file();
// A failed write of the pattern file ends the run.
[[noreturn]] void pattern_write_failed();
// Lets SIGINT, SIGTERM, SIGHUP, SIGXCPU and SIGALRM undo the pattern file
// before the process ends, and ignores SIGPIPE (a console reader that goes away
// must not end the run) and SIGXFSZ (a file-size limit is a write error).
void catch_signals();

// Closes an unfinished pattern file and undoes this run's writes to it: a file
// the run created is removed, a file it appended to gets its old bytes back.
void abandon_pattern_file();
