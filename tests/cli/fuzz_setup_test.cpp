// The fuzzing campaign's set-up: every switch set of fuzz/switch-sets reaches
// the code behind its switches from the seeds that make_seeds writes. A seed
// and a switch value that drift apart would otherwise show only as a
// campaign that never covers that code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/tool_runner.h"

namespace {

using switch_set_t = std::vector<std::string>;

std::vector<switch_set_t> switch_sets() {
  std::ifstream in(std::string(TARSEL_SOURCE_DIR) + "/fuzz/switch-sets");
  std::vector<switch_set_t> sets;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    switch_set_t set;
    for (std::string w; words >> w;) set.push_back(w);
    if (!set.empty() && set[0][0] != '#') sets.push_back(set);
  }
  return sets;
}

bool has(const switch_set_t &set, char letter) {
  for (const std::string &s : set)
    if (s.size() >= 2 && s[0] == '-' && s[1] == letter) return true;
  return false;
}

// The machine magic of a -g switch, or -1.
long named_magic(const switch_set_t &set) {
  for (const std::string &s : set)
    if (s.rfind("-g", 0) == 0) return std::strtol(s.c_str() + 2, nullptr, 0);
  return -1;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What the runs of one switch set over every seed reached.
struct reached_t {
  int complete = 0;    // runs that ended with 0 and a complete pattern file
  int records = 0;     // of them, pattern files with a character-class record
  int libraries = 0;   // of them, runs over a library
  int undeclared = 0;  // of them, runs over relocation types that only -r declares
  int named = 0;       // runs that ended with 0 over an object of the machine that -g names
};

const std::string old_file = "old\r\n---\r\n";

// The seeds that hold what the switch sets name, and a plain object and
// library; the others are kept out for time (the sanitized build runs the
// tool many times slower).
const char *const named_seeds[] = {
    "obj-014c.obj", "gnu.a",        "ctype-1.obj",         "ctype-2.obj",         "ctype.a",
    "alpha.obj",    "obj-0a00.obj", "obj-0160.obj",        "undeclared-014c.obj", "undeclared-8664.obj",
};

reached_t run_over_seeds(const switch_set_t &set, const std::string &seeds) {
  reached_t reached;
  temp_dir dir;
  for (const std::filesystem::path seed : named_seeds) {
    std::string input = "input" + seed.extension().string();
    EXPECT_TRUE(std::filesystem::exists(seeds + "/" + seed.string())) << seed;
    std::string bytes = read_file(seeds + "/" + seed.string());
    dir.write(input, bytes);
    if (has(set, 'a')) dir.write("input.pat", old_file);
    switch_set_t args = set;
    args.push_back(input);
    tool_result r = run_tool(dir, args);
    std::string pat = dir.exists("input.pat") ? dir.read("input.pat") : "";
    std::filesystem::remove(dir.file("input.pat"));
    // A machine that -g admits may give no line (DEC Alpha: its symbols are
    // of another format), but its objects are read.
    reached.named += r.status == 0 && bytes.size() >= 2 &&
                     (uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8) == named_magic(set);
    if (r.status != 0 || !ends_with(pat, "\r\n---\r\n") || pat == old_file ||
        (has(set, 'a') && pat.rfind("old\r\n", 0) != 0))
      continue;
    reached.complete++;
    reached.records += pat.find("\r\n$CTYPE") != std::string::npos;
    reached.libraries += input == "input.a" || input == "input.lib";
    reached.undeclared += seed.string().rfind("undeclared-", 0) == 0;
  }
  return reached;
}

TEST(FuzzSetup, TheFirstSixSwitchSetsCoverEverySwitchThatChangesTheOutput) {
  std::vector<switch_set_t> sets = switch_sets();
  ASSERT_GE(sets.size(), 6u);
  for (char letter : std::string("cwnomrpMZa")) {
    bool covered = false;
    for (size_t i = 0; i < 6; i++) covered |= has(sets[i], letter);
    EXPECT_TRUE(covered) << "-" << letter;
  }
}

TEST(FuzzSetup, EverySwitchSetReachesItsSwitchesFromTheSeeds) {
  temp_dir seeds;
  tool_result made = run_shell(seeds, std::string("'") + TARSEL_MAKE_SEEDS + "' .");
  ASSERT_EQ(made.status, 0) << made.err;
  for (const switch_set_t &set : switch_sets()) {
    std::string line;
    for (const std::string &s : set) line += s + " ";
    SCOPED_TRACE(line);
    reached_t reached = run_over_seeds(set, seeds.path);
    EXPECT_GT(reached.complete, 0);
    if (has(set, 'c') || has(set, 'w')) {
      EXPECT_GT(reached.records, 0);
    }
    // A library whose members do not match -m ends with an error.
    if (has(set, 'm')) {
      EXPECT_GT(reached.libraries, 0);
    }
    EXPECT_EQ(reached.undeclared, has(set, 'r') ? 2 : 0);
    if (has(set, 'g')) {
      EXPECT_GT(reached.named, 0);
    }
  }
}

}  // namespace
