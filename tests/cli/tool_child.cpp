/*
 * Runs the tool as a child and leaves it running while the test looks on. start_tool prepares the
 * arguments and descriptors, then forks, and exec_child turns the copy into the tool. The waits
 * poll without reaping, so the pid stays valid until finish_tool collects the exit status. Output
 * goes to files in the test's directory, which can be read early and which finish_tool deletes.
 */
#include "cli/tool_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace {

const std::string prompt = "press enter to exit.\n";

// Between fork and exec only async-signal-safe calls; everything is prepared
// before the fork.
[[noreturn]] void exec_child(const char *dir, int in_fd, int out_fd, const char *out, const char *err,
                             const child_options &opt, char *const *argv, char *const *envp) {
  // Ignored signals and the blocked mask survive exec, so without these resets the tool would
  // inherit both from the test process.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGALRM, SIGXFSZ})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (opt.file_size_limit != 0) {
    struct rlimit rl {rlim_t(opt.file_size_limit), rlim_t(opt.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
      _exit(126);
  }
  int o = out_fd >= 0 ? out_fd : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int e = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // dup2 clears close-on-exec on the copies, so they stay open in the tool. A setup failure shows
  // as status 126, a failed exec as 127.
  if (in_fd < 0 || o < 0 || e < 0 || dup2(in_fd, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
      chdir(dir) != 0)
    _exit(126);
  execve(TARSEL_BINARY, argv, envp);
  _exit(127);
}

// A pseudo-terminal in raw mode: every byte typed at the master side can be
// read at once on the slave side, with no line editing and no echo.
void open_terminal(int &master, int &slave) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios t;
  if (slave < 0 || tcgetattr(slave, &t) != 0)
    throw std::runtime_error("no pseudo-terminal");
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

long status_field_kb(const std::string &status, const std::string &field) {
  // read_peak_memory puts a newline before the text so that its first line can match too. With
  // "\nVmHWM:\t 1234 kB", at is 0 and parsing starts at offset 7, past the colon; stol skips the
  // blanks and stops before kB.
  size_t at = status.find("\n" + field + ":");
  if (at == std::string::npos)
    return -1;
  return std::stol(status.substr(at + field.size() + 2));
}

}  // namespace

tool_child start_tool(const temp_dir &dir, const std::vector<std::string> &args,
                      const child_options &opt) {
  tool_child c;
  // The names are fixed, so only one tool at a time can run in a directory.
  c.out_name = dir.path + "/.stdout";
  c.err_name = dir.path + "/.stderr";

  std::vector<std::string> argv_s{TARSEL_BINARY};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_fd;
  if (opt.hold_stdin) {
    open_terminal(c.stdin_fd, c.terminal_fd);
    // The child gets a duplicate, so closing in_fd after the fork leaves terminal_fd open for
    // unread_terminal_input.
    in_fd = fcntl(c.terminal_fd, F_DUPFD_CLOEXEC, 0);
  } else {
    in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int out_fd = -1;
  if (opt.stdout_unread) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    // Closed before the fork, so that no process holds the read end. The .stdout file is not
    // created in this case, and finish_tool reports empty output.
    close(p[0]);
    out_fd = p[1];
  }
  c.pid = fork();
  if (c.pid == 0)
    exec_child(dir.path.c_str(), in_fd, out_fd, c.out_name.c_str(), c.err_name.c_str(), opt,
               argv.data(), environ);
  close(in_fd);
  if (out_fd >= 0)
    close(out_fd);
  if (c.pid < 0)
    throw std::runtime_error("fork failed");
  return c;
}

tool_result finish_tool(tool_child &c) {
  // With the master side closed a read of the terminal ends the wait.
  for (int *fd : {&c.stdin_fd, &c.terminal_fd}) {
    if (*fd >= 0)
      close(*fd);
    *fd = -1;
  }
  int ws = 0;
  waitpid(c.pid, &ws, 0);
  tool_result r;
  // A signal becomes 128 plus its number, as in a shell: SIGKILL, 9, gives 137.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = read_file(c.out_name);
  r.err = read_file(c.err_name);
  unlink(c.out_name.c_str());
  unlink(c.err_name.c_str());
  return r;
}

bool wait_for_prompt(const tool_child &c, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    // WNOWAIT leaves the ended child for finish_tool to reap. With WNOHANG waitid also returns 0
    // when nothing has ended, and the zeroed si_pid tells the two cases apart.
    if (waitid(P_PID, id_t(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      return true;
    if (ends_with(read_file(c.err_name), prompt))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool wait_for_end(const tool_child &c, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Checks once even when seconds is 0, unlike wait_for_prompt.
  do {
    siginfo_t info{};
    if (waitid(P_PID, id_t(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

std::string unread_terminal_input(const tool_child &c) {
  std::string left;
  // The tool's standard input shares these flags, so they are put back afterwards. Without
  // O_NONBLOCK the last read would wait for more typing. The bytes read are consumed.
  int flags = fcntl(c.terminal_fd, F_GETFL);
  fcntl(c.terminal_fd, F_SETFL, flags | O_NONBLOCK);
  char buf[256];
  for (ssize_t n; (n = read(c.terminal_fd, buf, sizeof buf)) > 0;)
    left.append(buf, size_t(n));
  fcntl(c.terminal_fd, F_SETFL, flags);
  return left;
}

peak_memory read_peak_memory(pid_t pid) {
  std::string status = "\n" + read_file("/proc/" + std::to_string(pid) + "/status");
  peak_memory m;
  m.resident_kb = status_field_kb(status, "VmHWM");
  m.virtual_kb = status_field_kb(status, "VmPeak");
  return m;
}
