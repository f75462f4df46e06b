// How the tool talks, with real files: an open that fails says the system's
// reason; a folder, a FIFO, a device or a socket is refused before anything
// is read, and a FIFO without a writer does not hold the run up; diagnostics
// go to standard error, after what standard output held; off a terminal a
// report ends with its message line, on a terminal it prompts and waits.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_child.h"
#include "cli/tool_runner.h"
#include "support/streams.h"

namespace {

using coff::bytes;

// One i386 object with one code section and the public _fn.
bytes small_object() {
  coff::object o;
  coff::section s;
  s.data = coff::hex("55 8B EC 83 EC 10 8B 45 08 03 45 0C 8B E5 5D C3");
  o.sections.push_back(s);
  coff::symbol fn;
  fn.name = "_fn";
  o.symbols.push_back(fn);
  o.trailer = coff::room_for_one_more_header;
  return coff::build(o);
}

// A library of an import member and an object: under -v -s the import
// member is skipped with a warning. Its data starts at 0x84: 8 (signature)
// + 60 + 4 (the "/" index, an empty symbol count) + 60.
bytes library_with_import_member() {
  return coff::build(coff::gnu_library({{"imp.obj", coff::build(coff::import_member{})},
                                        {"fn.obj", small_object()}}));
}

bool root() { return geteuid() == 0; }

// --- An open failure says why ----------------------------------------------------

struct open_case {
  const char *what;
  std::function<void(const temp_dir &)> setup;
  std::vector<std::string> args;
  std::string message;   // the report's message
  bool needs_non_root;   // file permissions do not stop root
};

// The share modes of the support library refuse an open with EACCES also
// for root: another holder that denies reading (deny read and write) or
// writing (deny write) keeps the tool's open out.
FILE *held_open;

TEST(CliMessages, OpenFailuresSayWhy) {
  const open_case cases[] = {
      {"missing input", nullptr, {"nosuch.a"},
       "Can't open input file 'nosuch.a': No such file or directory\n", false},
      {"input below a file", nullptr, {"x.a/y.a"},
       "Can't open input file 'x.a/y.a': Not a directory\n", false},
      {"input in a symbolic-link loop",
       [](const temp_dir &d) { symlink("loop.a", d.file("loop.a").c_str()); }, {"loop.a"},
       "Can't open input file 'loop.a': Too many levels of symbolic links\n", false},
      {"input that may not be read", [](const temp_dir &d) {
         d.write("unread.a", small_object());
         chmod(d.file("unread.a").c_str(), 0);
       }, {"unread.a"}, "Can't open input file 'unread.a': Permission denied\n", true},
      {"input held denying reads", [](const temp_dir &d) {
         held_open = fopenWB(d.file("held.a").c_str());
       }, {"held.a"}, "Can't open input file 'held.a': Permission denied\n", false},
      {"output in a missing folder", nullptr, {"x.a", "nodir/x"},
       "can't open output file 'nodir/x.pat': No such file or directory\n", false},
      {"output below a file", nullptr, {"x.a", "x.a/x"},
       "can't open output file 'x.a/x.pat': Not a directory\n", false},
      {"output in a read-only folder", [](const temp_dir &d) {
         mkdir(d.file("ro").c_str(), 0555);
       }, {"x.a", "ro/x"}, "can't open output file 'ro/x.pat': Permission denied\n", true},
      {"output held denying writes", [](const temp_dir &d) {
         d.write("held.pat", "---\r\n");
         held_open = fopenM(d.file("held.pat").c_str());
       }, {"-a", "x.a", "held"}, "can't open output file 'held.pat': Permission denied\n", false},
      {"missing indirect file", nullptr, {"@nosuch", "x.a"},
       "can not open indirect file 'nosuch': No such file or directory\n", false},
      {"indirect file below a file", nullptr, {"@x.a/rsp", "x.a"},
       "can not open indirect file 'x.a/rsp': Not a directory\n", false},
      {"indirect file that may not be read", [](const temp_dir &d) {
         d.write("rsp", "-s\n");
         chmod(d.file("rsp").c_str(), 0);
       }, {"@rsp", "x.a"}, "can not open indirect file 'rsp': Permission denied\n", true},
      {"indirect file held denying reads", [](const temp_dir &d) {
         held_open = fopenWB(d.file("rsp").c_str());
       }, {"@rsp", "x.a"}, "can not open indirect file 'rsp': Permission denied\n", false},
  };
  int run = 0;
  for (const open_case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && root())
      continue;
    temp_dir dir;
    dir.write("x.a", coff::build(coff::gnu_library({{"fn.obj", small_object()}})));
    held_open = nullptr;
    if (c.setup)
      c.setup(dir);
    tool_result r = run_tool(dir, c.args);
    if (held_open != nullptr)
      qfclose(held_open);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, report_text(c.message));
    EXPECT_FALSE(dir.exists("x.pat"));
    run++;
  }
  EXPECT_GE(run, 10);
}

