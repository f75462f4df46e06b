// No run loses data that was there before it: a run that fails, whether on
// a bad archive member, a full disk or a signal, leaves no pattern file when
// it created one and the earlier file byte for byte when it was appending.
// The libraries here give megabytes of pattern lines before the failure, so
// that lines have reached the file (past its stream buffer) when it comes.
// Write errors on /dev/full are tested with the driver's command line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_child.h"
#include "cli/tool_runner.h"

namespace {



using coff::bytes;

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }
bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}


// One code section of size defined, non-zero bytes with the public _fn: a
// pattern line of about twice size characters.
coff::object code_object(uint32_t size) {
  bytes code;
  for (uint32_t k = 0; k < size; k++) code.push_back(char(k % 251 + 1));
  return coff::function_object(code);
}

std::string member_name(int k) { return "m" + std::to_string(k) + ".obj"; }

// count members m<first>.obj ... with 16 KB code sections: 32 KB lines.
constexpr uint32_t big_section = 0x4000;

void add_code_members(coff::archive &a, int first, int count) {
  bytes data = coff::build(code_object(big_section));
  for (int k = first; k < first + count; k++)
    a.members.push_back(coff::member{member_name(k) + "/", data});
}

// An earlier pattern file: the complete file of a run over a small object,
// about 2 KB (more than a fatal report, which a file-size limit also cuts).
std::string earlier_pattern_file(const temp_dir &dir) {
  dir.write("early.obj", coff::build(code_object(1000)));
  tool_result r = run_tool(dir, {"early.obj", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string old = dir.read("out.pat");
  EXPECT_TRUE(ends_with(old, "---\r\n"));
  return old;
}

std::string fatal_report(const std::string &module, const std::string &message) {
  return report_text("Fatal [lib.lib] (" + module + "): " + message);
}

// --- A bad member after megabytes of lines ----------------------------------

constexpr int good_before = 64;   // 2 MB of lines before the bad member

struct bad_library {
  const char *what;
  bytes input;
  std::string err;
};

// good_before good members, the bad member bad.obj, then more good ones.
bad_library library_with_bad_member(const char *what, const coff::member &bad,
                                    const std::string &message) {
  coff::archive a;
  add_code_members(a, 0, good_before);
  a.members.push_back(bad);
  add_code_members(a, good_before, 4);
  bytes b = coff::build(a);
  // "%size" stands for the file size, where a short read at the end stops.
  std::string text = message;
  if (size_t at = text.find("%size"); at != std::string::npos) {
    char pos[16];
    std::snprintf(pos, sizeof pos, "0x%zx", b.size());
    text.replace(at, 5, pos);
  }
  return {what, b, fatal_report("bad.obj", text)};
}

coff::member bad_object(void (*spoil)(coff::object &)) {
  coff::object o = code_object(16);
  spoil(o);
  return coff::member{"bad.obj/", coff::build(o)};
}

std::vector<bad_library> bad_libraries() {
  std::vector<bad_library> cases;
  cases.push_back(library_with_bad_member(
      "section claiming 2 GB", bad_object([](coff::object &o) { o.sections[0].size = 0x7FFFFFF0u; }),
      "read error at %size (try to use switch -s)"));
  cases.push_back(library_with_bad_member(
      "text member", coff::member{"bad.obj/", "not an object, only text\n"}, "not a coff module"));
  cases.push_back(library_with_bad_member(
      "relocation outside its section",
      bad_object([](coff::object &o) { o.sections[0].relocs.push_back(coff::reloc{0x100, 0, 6}); }),
      "bad reloc offset"));
  cases.push_back(library_with_bad_member(
      "unknown relocation type",
      bad_object([](coff::object &o) { o.sections[0].relocs.push_back(coff::reloc{1, 0, 0x99}); }),
      "unknown reloc type 153. (sec 1,addr 1)\n"));
  // A header without its end marker: reported 60 bytes past its start,
  // after the last good module before it.
  coff::archive a;
  add_code_members(a, 0, good_before);
  uint64_t bad_at = coff::build(a).size();
  coff::member broken{"bad.obj/", "xx"};
  broken.end_marker = "x\n";
  a.members.push_back(broken);
  add_code_members(a, good_before, 4);
  char pos[16];
  std::snprintf(pos, sizeof pos, "0x%llx", (unsigned long long)(bad_at + 60));
  cases.push_back({"member header without its end marker", coff::build(a),
                   fatal_report(member_name(good_before - 1), std::string("bad archive header at ") + pos)});
  return cases;
}

TEST(HostileDataRules, BadMemberAfterManyLinesLeavesNoNewFile) {
  for (const bad_library &c : bad_libraries()) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    dir.write("lib.lib", c.input);
    tool_result r = run_tool(dir, {"lib.lib", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.exists("out.pat"));
  }
}

TEST(HostileDataRules, BadMemberAfterManyLinesLeavesTheEarlierFileAsItWas) {
  for (const bad_library &c : bad_libraries()) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    std::string old = earlier_pattern_file(dir);
    dir.write("lib.lib", c.input);
    tool_result r = run_tool(dir, {"-a", "lib.lib", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("out.pat"), old);
  }
}

// --- A full disk: the file-size limit -----------------------------------------
// As under ulimit -f: the limit's signal reaches the tool with its default
// action, which would kill it with a cut pattern file; the tool ignores it and
// meets the limit as a failed write.

constexpr int limit_members = 100;   // 3.2 MB of lines
const std::string too_large = "can't write output file 'out.pat': File too large\n";

bytes limit_library() {
  coff::archive a;
  add_code_members(a, 0, limit_members);
  return coff::build(a);
}

// The size of the complete pattern file, from a run without a limit.
uint64_t complete_size(const temp_dir &dir, const std::vector<std::string> &args) {
  temp_dir scratch;
  std::string old_pat = dir.exists("out.pat") ? dir.read("out.pat") : "";
  if (!old_pat.empty()) scratch.write("out.pat", old_pat);
  scratch.write("lib.lib", dir.read("lib.lib"));
  tool_result r = run_tool(scratch, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return scratch.read("out.pat").size();
}

tool_result run_limited(const temp_dir &dir, const std::vector<std::string> &args, uint64_t limit) {
  tool_child child = start_tool(dir, args, child_options{limit, false});
  return finish_tool(child);
}

// The member that a limit stops, as the C library's 1 MB buffer over the
// new lines had it: the megabyte that the limit cuts is written, and fails,
// when the first byte past it is written, in the line of the member that
// holds that byte; at the terminator or the last flush, the last member is
// the one named. The lines start at start; every member gives one line of
// line_len bytes.
std::string member_stopped(uint64_t limit, uint64_t start, uint64_t line_len) {
  constexpr uint64_t mb = uint64_t(1) << 20;
  uint64_t past = ((limit - start) / mb + 1) * mb;
  if (past >= limit_members * line_len)
    return member_name(limit_members - 1);
  return member_name(int(past / line_len));
}

// Limits that stop the run while it writes lines, at and about a megabyte's
// end, and one that leaves no room for the last byte of the terminator; for
// an append run also one inside the old terminator, which the undo cannot
// write past either. Each report names the member whose line met the limit.
void expect_limit_runs(const temp_dir &dir, const std::vector<std::string> &args,
                       const std::string &old) {
  uint64_t complete = complete_size(dir, args);
  // An appended file goes on where the old one's terminator was.
  uint64_t start = old.empty() ? 0 : old.size() - 5;
  uint64_t line_len = (complete - start - 5) / limit_members;
  std::vector<uint64_t> limits{old.size() + 4096, old.size() + (1u << 20) + 1000,
                               start + (2u << 20), start + (2u << 20) - 1, complete - 1};
  if (!old.empty()) limits.push_back(old.size() - 2);
  for (uint64_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    tool_result r = run_limited(dir, args, limit);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_report(member_stopped(limit, start, line_len), too_large));
    if (old.empty()) {
      EXPECT_FALSE(dir.exists("out.pat"));
    } else {
      EXPECT_EQ(dir.read("out.pat"), old);
    }
  }
}

TEST(HostileDataRules, FileSizeLimitOnAFreshRunLeavesNoFile) {
  temp_dir dir;
  dir.write("lib.lib", limit_library());
  expect_limit_runs(dir, {"lib.lib", "out"}, "");
}

TEST(HostileDataRules, FileSizeLimitOnAnAppendRunLeavesTheEarlierFileAsItWas) {
  temp_dir dir;
  std::string old = earlier_pattern_file(dir);
  dir.write("lib.lib", limit_library());
  expect_limit_runs(dir, {"-a", "lib.lib", "out"}, old);
}

// The same under the shell's own ulimit -f (blocks of 512 bytes): 32 KB.
TEST(HostileDataRules, ShellFileSizeLimitLeavesNoBrokenFile) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "fresh");
    temp_dir dir;
    std::string old = append ? earlier_pattern_file(dir) : "";
    ASSERT_LT(old.size(), 32768u);
    dir.write("lib.lib", limit_library());
    tool_result r = run_shell(dir, std::string("ulimit -f 64; exec \"$TARSEL\" ") + (append ? "-a " : "") +
                                       "lib.lib out");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(starts_with(r.err, "Fatal [lib.lib] (m")) << r.err;
    EXPECT_TRUE(ends_with(r.err, ".obj): " + too_large)) << r.err;
    if (append) {
      EXPECT_EQ(dir.read("out.pat"), old);
      EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"early.obj", "lib.lib", "out.pat"}));
    } else {
      EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"lib.lib"});
    }
  }
}

