// The pattern file as a whole: a run writes a new file beside it, which
// replaces it when the run succeeds and is removed when the run fails.
#pragma once

// Names the pattern file after output (or name); an input that is its own
// pattern file ends the run.
void check_pattern_file(const char *name, const char *output);
// Names and checks the pattern file, then waits for its lock and opens the
// new file: empty, or in append mode a copy of the old file without its
// terminator line, after checking that line. A pattern file that is not a
// regular file (a device, a FIFO) is written directly instead.
void open_pattern_file(const char *name, const char *output);
// Ends the new file with its terminator line and closes it.
void end_pattern_file();
// Renames the ended file over the pattern file (the file its symbolic links
// lead to), and lets the next run for it go.
void commit_pattern_file();
// A failed write of the pattern file ends the run.
[[noreturn]] void pattern_write_failed();
// Lets SIGINT, SIGTERM, SIGHUP, SIGXCPU and SIGALRM remove the new file
// before the process ends, and ignores SIGPIPE (a console reader that goes away
// must not end the run) and SIGXFSZ (a file-size limit is a write error).
void catch_signals();

// Closes and removes this run's new file, if it has one that is not yet
// committed: the pattern file stays as it was.
void abandon_pattern_file();