// --- Inputs that are not regular files ---------------------------------------------

const std::string not_regular = ": not a regular file (the input is read at random positions)\n";

// A socket bound to path: its descriptor, or -1.
int bound_socket(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path)
    return -1;
  path.copy(addr.sun_path, path.size());
  if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A real folder, FIFOs with and without a writer, a socket, a device,
// /dev/stdin on a pipe, and a process substitution. The input name has an
// extension, so that it is opened as given. Each run is under a time limit:
// one that blocks fails at it (status 124) instead of holding up the suite.
// Nothing is read, and no pattern file is left.
TEST(CliMessages, InputsThatAreNotRegularFilesAreRefusedBeforeReading) {
  const struct {
    const char *what;
    std::string script;   // $T is the guarded tool
    std::string err;
  } cases[] = {
      {"folder", "mkdir in.a && $T in.a", "in.a: is a directory\n"},
      {"FIFO without a writer", "mkfifo in.a && $T in.a", "in.a" + not_regular},
      // Opened for reading and writing, the FIFO has a writer that never writes.
      {"FIFO with a writer", "mkfifo in.a && exec 3<>in.a && $T in.a", "in.a" + not_regular},
      {"socket", "$T sock.a", "sock.a" + not_regular},
      {"device", "ln -s /dev/null in.a && $T in.a", "in.a" + not_regular},
      {"standard input from a pipe", "ln -s /dev/stdin in.a && cat x.a | $T in.a",
       "in.a" + not_regular},
      {"process substitution",
       "ln -s /dev/fd/3 in.a && bash -c '$0 in.a 3< <(cat x.a)' \"$T\"", "in.a" + not_regular},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    dir.write("x.a", coff::build(coff::gnu_library({{"fn.obj", small_object()}})));
    int sock = bound_socket(dir.file("sock.a"));
    ASSERT_GE(sock, 0);
    tool_result r = run_shell(dir, "T='timeout 20 '\"$TARSEL\"; " + c.script);
    close(sock);
    EXPECT_NE(r.status, 124) << "blocked";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.exists("in.pat"));
    EXPECT_FALSE(dir.exists("sock.pat"));
  }
}

// A FIFO without a writer, the tool started directly: it ends at once.
TEST(CliMessages, FifoWithoutAWriterDoesNotHoldTheRunUp) {
  temp_dir dir;
  ASSERT_EQ(mkfifo(dir.file("in.a").c_str(), 0600), 0);
  tool_child child = start_tool(dir, {"in.a"});
  bool ended = wait_for_end(child, 20);
  if (!ended)
    kill(child.pid, SIGKILL);
  tool_result r = finish_tool(child);
  ASSERT_TRUE(ended) << "blocked on the FIFO";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "in.a" + not_regular);
}

// Standard input that is a regular file is read as one, through /dev/stdin.
TEST(CliMessages, StandardInputThatIsARegularFileIsRead) {
  temp_dir dir;
  dir.write("x.a", coff::build(coff::gnu_library({{"fn.obj", small_object()}})));
  tool_result r = run_shell(dir, "ln -s /dev/stdin in.a && timeout 20 \"$TARSEL\" in.a <x.a && "
                                 "timeout 20 \"$TARSEL\" x.a </dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "in.a: skipped 0, total 1\nx.a: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("in.pat"), dir.read("x.pat"));
}

// --- Diagnostics on standard error -------------------------------------------------

