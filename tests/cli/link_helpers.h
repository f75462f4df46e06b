// What the linker tests share: running a linker in a test's directory, and
// reading the tool's mask of a section back from its pattern line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cli/tool_runner.h"

// Runs a shell command in dir and gives its status; out gets both streams.
int run_in(const temp_dir &dir, const std::string &command, std::string &out);

// The tool's mask of a section of size bytes from its pattern line, written
// with -d (module name and start position, 0 here): true for every ".." byte.
// The leading bytes, the CRC block (all fixed) and the tail show every byte.
std::vector<bool> masked_of_line(const std::string &line, uint32_t size);
