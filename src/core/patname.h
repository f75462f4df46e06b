// The pattern file's name, from the input's name and the pattern-file name
// of the command line.
#pragma once
#include <string>

// A pattern-file name that names a folder: an existing directory, or a name
// that ends in '/'. The folder receives the file named after the input.
bool is_folder_name(const char *output);
// A pattern-file name that is an existing device or FIFO: written as given.
bool is_device_name(const char *output);
// The pattern file for input: beside it and named after it without an
// output name; in the folder that output names; output itself when it is a
// device or FIFO; otherwise output with its extension replaced by, or
// extended with, "pat". The name is whole, never cut.
std::string pattern_file_name(const char *input, const char *output);
