// The input run: one input file from opening to the summary line.
#pragma once

// Clears the run's counters and the bytes its modules have claimed.
void reset_run();
void run_input(const char *name, const char *output);
