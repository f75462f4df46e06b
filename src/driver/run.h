// The input run: one input file from opening to the summary line.
#pragma once

// Clears the run's counters and the bytes its modules have claimed.
void reset_run();
// One input run. It opens the pattern file (opens) or writes on in the one
// that an earlier run of the same wildcard run left open, and it ends and
// commits the file (commits) or leaves it open for the next run.
void run_input(const char *name, const char *output, bool opens, bool commits);
// path is an existing regular file that the tool reads as an input: an
// archive or an accepted object module. The recognition state that the probe
// changes is set anew by every input run's own probe, and a probe that
// recognises the file is followed by the end of the process.
bool is_input_file(const char *path);
