// Every library that a user of the mingw-w64 toolchains has on disk goes
// through the tool with -s: import libraries of every system DLL, the C
// runtime, libgcc and its companions. Each run must end well: status 0,
// nothing on standard error, a summary line, and a pattern file of
// well-formed lines (one per section that the summary counts as given)
// closed by its terminator. The runs are shared among a few threads, each
// with its own temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/tool_runner.h"

namespace fs = std::filesystem;

namespace {

bool is_library(const fs::path &p) { return p.extension() == ".a" || p.extension() == ".lib"; }

void add_libraries_of(const fs::path &dir, std::vector<std::string> &out) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file() && is_library(e.path())) out.push_back(e.path().string());
}

// The targets' own libraries and those of every compiler version for them.
std::vector<std::string> toolchain_libraries() {
  std::vector<std::string> libs;
  for (const char *dir : {"/usr/i686-w64-mingw32/lib", "/usr/x86_64-w64-mingw32/lib"}) add_libraries_of(dir, libs);
  std::error_code ec;
  for (const auto &target : fs::directory_iterator("/usr/lib/gcc", ec)) {
    std::string name = target.path().filename().string();
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "-w64-mingw32") != 0) continue;
    for (const auto &version : fs::directory_iterator(target.path(), ec))
      if (version.is_directory()) add_libraries_of(version.path(), libs);
  }
  std::sort(libs.begin(), libs.end());
  return libs;
}

bool is_hex_or_dot(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '.'; }

// The fixed head of a pattern line: 32 leading items, the CRC block length,
// the CRC and the length, each followed by a blank.
bool well_formed_head(const std::string &line) {
  static const std::string shape = std::string(64, 'x') + " xx xxxx xxxx ";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); i++)
    if (shape[i] == ' ' ? line[i] != ' ' : !is_hex_or_dot(line[i]) || (i > 64 && line[i] == '.')) return false;
  return true;
}

// "NAME: skipped S, total T" with the marker exactly when S equals T.
bool parse_summary(const std::string &out, const std::string &input, long &skipped, long &total) {
  std::string head = input + ": skipped ";
  if (out.compare(0, head.size(), head) != 0) return false;
  char *end = nullptr;
  skipped = std::strtol(out.c_str() + head.size(), &end, 10);
  if (std::strncmp(end, ", total ", 8) != 0) return false;
  total = std::strtol(end + 8, &end, 10);
  std::string rest = end;
  return rest == (skipped == total ? " (SKIPPED ALL MODULES!)\n" : "\n") && skipped <= total;
}

// Runs one library in dir; gives what went wrong, or nothing.
std::string check_library(const temp_dir &dir, const std::string &path) {
  std::string input = fs::path(path).filename().string();
  std::string pat = input.substr(0, input.rfind('.')) + ".pat";
  fs::copy_file(path, dir.file(input), fs::copy_options::overwrite_existing);
  tool_result r = run_tool(dir, {"-s", input});
  std::string written = dir.exists(pat) ? dir.read(pat) : "";
  fs::remove(dir.file(input));
  fs::remove(dir.file(pat));

  std::string where = path + ": ";
  if (r.status != 0) return where + "status " + std::to_string(r.status) + ", " + r.err;
  if (!r.err.empty()) return where + "standard error: " + r.err;
  long skipped = 0, total = 0;
  if (!parse_summary(r.out, input, skipped, total)) return where + "summary: " + r.out;
  const std::string end = "---\r\n";
  if (written.size() < end.size() || written.compare(written.size() - end.size(), end.size(), end) != 0)
    return where + "the pattern file does not end with its terminator";
  long lines = 0;
  for (size_t at = 0; at < written.size() - end.size(); lines++) {
    size_t eol = written.find("\r\n", at);
    std::string line = written.substr(at, eol - at);
    if (line.find('\n') != std::string::npos || !well_formed_head(line))
      return where + "line " + std::to_string(lines + 1) + ": " + line.substr(0, 200);
    at = eol + 2;
  }
  if (lines != total - skipped)
    return where + std::to_string(lines) + " lines, summary " + r.out;
  return "";
}

TEST(ToolchainLibraries, EveryLibraryRunsCleanlyWithSkip) {
  std::vector<std::string> libs = toolchain_libraries();
  if (libs.empty())
    GTEST_SKIP() << "no mingw-w64 libraries installed (tests/scripts/install-deps.sh installs them)";

  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::string> problems;
  auto worker = [&] {
    temp_dir dir;
    for (size_t i; (i = next++) < libs.size();) {
      std::string p = check_library(dir, libs[i]);
      if (!p.empty()) {
        std::lock_guard<std::mutex> g(lock);
        problems.push_back(p);
      }
    }
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; t++) threads.emplace_back(worker);
  for (auto &t : threads) t.join();

  std::sort(problems.begin(), problems.end());
  for (const auto &p : problems) ADD_FAILURE() << p;
  RecordProperty("libraries", int(libs.size()));
}

}  // namespace