// --- A signal in the middle of a long run ---------------------------------------

// 2000 members: 64 MB of lines, far more than one stream buffer.
const std::string &long_library() {
  static const bytes lib = [] {
    coff::archive a;
    add_code_members(a, 0, 2000);
    return coff::build(a);
  }();
  return lib;
}

off_t file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool has_ended(const tool_child &c) {
  siginfo_t info{};
  return waitid(P_PID, id_t(c.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// The size of the new file that a run for out.pat writes beside it, -1
// while there is none.
off_t new_file_size(const temp_dir &dir) {
  off_t size = -1;
  for (const auto &e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind(".out.pat.tarsel-", 0) == 0)
      size = std::max(size, file_size(e.path().string()));
  return size;
}

// Starts the run and signals it once its new pattern file has grown past
// old_size; gives the result, or status 0 when the run ended first.
tool_result signalled_run(const temp_dir &dir, const std::vector<std::string> &args, off_t old_size,
                          int sig) {
  tool_child child = start_tool(dir, args);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!has_ended(child) && new_file_size(dir) <= old_size &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (!has_ended(child))
    kill(child.pid, sig);
  return finish_tool(child);
}

struct signal_case {
  int sig;
  const char *name;
};
// A kill, the console, a closed terminal, and the CPU-time limit (ulimit -t)
// and alarm timer a caller may have set.
const signal_case signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"},
                               {SIGXCPU, "SIGXCPU"}, {SIGALRM, "SIGALRM"}};

// The timing is retried when the run was done before the signal came.
void expect_signal_undoes(bool append) {
  for (const signal_case &s : signals) {
    SCOPED_TRACE(s.name);
    temp_dir dir;
    std::string old = append ? earlier_pattern_file(dir) : "";
    dir.write("lib.lib", long_library());
    std::vector<std::string> args{"lib.lib", "out"};
    if (append) args.insert(args.begin(), "-a");
    tool_result r{};
    for (int attempt = 0; attempt < 5; attempt++) {
      if (!append) unlink(dir.file("out.pat").c_str());
      if (append) dir.write("out.pat", old);
      r = signalled_run(dir, args, off_t(old.size()), s.sig);
      if (r.status != 0) break;
    }
    EXPECT_EQ(r.status, 128 + s.sig) << r.err;
    EXPECT_EQ(r.err, "");
    if (append) {
      EXPECT_EQ(dir.read("out.pat"), old);
      EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"early.obj", "lib.lib", "out.pat"}));
    } else {
      EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"lib.lib"});
    }
  }
}

