/*
 * Runs a program to its end in a temporary directory and hands back its status and both output
 * streams. run_tool and run_shell choose the program, arguments and environment, and run_program
 * does the work. Each temp_dir lies in one root that is made on first use. The other helpers read
 * files, locate fixtures and build report texts.
 */
#include "cli/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace {

constexpr const char *root_variable = "TARSEL_TEST_ROOT";

// Every directory of a test process lies in one root, which the process
// removes at its exit. A death test's child runs the test again and makes
// its own directories, but ends in _exit() or a signal, never reaching their
// destructors: it finds the root in its environment and makes them there.
void remove_root() {
  std::error_code ec;
  std::filesystem::remove_all(std::getenv(root_variable), ec);
}

const std::string &root_dir() {
  static const std::string root = [] {
    // A process that finds the variable set returns before registering remove_root, so it does not
    // delete a root that another process made.
    if (const char *inherited = std::getenv(root_variable))
      return std::string(inherited);
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarsel-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      throw std::runtime_error("mkdtemp failed");
    setenv(root_variable, tmpl.c_str(), 1);
    std::atexit(remove_root);
    return tmpl;
  }();
  return root;
}

}  // namespace

temp_dir::temp_dir() {
  std::string tmpl = root_dir() + "/d-XXXXXX";
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void temp_dir::write(const std::string &name, const std::string &bytes) const {
  std::ofstream f(file(name), std::ios::binary);
  f << bytes;
}

std::string temp_dir::read(const std::string &name) const { return read_file(file(name)); }

bool temp_dir::exists(const std::string &name) const {
  return std::filesystem::exists(file(name));
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, just like an empty file; temp_dir::exists
  // tells them apart.
  s << f.rdbuf();
  return s.str();
}

std::string fixture_path(const std::string &name) { return std::string(TARSEL_FIXTURES) + "/" + name; }

std::string llvm19_fixture_path(const std::string &name) {
  std::string top = fixture_path(name);
  // The top directory wins when both have the name; when neither does, the llvm19 path is returned
  // all the same.
  return std::filesystem::exists(top) ? top : fixture_path("llvm19/" + name);
}

namespace {

tool_result run_program(const char *program, const temp_dir &dir, const std::vector<std::string> &args,
                        const std::vector<std::string> &env) {
  std::string out_name = dir.path + "/.stdout", err_name = dir.path + "/.stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so the output files are opened before the
  // directory changes.
  posix_spawn_file_actions_addchdir_np(&fa, dir.path.c_str());

  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char **e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<char *> envp;
  for (auto &e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  // No attributes are passed, so the program keeps the test's signal mask and ignored signals,
  // where exec_child resets them. The error comes back as the return value, not in errno.
  int rc = posix_spawn(&pid, program, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    throw std::runtime_error("posix_spawn failed");
  int ws = 0;
  waitpid(pid, &ws, 0);
  tool_result r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = read_file(out_name);
  r.err = read_file(err_name);
  // Removed so that names_in on this directory does not list the capture files.
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return r;
}

}  // namespace

tool_result run_tool(const temp_dir &dir, const std::vector<std::string> &args,
                     const std::vector<std::string> &env) {
  return run_program(TARSEL_BINARY, dir, args, env);
}

std::string report_text(const std::string &message) {
  // Trailing newlines collapse to one: "a\n\n" becomes "a\n", and a message that is empty or all
  // newlines becomes a single newline.
  size_t end = message.find_last_not_of('\n');
  return message.substr(0, end == std::string::npos ? 0 : end + 1) + "\n";
}

std::string terminal_report_text(const std::string &message) {
  // Unlike report_text this keeps the message's own trailing newlines. The ending is the prompt
  // that wait_for_prompt looks for.
  return message + "\npress enter to exit.\n";
}

tool_result run_shell(const temp_dir &dir, const std::string &script) {
  // The script can call the tool as $TARSEL. The status is the shell's, normally that of the last
  // command it ran.
  return run_program("/bin/sh", dir, {"-c", script}, {"TARSEL=" TARSEL_BINARY});
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}