// Warnings go to standard error; the banner, settings, listing and summary
// stay on standard output. Both into one file, each comes in its place.
TEST(CliMessages, WarningsGoToStandardErrorInTheirPlace) {
  temp_dir dir;
  dir.write("lib.a", library_with_import_member());
  const std::string head = "tarsel: COFF parser, version 1.18\nPattern length: 32\n"
                           "Minimal pattern defined bytes: 4\n";
  const std::string warning = "Warning [lib.a] (imp.obj): ar import header at 0x84, skipping\n";
  const std::string summary = "lib.a: skipped 1, total 2\n";
  tool_result r = run_tool(dir, {"-v", "-s", "lib.a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, head + summary);
  EXPECT_EQ(r.err, warning);
  r = run_shell(dir, "\"$TARSEL\" -v -s lib.a >both 2>&1 </dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("both"), head + warning + summary);
}

// With standard output sent to a file, a failure still shows on standard
// error, after the earlier output in a shared file.
TEST(CliMessages, FatalReportsGoToStandardErrorInTheirPlace) {
  temp_dir dir;
  dir.write("lib.a", library_with_import_member());
  tool_result r = run_shell(dir, "\"$TARSEL\" -v lib.a >log </dev/null");
  EXPECT_EQ(r.status, 1);
  const std::string head = "tarsel: COFF parser, version 1.18\nPattern length: 32\n"
                           "Minimal pattern defined bytes: 4\n";
  const std::string report = "Warning [lib.a] (imp.obj): please note, not a coff module at 0x84\n"
                             "Fatal [lib.a] (imp.obj): not a coff module (an import member: -s skips it)\n";
  EXPECT_EQ(r.err, report);
  EXPECT_EQ(dir.read("log"), head);
  r = run_shell(dir, "\"$TARSEL\" -v lib.a >both 2>&1 </dev/null");
  EXPECT_EQ(dir.read("both"), head + report);
}

// --- The end of a report, off and on a terminal ------------------------------------

struct report_case {
  const char *what;
  std::vector<std::string> args;
  std::string message;  // as the tool formats it, before the report's line feed
};

// Reports of each kind of message: with and without a line feed of their
// own, with and without the input's prefix.
const std::vector<report_case> &report_cases() {
  static const std::vector<report_case> cases = {
      {"missing input", {"nosuch.a"}, "Can't open input file 'nosuch.a': No such file or directory\n"},
      {"missing indirect file", {"@nosuch", "x.a"},
       "can not open indirect file 'nosuch': No such file or directory\n"},
      {"bad -r declaration", {"-r1", "x.a"},
       "bad relocation type declaration '-r1': expected -rT:O:L (type T, decimal or 0x hexadecimal; L "
       "bytes masked from O bytes after the address; O + L at most 8)\n"},
      {"bad switch", {"-q", "x.a"}, "bad switch -q\n"},
      {"folder", {"d.a"}, "d.a: is a directory\n"},
      {"member that is not an object", {"lib.a"},
       "Fatal [lib.a] (imp.obj): not a coff module (an import member: -s skips it)"},
      {"unset variable", {"$TARSEL_UNSET_VARIABLE", "x.a"},
       "can not get environment variable 'TARSEL_UNSET_VARIABLE'"},
  };
  return cases;
}

void make_report_inputs(const temp_dir &dir) {
  dir.write("x.a", coff::build(coff::gnu_library({{"fn.obj", small_object()}})));
  dir.write("lib.a", library_with_import_member());
  mkdir(dir.file("d.a").c_str(), 0700);
}

// Standard input is not a terminal: the report ends with its message line,
// without an empty line or the prompt, and nothing is read.
TEST(CliMessages, ReportOffATerminalEndsWithItsMessageLine) {
  for (const report_case &c : report_cases()) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    make_report_inputs(dir);
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, report_text(c.message));
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  }
}

// On a terminal the report is as it always was: the message, the empty line
// of a message that ends in a line feed (the -r report's too), the prompt,
// and a wait for one line.
TEST(CliMessages, ReportOnATerminalPromptsAndWaitsForOneLine) {
  for (const report_case &c : report_cases()) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    make_report_inputs(dir);
    tool_child child = start_tool(dir, c.args, child_options{0, true});
    ASSERT_TRUE(wait_for_prompt(child, 30));
    EXPECT_FALSE(wait_for_end(child, 0.2)) << "did not wait for Enter";
    ASSERT_EQ(write(child.stdin_fd, "\nnext\n", 6), 6);
    EXPECT_TRUE(wait_for_end(child, 30));
    EXPECT_EQ(unread_terminal_input(child), "next\n");
    tool_result r = finish_tool(child);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, terminal_report_text(c.message));
  }
}

}  // namespace
