// The entry point and the command line.
#pragma once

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
