/*
 * Runs shell commands in a test's directory and rebuilds a section's byte mask from its pattern
 * line, so that tests can set it against real linker output.
 */
#include "cli/link_helpers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

int run_in(const temp_dir &dir, const std::string &command, std::string &out) {
  std::string full = "cd '" + dir.path + "' && " + command + " </dev/null 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<bool> masked_of_line(const std::string &line, uint32_t size) {
  std::vector<std::string> tokens;
  std::istringstream words(line);
  for (std::string w; words >> w;) tokens.push_back(w);
  std::vector<bool> masked(size, false);
  // A malformed line is recorded as a failure and yields an all-false mask, so the caller can
  // still index size entries.
  if (tokens.size() < 6 || tokens[1] != "0000") {
    ADD_FAILURE() << "pattern line: " << line;
    return masked;
  }
  const std::string &lead = tokens[2];
  uint32_t p = 0;
  for (; p < size && 2 * p < lead.size(); p++) masked[p] = lead.compare(2 * p, 2, "..") == 0;
  p += uint32_t(std::stoul(tokens[3], nullptr, 16));  // the CRC block, all defined
  // A line ending in a blank has an empty tail; its last token would be another field.
  std::string tail = line.back() == ' ' ? "" : tokens.back();
  EXPECT_EQ(tail.size(), 2 * (size > p ? size - p : 0)) << line;
  for (uint32_t k = 0; p < size && 2 * k < tail.size(); p++, k++) masked[p] = tail.compare(2 * k, 2, "..") == 0;
  return masked;
}
