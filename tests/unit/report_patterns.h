// Regular expressions for the reports that death tests expect.
#pragma once
#include <cstdio>
#include <string>

// A literal text as an anchored regular expression.
inline std::string exactly(const std::string &text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos)
      re += '\\';
    re += c;
  }
  return re + "$";
}

// The short-read report at pos.
inline std::string read_error_at(unsigned long pos) {
  char buf[96];
  snprintf(buf, sizeof buf, "read error at 0x%lx \\(try to use switch -s\\)", pos);
  return buf;
}