TEST(HostileDataRules, SignalDuringAFreshRunLeavesNoFile) { expect_signal_undoes(false); }

TEST(HostileDataRules, SignalDuringAnAppendRunLeavesTheEarlierFileAsItWas) { expect_signal_undoes(true); }

// --- Console output that nobody reads ------------------------------------------

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// As in tarsel -d lib | head: once the reader is gone every write to the
// console fails. Those errors are ignored, and the run completes its
// pattern file instead of ending half way through it.
TEST(HostileDataRules, ConsoleOutputThatNobodyReadsDoesNotStopTheRun) {
  constexpr int members = 1000;   // a MODULE line each, many times a pipe's buffer
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "append" : "fresh");
    temp_dir dir;
    std::string old = append ? earlier_pattern_file(dir) : "";
    std::string kept = append ? old.substr(0, old.size() - 5) : "";
    coff::archive a;
    bytes data = coff::build(code_object(16));
    for (int k = 0; k < members; k++) a.members.push_back(coff::member{member_name(k) + "/", data});
    dir.write("lib.lib", coff::build(a));
    std::vector<std::string> args{"-d", "lib.lib", "out"};
    if (append) args.insert(args.begin(), "-a");
    tool_child child = start_tool(dir, args, child_options{0, false, true});
    tool_result r = finish_tool(child);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string pat = dir.read("out.pat");
    ASSERT_TRUE(starts_with(pat, kept));
    EXPECT_TRUE(ends_with(pat, "---\r\n"));
    // One line per member (-d puts the module name in front) and the terminator.
    EXPECT_EQ(count_of(pat.substr(kept.size()), "\r\n"), size_t(members + 1));
  }
}

}  // namespace
