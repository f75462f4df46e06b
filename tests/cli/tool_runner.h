// Runs the built tool as a user would: in a fresh temporary directory, with
// standard input from /dev/null, capturing both output streams.
#pragma once
#include <string>
#include <vector>

// The tests are built with the sanitizers: a run of the tool costs many times
// an optimized one, and its memory figures are the sanitizer's.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

struct tool_result {
  int status;        // exit status, or 128 + signal number
  std::string out;   // standard output
  std::string err;   // standard error
};

// A fresh directory, removed with its contents at the end of the scope.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;
  std::string file(const std::string &name) const { return path + "/" + name; }
  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
};

// The names in the folder, sorted: what a run left there.
std::vector<std::string> names_in(const std::string &dir);

// Runs the tool in dir with the given arguments and extra environment
// entries ("NAME=value").
tool_result run_tool(const temp_dir &dir, const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {});

// Runs a shell script in dir as run_tool runs the tool; $TARSEL names the tool.
tool_result run_shell(const temp_dir &dir, const std::string &script);

// What a fatal report writes on standard error. Off a terminal (run_tool's
// standard input is /dev/null) it ends with its message line: the message
// without the line feeds it ends in, and one line feed. On a terminal the
// message as given, the line feed the report adds, and the prompt.
std::string report_text(const std::string &message);
std::string terminal_report_text(const std::string &message);

std::string fixture_path(const std::string &name);
// A fixture made by the LLVM 19 tools: in the fixtures' llvm19 folder, or
// one of the few at the top level that stand for them in the hostile-input
// tests.
std::string llvm19_fixture_path(const std::string &name);
std::string read_file(const std::string &path);
