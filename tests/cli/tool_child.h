// The built tool as a child process that a test can watch while it runs:
// under a file-size limit, with a terminal as its standard input so that a
// fatal report waits at its prompt, or signalled in the middle of a run. Like
// run_tool it runs in the given directory and captures both output streams.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/tool_runner.h"

struct child_options {
  uint64_t file_size_limit = 0;   // RLIMIT_FSIZE when not 0, as ulimit -f sets it:
                                  // SIGXFSZ reaches the tool with its default action
  bool hold_stdin = false;        // standard input is a pseudo-terminal in raw mode,
                                  // open until finish_tool; otherwise /dev/null
  bool stdout_unread = false;     // standard output is a pipe that nobody reads, so
                                  // every write to it fails (as when `| head` is done)
};

struct tool_child {
  pid_t pid = -1;
  int stdin_fd = -1;              // under hold_stdin the terminal's master side: what
                                  // is written there is typed at the terminal
  int terminal_fd = -1;           // and its slave side, the tool's standard input
  std::string out_name, err_name;
};

// Starts the tool in dir. SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGALRM
// and SIGXFSZ reach it with their default dispositions, whatever the test
// process inherited.
tool_child start_tool(const temp_dir &dir, const std::vector<std::string> &args,
                      const child_options &opt = {});
// Closes the held standard input, waits for the tool and collects its result.
tool_result finish_tool(tool_child &child);

// True once the tool has ended (it is not reaped); false when it has not
// within seconds.
bool wait_for_end(const tool_child &child, double seconds);
// What is typed at the held terminal and not yet read.
std::string unread_terminal_input(const tool_child &child);

// True once the tool has ended (it is not reaped) or its standard error ends
// with the fatal report's prompt; false when neither happened within seconds.
bool wait_for_prompt(const tool_child &child, double seconds);

// Peak memory of a running tool, in KB, from /proc: resident (VmHWM) and
// virtual (VmPeak). Both are counted from the tool's own start, unlike the
// rusage of a child, which includes what it inherited from this process.
struct peak_memory {
  long resident_kb = -1;
  long virtual_kb = -1;
};
peak_memory read_peak_memory(pid_t pid);
