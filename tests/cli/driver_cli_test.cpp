// The tool's command line as a user meets it: usage and banner, switches and
// their effect on the pattern lines, response files, environment variables,
// the input name's completion, wildcard runs, append mode, and what a fatal
// run leaves behind. Expected pattern lines are written down from the line
// format (leading items, CRC part, names, tail), the CRCs computed by hand
// with CRC-16/X-25 and the result's bytes swapped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_child.h"
#include "cli/tool_runner.h"

namespace {

using coff::bytes;
using coff::hex;

const std::string banner = "tarsel: COFF parser, version 1.18\n";

const std::string usage =
    "Usage: tarsel [-sw or @file or $env_var] file [pattern-file]\n"
    "\t(wildcards are allowed)\n"
    "where\n"
    "\t-a    append to output file\n"
    "\t-c... ctype name (default: __ctype)\n"
    "\t-d    debug\n"
    "\t-g... specify coff magic (default: 0514)\n"
    "\t-h    print this text and exit (also --help)\n"
    "\t-l... (see morvane for explanations)\n"
    "\t-m... startup module name (from library)\n"
    "\t-M##  minimal number of defined bytes in a pattern (default: 4)\n"
    "\t-n... startup function name. pattern will start at it\n"
    "\t-o... startup entry point offset (hex). pattern will start at it\n"
    "\t-p##  pattern length (default: 32)\n"
    "\t-r... reloc type T:O:L unknown to the machine: mask L bytes at offset O\n"
    "\t-s    skip (don't process) non-COFF modules\n"
    "\t-v    verbose\n"
    "\t-V    print the version and exit (also --version)\n"
    "\t-w... ctype, element width is 2 bytes (default: 1 byte, __ctype)\n"
    "\t-Z    preserve underfined and zero bytes at pattern beginning\n"
    "\t--    end of switches: the next argument is the input file\n";

std::string dots(int n) { return std::string(size_t(2 * n), '.'); }

// 16 defined bytes, none of them 0.
const char *const code16 = "55 8B EC 83 EC 10 8B 45 08 03 45 0C 8B E5 5D C3";

bytes code_object(const char *code, const std::vector<std::pair<std::string, uint32_t>> &publics,
                  uint16_t magic = 0x014C) {
  coff::object o;
  o.magic = magic;
  coff::section s;
  s.data = hex(code);
  o.sections.push_back(s);
  for (const auto &[name, value] : publics) {
    coff::symbol sym;
    sym.name = name;
    sym.value = value;
    o.symbols.push_back(sym);
  }
  o.trailer = coff::room_for_one_more_header;
  return coff::build(o);
}

// code16 with the global names _fn at 0 and _go at 6.
bytes two_name_object() { return code_object(code16, {{"_fn", 0}, {"_go", 6}}); }

// The line of two_name_object with the start values: all 16 bytes in the
// leading pattern, an empty CRC block, length 0x10.
const std::string two_name_line =
    "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _fn :0006 _go \r\n";

// A library whose first member gives a line and whose second member header
// is broken (a negative size), so the walk ends with a fatal report after
// a pattern line was written.
bytes library_with_bad_tail() {
  coff::archive a = coff::gnu_library({{"a.obj", two_name_object()}});
  coff::member bad;
  bad.name = "b.obj/";
  bad.data = "xx";
  bad.size_field = "-1";
  a.members.push_back(bad);
  return coff::build(a);
}

// The broken header starts at 8 (signature) + 60 + 4 (the "/" index, an
// empty symbol count) + 60 + 156 (a.obj: 20 + 40 + 16 + 2 * 18 + 4 + 40) =
// 288; the position reported is 60 bytes past it, 348. a.obj is the last
// module the run began.
const std::string bad_tail_report =
    report_text("Fatal [lib.lib] (a.obj): bad archive header at 0x15c");

bytes library(const std::vector<std::pair<std::string, bytes>> &members) {
  return coff::build(coff::gnu_library(members));
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    n++;
  return n;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

// A fatal report without prefix, off a terminal.
std::string fatal_text(const std::string &message) { return report_text(message); }

// --- Usage and banner -------------------------------------------------------

TEST(CliDriverUsage, NoInputPrintsBannerAndUsageWithStatus2) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"-v", "-p16"}, {"-a"}}) {
    temp_dir dir;
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner + usage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliDriverUsage, HelpAndVersionAnswerOnStandardOutputWithStatus0) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-h"}, banner + usage},
      {{"--help"}, banner + usage},
      {{"-V"}, banner},
      {{"--version"}, banner},
      // Answered where they stand: the input after them is not opened, and the
      // banner of -v comes once.
      {{"-v", "--help", "missing.lib"}, banner + usage},
      {{"-p16", "--version", "missing.lib", "out"}, banner},
  };
  for (const auto &[args, out] : cases) {
    SCOPED_TRACE(args[args.size() > 1 ? 1 : 0]);
    temp_dir dir;
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("missing.pat"));
    EXPECT_FALSE(dir.exists("out.pat"));
  }
}

TEST(CliDriverUsage, VerboseReportComesBeforeTheRun) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  tool_result r = run_tool(dir, {"-v", "one.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, banner + "Pattern length: 32\nMinimal pattern defined bytes: 4\n"
                            "one.obj: skipped 0, total 1\n");
  r = run_tool(dir, {"-p16", "-M7", "-v", "one.obj"});
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 16\nMinimal pattern defined bytes: 7\n")) << r.out;
}

TEST(CliDriverUsage, DebugSwitchAlsoPrintsTheBanner) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  tool_result r = run_tool(dir, {"-d", "one.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 32\n")) << r.out;
}

TEST(CliDriverUsage, WithoutSwitchesOnlyTheSummaryIsPrinted) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  tool_result r = run_tool(dir, {"one.obj"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "one.obj: skipped 0, total 1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("one.pat"), two_name_line + "---\r\n");
}

TEST(CliDriverUsage, ArgumentsAfterTheInputAreNames) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  // -v after the input is no switch, and no name either unless "--" came
  // before the input.
  tool_result r = run_tool(dir, {"one.obj", "-v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("'-v' after the input name looks like a switch: switches come first\n"));
  EXPECT_FALSE(dir.exists("-v.pat"));
  EXPECT_FALSE(dir.exists("one.pat"));
  r = run_tool(dir, {"--", "one.obj", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one.obj: skipped 0, total 1\n");
  EXPECT_TRUE(dir.exists("-v.pat"));
  EXPECT_FALSE(dir.exists("one.pat"));
  // A further argument ends the run before anything is opened.
  r = run_tool(dir, {"one.obj", "out", "extra"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("unexpected argument 'extra' after the pattern-file name: quote a "
                              "wildcard so that tarsel expands it itself\n"));
  EXPECT_FALSE(dir.exists("out.pat"));
  EXPECT_FALSE(dir.exists("extra.pat"));
}

TEST(CliDriverUsage, QuotedCommandLineArgumentIsTheInputName) {
  temp_dir dir;
  tool_result r = run_tool(dir, {"\"-v\""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("Can't open input file '\"-v\".lib': No such file or directory\n"));
}

// --- Switches and their effect on the pattern file --------------------------

struct switch_case {
  std::vector<std::string> args;
  const char *code;
  std::vector<std::pair<std::string, uint32_t>> publics;
  std::string pattern_file;
  std::string summary;
};

TEST(CliDriverSwitches, EachSwitchShapesThePatternFile) {
  const std::vector<std::pair<std::string, uint32_t>> f_g = {{"_fn", 0}, {"_go", 6}};
  // Begins with two zero bytes that the leading skip passes over.
  const char *zero_led = "00 00 55 8B EC 83 EC 10 8B 45 08 03 45 0C 8B E5";
  const std::vector<switch_case> cases = {
      {{}, code16, f_g, two_name_line, "skipped 0, total 1"},
      // Leading pattern of 4 bytes; the CRC block is the other 12 bytes
      // EC 10 8B 45 08 03 45 0C 8B E5 5D C3, CRC 0x1749.
      {{"-p4"}, code16, f_g, "558BEC83 0C 1749 0010 :0000 _fn :0006 _go \r\n", "skipped 0, total 1"},
      {{"-o4"}, code16, f_g,
       "EC108B450803450C8BE55DC3" + dots(20) + " 00 0000 000C :-0004 _fn :0002 _go \r\n",
       "skipped 0, total 1"},
      {{"-n_go"}, code16, f_g,
       "8B450803450C8BE55DC3" + dots(22) + " 00 0000 000A :-0006 _fn :0000 _go \r\n",
       "skipped 0, total 1"},
      // A zero offset is no offset: -n may follow it.
      {{"-o0", "-n_go"}, code16, f_g,
       "8B450803450C8BE55DC3" + dots(22) + " 00 0000 000A :-0006 _fn :0000 _go \r\n",
       "skipped 0, total 1"},
      // The -l texts join with ':' and replace the name at the start.
      {{"-lA", "-lB"}, code16, f_g,
       "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 A:B :0006 _go \r\n",
       "skipped 0, total 1"},
      {{"-d"}, code16, f_g, "one.obj 0000 " + two_name_line, "skipped 0, total 1"},
      // 16 defined bytes are not more than 20.
      {{"-M20"}, code16, f_g, "", "skipped 1, total 1 (SKIPPED ALL MODULES!)"},
      {{}, zero_led, {{"_fn", 0}},
       "558BEC83EC108B450803450C8BE5" + dots(18) + " 00 0000 000E :-0002 _fn \r\n",
       "skipped 0, total 1"},
      {{"-Z"}, zero_led, {{"_fn", 0}},
       "0000558BEC83EC108B450803450C8BE5" + dots(16) + " 00 0000 0010 :0000 _fn \r\n",
       "skipped 0, total 1"},
  };
  for (const switch_case &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + c.code);
    temp_dir dir;
    dir.write("one.obj", code_object(c.code, c.publics));
    std::vector<std::string> args = c.args;
    args.push_back("one.obj");
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("one.obj: " + c.summary + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("one.pat"), c.pattern_file + "---\r\n");
  }
}

TEST(CliDriverSwitches, CoffMagicSwitchAcceptsOneMoreMachine) {
  temp_dir dir;
  // 0x01C2 is a machine the table names but that gives no patterns by itself.
  dir.write("arm.obj", code_object(code16, {{"_fn", 0}, {"_go", 6}}, 0x01C2));
  tool_result r = run_tool(dir, {"arm.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("arm.obj is not ar/coff file\n"));
  EXPECT_FALSE(dir.exists("arm.pat"));
  for (const char *sw : {"-g0x1C2", "-g0702", "-g450"}) {
    SCOPED_TRACE(sw);
    r = run_tool(dir, {sw, "arm.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "arm.obj: skipped 0, total 1\n");
    EXPECT_EQ(dir.read("arm.pat"), two_name_line + "---\r\n");
  }
  for (const char *sw : {"-g", "-gx"}) {
    SCOPED_TRACE(sw);
    r = run_tool(dir, {sw, "arm.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text("bad coff magic\n"));
  }
}

TEST(CliDriverSwitches, ModuleSwitchSelectsOneMember) {
  temp_dir dir;
  dir.write("lib.lib", library({{"a.obj", code_object(code16, {{"_aa", 0}})},
                                {"b.obj", code_object(code16, {{"_bb", 0}})}}));
  tool_result r = run_tool(dir, {"-mb.obj", "lib.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lib.lib: skipped 0, total 1\n");
  const std::string lines =
      "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _bb \r\n---\r\n";
  EXPECT_EQ(dir.read("lib.pat"), lines);
  r = run_tool(dir, {"-mzz.obj", "lib.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("can't find module 'zz.obj'"));
  // The failed run leaves the pattern file of the run before.
  EXPECT_EQ(dir.read("lib.pat"), lines);
}

TEST(CliDriverSwitches, SkipSwitchPassesOverNonObjectMembers) {
  temp_dir dir;
  dir.write("lib.lib", library({{"a.obj", two_name_object()}, {"notes.txt", "just some text\n"}}));
  tool_result r = run_tool(dir, {"lib.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("Fatal [lib.lib] (notes.txt): not a coff module"));
  EXPECT_FALSE(dir.exists("lib.pat"));
  r = run_tool(dir, {"-s", "lib.lib"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "lib.lib: skipped 1, total 2\n");
  EXPECT_EQ(dir.read("lib.pat"), two_name_line + "---\r\n");
}

TEST(CliDriverSwitches, CtypeSwitchesNameTheTableThatMustBeFound) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-c"}, "__ctype"},       {{"-cTab"}, "Tab"},         {{"-w"}, "__ctype"},
      {{"-wWide"}, "Wide"},      {{"-cTab", "-wWide"}, "Tab"}, {{"-wWide", "-cTab"}, "Tab"},
  };
  for (const auto &[switches, table] : cases) {
    SCOPED_TRACE(switches[0]);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    std::vector<std::string> args = switches;
    args.push_back("one.obj");
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text("one.obj: " + table + " IS NOT FOUND IN THE INPUT FILE!\n"));
    // The end checks come before the commit: the run leaves no pattern file.
    EXPECT_FALSE(dir.exists("one.pat"));
  }
}

TEST(CliDriverSwitches, MissingStartFunctionEndsTheRunWithoutItsPatternFile) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  tool_result r = run_tool(dir, {"-nnothere", "one.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("can't find startup function 'nothere'\n"));
  EXPECT_FALSE(dir.exists("one.pat"));
  // Nor does it touch an earlier one.
  dir.write("one.pat", "OLD\r\n---\r\n");
  for (const char *append : {"-a", "-s"}) {
    r = run_tool(dir, {"-nnothere", append, "one.obj"});
    EXPECT_EQ(r.status, 1) << append;
    EXPECT_EQ(dir.read("one.pat"), "OLD\r\n---\r\n") << append;
  }
}

std::string takes_no_value(char letter, const std::string &value) {
  return std::string("switch -") + letter + " takes no value ('" + value +
         "'): give each switch as its own argument or on its own line of an @file\n";
}

// What the number switches read when their value has a digit, as before.
TEST(CliDriverSwitches, NumberSwitchesReadUpToTheirFirstNonDigit) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  tool_result r = run_tool(dir, {"-p8xyz", "-M 3", "-v", "one.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 8\nMinimal pattern defined bytes: 3\n")) << r.out;
  r = run_tool(dir, {"-p-5", "-Mx7", "-v", "one.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: -5\nMinimal pattern defined bytes: 0\n")) << r.out;
}

TEST(CliDriverSwitches, SwitchErrorsAreFatalWithoutPrefix) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-x"}, "bad switch -x\n"},
      // A lone "-" is a switch without a letter; standard input cannot be read
      // at random, so it is no name for the input either.
      {{"-"}, "bad switch -\n"},
      {{"-nfoo", "-o10"}, "don't specify both -o and -n switches\n"},
      {{"-o10", "-nfoo"}, "don't specify both -o and -n switches\n"},
      {{"-p65536"}, "bad pattern length\n"},
      // A value after a switch that takes none is most often a second switch.
      {{"-sp16"}, takes_no_value('s', "p16")},
      {{"-v", "-Z1"}, takes_no_value('Z', "1")},
      {{"-hx"}, takes_no_value('h', "x")},
      {{"-Vfoo"}, takes_no_value('V', "foo")},
      {{"--help=x"}, "bad switch --\n"},
      // A number's switch with no digit: "-p 16" names the input 16.
      {{"-p", "16"}, "switch -p needs a number\n"},
      {{"-M"}, "switch -M needs a number\n"},
      {{"-pxyz"}, "switch -p needs a number\n"},
  };
  for (const auto &[args, message] : cases) {
    SCOPED_TRACE(args.back());
    temp_dir dir;
    std::vector<std::string> a = args;
    a.push_back("one.obj");
    tool_result r = run_tool(dir, a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fatal_text(message));
  }
}

// --- Response files and environment variables -------------------------------

TEST(CliDriverResponse, LinesAreSwitchesAndCommentsAreSkipped) {
  // A comment of 1021 characters and its CR LF fill the 1023-byte line
  // buffer up to the CR: the pair still ends the line as one line feed.
  const std::string long_comment = ";" + std::string(1020, 'x') + "\r\n";
  for (const std::string &text : {std::string("; comment\n-v\n-p16\n"),
                                  std::string("; comment\r\n-v\r\n-p16\r\n"), std::string("-v\n-p16"),
                                  long_comment + "-v\r\n-p16\r\n"}) {
    SCOPED_TRACE(text.substr(0, 40));
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    dir.write("rsp", text);
    tool_result r = run_tool(dir, {"@rsp", "one.obj"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 16\n")) << r.out;
  }
}

TEST(CliDriverResponse, LineTextsReachTheSwitchWhole) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-nnothere\r\n", "nothere"},
      // The text up to the last double quote.
      {"\"-nmy func\" word\n", "my func"},
      {"\"-nsay \"hi\" x\n", "say \"hi"},
      // Without a closing quote the text is taken as it is.
      {"\"-nopen end\n", "open end"},
  };
  for (const auto &[line, name] : cases) {
    SCOPED_TRACE(line);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    dir.write("rsp", line);
    tool_result r = run_tool(dir, {"@rsp", "one.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text("can't find startup function '" + name + "'\n"));
  }
}

TEST(CliDriverResponse, BadLinesAndFilesAreFatal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-v\n\n-p16\n", "ill-formed switch ''"},
      {"-v\nfile.lib\n", "ill-formed switch 'file.lib'"},
      {"\"x\"\n", "ill-formed switch '\"x\"'"},
      {"-q\n", "bad switch -q\n"},
      // A line holds one switch: the second is not dropped in silence.
      {"-s -p16\n", takes_no_value('s', " -p16")},
      {"-a\n-v2\n", takes_no_value('v', "2")},
      {"-p\n", "switch -p needs a number\n"},
      // -h and -V are answered only as whole command-line arguments.
      {"-h\n", "bad switch -h\n"},
  };
  for (const auto &[text, message] : cases) {
    SCOPED_TRACE(text);
    temp_dir dir;
    dir.write("rsp", text);
    tool_result r = run_tool(dir, {"@rsp", "one.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text(message));
  }
  temp_dir dir;
  tool_result r = run_tool(dir, {"@nofile", "one.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("can not open indirect file 'nofile': No such file or directory\n"));
}

TEST(CliDriverResponse, NestingStopsAfter64Levels) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  // r1 names r2, ... r64 holds the switch: 64 levels are applied.
  for (int k = 1; k < 64; k++)
    dir.write("r" + std::to_string(k), "@r" + std::to_string(k + 1) + "\n");
  dir.write("r64", "-p16\n");
  tool_result r = run_tool(dir, {"-v", "@r1", "one.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 16\n")) << r.out;
  // A 65th level is refused.
  dir.write("r64", "@r65\n");
  dir.write("r65", "-p16\n");
  r = run_tool(dir, {"-v", "@r1", "one.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("indirect files or environment variables nested too deeply at '@r65'"));
  // A file that names itself.
  dir.write("self", "@self\n");
  r = run_tool(dir, {"@self", "one.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("indirect files or environment variables nested too deeply at '@self'"));
}

TEST(CliDriverEnvironment, ValueIsOneSwitch) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  // The decimal reading of -p stops at the blank; -v inside is not applied.
  tool_result r = run_tool(dir, {"$TARSEL_SW", "one.obj"}, {"TARSEL_SW=-p16 -v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "one.obj: skipped 0, total 1\n");
  r = run_tool(dir, {"$TARSEL_SW", "-v", "one.obj"}, {"TARSEL_SW=-p16 -v"});
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 16\n")) << r.out;
}

TEST(CliDriverEnvironment, ValueMayNameFilesVariablesAndQuotedSwitches) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  dir.write("rsp", "-p16\n");
  tool_result r = run_tool(dir, {"$OUTER", "-v", "one.obj"}, {"OUTER=$INNER", "INNER=@rsp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, banner + "Pattern length: 16\n")) << r.out;
  dir.write("rsp", "$QUOTED\n");
  r = run_tool(dir, {"@rsp", "one.obj"}, {"QUOTED=\"-nmy func\" rest"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("can't find startup function 'my func'\n"));
}

TEST(CliDriverEnvironment, MissingAndLoopingVariablesAreFatal) {
  temp_dir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"$", "can not get environment variable ''"},
      {"$TARSEL_TEST_UNSET_VARIABLE", "can not get environment variable 'TARSEL_TEST_UNSET_VARIABLE'"},
      {"$LOOP", "indirect files or environment variables nested too deeply at '$LOOP'"},
      {"$WORD", "ill-formed switch 'word'"},
      {"$TWO", takes_no_value('s', " -p16")},
  };
  for (const auto &[arg, message] : cases) {
    SCOPED_TRACE(arg);
    tool_result r = run_tool(dir, {arg, "one.obj"}, {"LOOP=$LOOP", "WORD=word", "TWO=-s -p16"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text(message));
  }
}

// --- Input name and wildcards -----------------------------------------------

TEST(CliDriverInputName, NameWithoutExtensionGetsLib) {
  temp_dir dir;
  dir.write("libc.lib", library({{"a.obj", two_name_object()}}));
  dir.write("libc.a", library({{"a.obj", two_name_object()}}));
  tool_result r = run_tool(dir, {"libc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "libc.lib: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("libc.pat"), two_name_line + "---\r\n");
  r = run_tool(dir, {"libc.a", "sigs"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "libc.a: skipped 0, total 1\n");
  EXPECT_TRUE(dir.exists("sigs.pat"));
  r = run_tool(dir, {"libc.a", "out.txt"});
  EXPECT_TRUE(dir.exists("out.pat"));
  r = run_tool(dir, {"nofile"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("Can't open input file 'nofile.lib': No such file or directory\n"));
}

TEST(CliDriverWildcards, EachMatchGetsItsOwnPatternFile) {
  temp_dir dir;
  dir.write("a1.obj", code_object(code16, {{"_aa1", 0}}));
  dir.write("a2.obj", code_object(code16, {{"_aa2", 0}}));
  dir.write("b.obj", two_name_object());
  tool_result r = run_tool(dir, {"a?.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("a1.obj: skipped 0, total 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a2.obj: skipped 0, total 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "\n"), 2u);
  EXPECT_NE(dir.read("a1.pat").find(":0000 _aa1 \r\n---\r\n"), std::string::npos);
  EXPECT_NE(dir.read("a2.pat").find(":0000 _aa2 \r\n---\r\n"), std::string::npos);
  EXPECT_FALSE(dir.exists("b.pat"));
}

TEST(CliDriverWildcards, OutputNameCollectsEveryMatch) {
  const std::string a1 = "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _aa1 \r\n";
  const std::string a2 = "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _aa2 \r\n";
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    temp_dir dir;
    dir.write("a1.obj", code_object(code16, {{"_aa1", 0}}));
    dir.write("a2.obj", code_object(code16, {{"_aa2", 0}}));
    dir.write("all.pat", "OLD\r\n---\r\n");
    std::vector<std::string> args = {"a*.obj", "all"};
    if (append) args.insert(args.begin(), "-a");
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_of(r.out, ": skipped 0, total 1\n"), 2u) << r.out;
    std::string head = append ? "OLD\r\n" : "";
    std::string got = dir.read("all.pat");
    EXPECT_TRUE(got == head + a1 + a2 + "---\r\n" || got == head + a2 + a1 + "---\r\n") << got;
  }
}

TEST(CliDriverWildcards, PatternKeepsItsDirectoryAndDefaultExtension) {
  temp_dir dir;
  mkdir(dir.file("sub").c_str(), 0700);
  dir.write("sub/libx.lib", library({{"a.obj", two_name_object()}}));
  dir.write("sub/liby.obj", two_name_object());
  tool_result r = run_tool(dir, {"sub/lib*"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sub/libx.lib: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("sub/libx.pat"), two_name_line + "---\r\n");
  EXPECT_FALSE(dir.exists("sub/liby.pat"));
  r = run_tool(dir, {"zz*.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("zz*.obj: no such files found\n"));
}

TEST(CliDriverWildcards, FolderPartsMatchLikeTheShell) {
  temp_dir dir;
  // Two targets' trees side by side, and what the folder wildcard must pass over.
  for (const char *folder : {"m", "m/i686-x", "m/i686-x/lib", "m/x86_64-x", "m/x86_64-x/lib", "m/.old-x",
                             "m/.old-x/lib"})
    mkdir(dir.file(folder).c_str(), 0700);
  dir.write("m/i686-x/lib/libex.a", library({{"a.obj", code_object(code16, {{"_aa1", 0}})}}));
  dir.write("m/x86_64-x/lib/libex.a", library({{"a.obj", code_object(code16, {{"_aa2", 0}})}}));
  dir.write("m/.old-x/lib/libex.a", library({{"a.obj", two_name_object()}}));
  dir.write("m/file-x", "not a folder");
  const std::string line1 = "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _aa1 \r\n";
  const std::string line2 = "558BEC83EC108B450803450C8BE55DC3" + dots(16) + " 00 0000 0010 :0000 _aa2 \r\n";
  tool_result r = run_tool(dir, {"m/*-x/lib/libex*.a", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "m/i686-x/lib/libex.a: skipped 0, total 1\n"
                   "m/x86_64-x/lib/libex.a: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("all.pat"), line1 + line2 + "---\r\n");
  // Without a pattern-file name each library's file is beside it.
  r = run_tool(dir, {"m/?686-*/lib/libex.a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "m/i686-x/lib/libex.a: skipped 0, total 1\n");
  EXPECT_EQ(dir.read("m/i686-x/lib/libex.pat"), line1 + "---\r\n");
  EXPECT_FALSE(dir.exists("m/x86_64-x/lib/libex.pat"));
  // A hidden folder only for a component that begins with '.'.
  r = run_tool(dir, {"m/.*/lib/libex.a", "old"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "m/.old-x/lib/libex.a: skipped 0, total 1\n");
  r = run_tool(dir, {"m/*/*/*/libex.a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("m/*/*/*/libex.a: no such files found\n"));
}

// The runs follow the bytewise order of the whole paths: "a-b/" before "a/".
TEST(CliDriverWildcards, MatchesRunInTheOrderOfTheirWholePaths) {
  temp_dir dir;
  for (const char *folder : {"a", "a-b", "b"})
    mkdir(dir.file(folder).c_str(), 0700);
  dir.write("a/x.obj", code_object(code16, {{"_aa1", 0}}));
  dir.write("a-b/x.obj", code_object(code16, {{"_aa2", 0}}));
  dir.write("b/x.obj", two_name_object());
  tool_result r = run_tool(dir, {"?*/x.obj", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a-b/x.obj: skipped 0, total 1\na/x.obj: skipped 0, total 1\nb/x.obj: skipped 0, total 1\n");
  const std::string all = dir.read("all.pat");
  EXPECT_LT(all.find("_aa2"), all.find("_aa1"));
  EXPECT_LT(all.find("_aa1"), all.find("_go"));
}

// --- Input and pattern file -------------------------------------------------

TEST(CliDriverRun, NonObjectInputLeavesNoPatternFile) {
  temp_dir dir;
  dir.write("t.txt", "hello, world\n");
  tool_result r = run_tool(dir, {"t.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("t.txt is not ar/coff file\n"));
  EXPECT_FALSE(dir.exists("t.pat"));
}

TEST(CliDriverRun, FileWithoutCodeIsReportedAsAllSkipped) {
  temp_dir dir;
  coff::object o;
  coff::section data;
  data.name = ".data";
  data.flags = 0xC0000040;
  data.data = hex("01 02 03 04");
  o.sections.push_back(data);
  coff::symbol table;
  table.name = "_table";
  o.symbols.push_back(table);
  o.trailer = coff::room_for_one_more_header;
  dir.write("data.obj", coff::build(o));
  tool_result r = run_tool(dir, {"data.obj"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "data.obj: skipped 0, total 0 (SKIPPED ALL MODULES!)\n");
  EXPECT_EQ(dir.read("data.pat"), "---\r\n");
}

TEST(CliDriverRun, PatternFileThatCannotBeOpened) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  mkdir(dir.file("d.pat").c_str(), 0700);
  tool_result r = run_tool(dir, {"one.obj", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("can't open output file 'd.pat': Is a directory\n"));
  // Append mode needs an existing file.
  r = run_tool(dir, {"-a", "one.obj", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("can't open output file 'missing.pat': No such file or directory\n"));
  EXPECT_FALSE(dir.exists("missing.pat"));
}

// The input is never its own pattern file: it would be emptied while read.
TEST(CliDriverRun, PatternFileThatIsTheInput) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"x.pat"}, {"-a", "x.pat"}, {"x.pat", "x"}}) {
    SCOPED_TRACE(args.back());
    temp_dir dir;
    dir.write("x.pat", two_name_object());
    tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text("input file 'x.pat' would be overwritten by its pattern file\n"));
    EXPECT_EQ(dir.read("x.pat"), two_name_object());
  }
}

// A sparse file just past 4 GB that begins like an object is refused whole.
TEST(CliDriverRun, InputLargerThan4GBIsRefused) {
  temp_dir dir;
  dir.write("big.obj", two_name_object());
  ASSERT_EQ(truncate(dir.file("big.obj").c_str(), off_t(0x100000000) + 16), 0);
  tool_result r = run_tool(dir, {"big.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("big.obj: input files larger than 4GB are not supported\n"));
  EXPECT_FALSE(dir.exists("big.pat"));
}

TEST(CliDriverAppend, RunReplacesTheOldTerminator) {
  // Read as text, the last five bytes must begin with "---" and a line feed.
  for (const std::string &tail : {std::string("---\r\n"), std::string("---\nX")}) {
    SCOPED_TRACE(tail);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    dir.write("out.pat", "OLD LINE\r\n" + tail);
    tool_result r = run_tool(dir, {"-a", "one.obj", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out.pat"), "OLD LINE\r\n" + two_name_line + "---\r\n");
  }
}

TEST(CliDriverAppend, FileWithoutTerminatorIsLeftAlone) {
  for (const std::string &old : {std::string("OLD\r\n---\n"), std::string("---\r"), std::string(""),
                                 std::string("OLD\r\nxyz\r\n"), std::string("OLD\r\n---\r\n\r\n")}) {
    SCOPED_TRACE(old);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    dir.write("out.pat", old);
    tool_result r = run_tool(dir, {"-a", "one.obj", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fatal_text("out.pat: no eof marker\n"));
    EXPECT_EQ(dir.read("out.pat"), old);
  }
}

// --- What a fatal run leaves behind -----------------------------------------

TEST(CliDriverFatal, CreatedPatternFileIsRemoved) {
  temp_dir dir;
  dir.write("lib.lib", library_with_bad_tail());
  tool_result r = run_tool(dir, {"lib.lib"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bad_tail_report);
  EXPECT_FALSE(dir.exists("lib.pat"));
}

TEST(CliDriverFatal, AppendedPatternFileGetsItsOldBytesBack) {
  temp_dir dir;
  dir.write("lib.lib", library_with_bad_tail());
  const std::string old = "OLD LINE\r\n---\r\n";
  dir.write("out.pat", old);
  tool_result r = run_tool(dir, {"-a", "lib.lib", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, bad_tail_report);
  EXPECT_EQ(dir.read("out.pat"), old);
}

TEST(CliDriverFatal, WildcardRunKeepsWhatEarlierMatchesCompleted) {
  temp_dir dir;
  dir.write("a1.obj", two_name_object());
  dir.write("a2.obj", library_with_bad_tail());
  // Without an output name each match has its own file: a1's stays complete,
  // a2's goes. The order of the matches does not matter.
  tool_result r = run_tool(dir, {"a*.obj"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("a2.pat"));
  if (dir.exists("a1.pat")) {
    EXPECT_EQ(dir.read("a1.pat"), two_name_line + "---\r\n");
  }
}

// Writes fail once the pattern file is the full device.
TEST(CliDriverFatal, WriteErrorOnThePatternFileIsFatal) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  ASSERT_EQ(symlink("/dev/full", dir.file("out.pat").c_str()), 0);
  tool_result r = run_tool(dir, {"one.obj", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("Fatal [one.obj] (one.obj): can't write output file 'out.pat': "
                              "No space left on device\n"));
  // The link stays, and the device is left as it is.
  struct stat st;
  ASSERT_EQ(lstat(dir.file("out.pat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// More lines than one stream buffer holds: the error shows while writing.
TEST(CliDriverFatal, WriteErrorWhileWritingLinesIsFatal) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  temp_dir dir;
  std::vector<std::pair<std::string, bytes>> members;
  for (int k = 0; k < 200; k++)
    members.emplace_back("m" + std::to_string(k) + ".obj", two_name_object());
  dir.write("big.lib", library(members));
  ASSERT_EQ(symlink("/dev/full", dir.file("out.pat").c_str()), 0);
  tool_result r = run_tool(dir, {"big.lib", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(starts_with(r.err, "Fatal [big.lib] (m")) << r.err;
  EXPECT_TRUE(r.err.ends_with(".obj): can't write output file 'out.pat': No space left on device\n"))
      << r.err;
  EXPECT_EQ(count_of(r.out, "skipped"), 0u);
}

// --- In scripts ---------------------------------------------------------------

// Every file a directory holds, its own captured output aside.
std::vector<std::string> files_in(const temp_dir &dir, const std::string &sub = "") {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir.file(sub)))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.')
      names.push_back(e.path().lexically_relative(dir.path).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The shell expands an unquoted wildcard: the second library would be taken
// as the pattern file and the others never processed.
TEST(CliDriverScripts, ShellExpandedWildcardEndsBeforeAnyFile) {
  temp_dir dir;
  mkdir(dir.file("libs").c_str(), 0700);
  for (const char *name : {"liba.a", "libb.a", "libc.a"})
    dir.write(std::string("libs/") + name, library({{"a.obj", two_name_object()}}));
  tool_result r = run_shell(dir, "\"$TARSEL\" -s libs/*.a");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("unexpected argument 'libs/libc.a' after the pattern-file name: quote "
                              "a wildcard so that tarsel expands it itself\n"));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"libs/liba.a", "libs/libb.a", "libs/libc.a"}));
  // Quoted, the tool expands it and every library gets its pattern file.
  r = run_shell(dir, "\"$TARSEL\" -s 'libs/*.a'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.out, ": skipped 0, total 1\n"), 3u) << r.out;
  EXPECT_TRUE(dir.exists("libs/libc.pat"));
}

// A run that fails in a loop reading names from its standard input takes
// none of them: every later name is still processed.
TEST(CliDriverScripts, FailedRunInAReadLoopLeavesTheOtherNames) {
  temp_dir dir;
  dir.write("b.lib", library({{"a.obj", two_name_object()}}));
  dir.write("c.lib", library({{"a.obj", two_name_object()}}));
  tool_result r = run_shell(
      dir, "printf 'a.lib\\nb.lib\\nc.lib\\n' | while read f; do \"$TARSEL\" -s \"$f\" \"out-$f\"; done");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "b.lib: skipped 0, total 1\nc.lib: skipped 0, total 1\n");
  EXPECT_EQ(r.err, fatal_text("Can't open input file 'a.lib': No such file or directory\n"));
  EXPECT_EQ(dir.read("out-b.pat"), two_name_line + "---\r\n");
  EXPECT_EQ(dir.read("out-c.pat"), two_name_line + "---\r\n");
  EXPECT_FALSE(dir.exists("out-a.pat"));
}

// On a terminal the report waits for Enter and reads up to it, not beyond:
// what was typed after the line feed is left for the next program.
TEST(CliDriverScripts, FatalReportOnATerminalWaitsForOneLine) {
  temp_dir dir;
  tool_child child = start_tool(dir, {"missing.lib"}, child_options{0, true});
  ASSERT_TRUE(wait_for_prompt(child, 30));
  EXPECT_FALSE(wait_for_end(child, 0.3)) << "did not wait for Enter";
  ASSERT_EQ(write(child.stdin_fd, "typed\nnext command\n", 19), 19);
  EXPECT_TRUE(wait_for_end(child, 30));
  EXPECT_EQ(unread_terminal_input(child), "next command\n");
  tool_result r = finish_tool(child);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, terminal_report_text("Can't open input file 'missing.lib': No such file or directory\n"));
}

// --- Names that do not fit ------------------------------------------------------

std::string too_long(const std::string &name, int limit) {
  return fatal_text(name + ": name too long (at most " + std::to_string(limit) + " characters)\n");
}

// A name is never cut to fit: the run ends before it opens anything.
TEST(CliDriverNames, NamesThatDoNotFitEndTheRunBeforeAnyFile) {
  const std::string k250(250, 'K'), k300(296, 'K');
  // The two cases: a cut output name that would write ./K...K.pat,
  // and a cut input name that would read an existing object instead.
  const std::string dir_250 = std::string(241, 'K') + ".pat_zzzz";
  const std::string via_dotdot = "subdir/" + k250 + ".obj/../../nothing/here/missing.obj";
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"input of 300", {k300 + ".obj"}, too_long(k300 + ".obj", 259)},
      {"input of 300 given without extension", {k300}, too_long(k300 + ".lib", 259)},
      {"pattern file of 300", {"one.obj", k300}, too_long(k300 + ".pat", 260)},
      {"output in a long directory", {"one.obj", dir_250 + "/sub/out"}, too_long(dir_250 + "/sub/out.pat", 260)},
      {"input past a long name", {via_dotdot}, too_long(via_dotdot, 259)},
      {"wildcard match", {"subdir/*.obj"}, too_long("subdir/" + k250 + ".obj", 259)},
      {"wildcard match in a matched folder", {"s?b*/*.obj"}, too_long("subdir/" + k250 + ".obj", 259)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    mkdir(dir.file("subdir").c_str(), 0700);
    dir.write("subdir/" + k250 + ".obj", two_name_object());
    dir.write("subdir/a.obj", two_name_object());
    mkdir(dir.file(dir_250).c_str(), 0700);
    mkdir(dir.file(dir_250 + "/sub").c_str(), 0700);
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"one.obj", "subdir/" + k250 + ".obj", "subdir/a.obj"}));
  }
}

// The longest names that fit are used whole.
TEST(CliDriverNames, NamesThatJustFitAreUsed) {
  temp_dir dir;
  const std::string name = "abcd/" + std::string(250, 'n') + ".obj";   // 259 characters
  mkdir(dir.file("abcd").c_str(), 0700);
  dir.write(name, two_name_object());
  tool_result r = run_tool(dir, {name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("abcd/" + std::string(250, 'n') + ".pat"), two_name_line + "---\r\n");
  const std::string out = "abcd/" + std::string(251, 'o');   // 260 with ".pat"
  r = run_tool(dir, {"abcd/*.obj", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read(out + ".pat"), two_name_line + "---\r\n");
  r = run_tool(dir, {name, out + "o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, too_long(out + "o.pat", 260));
}

// --- Pattern-file names -------------------------------------------------------

// A folder receives the pattern file named after the input: an existing
// directory, or a name that ends in '/'.
TEST(CliDriverPatternName, FolderReceivesTheFileNamedAfterTheInput) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> files;   // the pattern files the run leaves
  } cases[] = {
      {{"lib/libx.a", "out/"}, {"out/libx.pat"}},
      {{"lib/libx.a", "out"}, {"out/libx.pat"}},
      {{"lib/libx.a", "./out//"}, {"out/libx.pat"}},
      {{"lib/libx.a", "."}, {"libx.pat"}},
      {{"lib/libx.a", "outlink"}, {"out/libx.pat"}},
      {{"lib/libx.dll.a", "out"}, {"out/libx.dll.pat"}},
      // The input's name as completed: libx becomes libx.lib.
      {{"lib/libx", "out"}, {"out/libx.pat"}},
      {{"lib/*.a", "out/"}, {"out/libx.dll.pat", "out/libx.pat", "out/liby.pat"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    temp_dir dir;
    mkdir(dir.file("lib").c_str(), 0700);
    mkdir(dir.file("out").c_str(), 0700);
    ASSERT_EQ(symlink("out", dir.file("outlink").c_str()), 0);
    dir.write("lib/libx.a", library({{"a.obj", code_object(code16, {{"_xx", 0}})}}));
    dir.write("lib/libx.lib", library({{"a.obj", code_object(code16, {{"_xx", 0}})}}));
    dir.write("lib/libx.dll.a", library({{"a.obj", code_object(code16, {{"_xx", 0}})}}));
    dir.write("lib/liby.a", library({{"a.obj", two_name_object()}}));
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> made;
    for (const std::string &f : files_in(dir))
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".pat") == 0)
        made.push_back(f);
    EXPECT_EQ(made, c.files);
    // Each input is its own file in the folder: nothing is appended.
    for (const std::string &f : c.files)
      EXPECT_EQ(count_of(dir.read(f), "---\r\n"), 1u) << f;
    if (dir.exists("out/liby.pat")) {
      EXPECT_EQ(dir.read("out/liby.pat"), two_name_line + "---\r\n");
    }
  }
}

TEST(CliDriverPatternName, FolderNamesAreCheckedBeforeAnyFile) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  for (const char *folder : {"d1", "d2", "out", "ro"})
    mkdir(dir.file(folder).c_str(), 0700);
  dir.write("d1/x.obj", two_name_object());
  dir.write("d2/x.obj", two_name_object());
  // Two matches of one base name would write one file in the folder.
  tool_result r = run_tool(dir, {"d?/x.obj", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, fatal_text("'d1/x.obj' and 'd2/x.obj' would both write 'out/x.pat'\n"));
  // A folder's name and the input's together do not fit.
  const std::string deep = std::string(255, 'd');
  mkdir(dir.file(deep).c_str(), 0700);
  r = run_tool(dir, {"one.obj", deep + "/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, too_long(deep + "/one.pat", 260));
  // A folder that does not exist is no pattern file.
  r = run_tool(dir, {"one.obj", "new/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(starts_with(r.err, "can't open output file 'new/one.pat'")) << r.err;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"d1/x.obj", "d2/x.obj", "one.obj"}));
  // Under -a the file in the folder is appended to.
  dir.write("out/one.pat", "OLD\r\n---\r\n");
  r = run_tool(dir, {"-a", "one.obj", "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out/one.pat"), "OLD\r\n" + two_name_line + "---\r\n");
}

// A second name that the tool would read as an input is refused before
// anything is written: it is most often a wildcard that the shell expanded.
TEST(CliDriverPatternName, InputFileAsPatternFileNameIsRefused) {
  const std::string refused = "' is an input file, not a pattern-file name: give one input per run, or "
                              "quote a wildcard so that tarsel expands it itself\n";
  const struct {
    std::vector<std::string> args;
    std::string err;        // empty: the run succeeds
    const char *written;    // the pattern file it writes
  } cases[] = {
      {{"a.o", "b.o"}, fatal_text("'b.o" + refused), nullptr},
      {{"a.o", "lib.a"}, fatal_text("'lib.a" + refused), nullptr},
      {{"-a", "a.o", "b.o"}, fatal_text("'b.o" + refused), nullptr},
      {{"a*.o", "b.o"}, fatal_text("'b.o" + refused), nullptr},
      {{"a.o", "a.o"}, fatal_text("'a.o" + refused), nullptr},
      // Files that are no input are names as before.
      {{"a.o", "notes.txt"}, "", "notes.pat"},
      {{"a.o", "empty.o"}, "", "empty.pat"},
      {{"a.o", "b"}, "", "b.pat"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
    temp_dir dir;
    dir.write("a.o", two_name_object());
    dir.write("b.o", two_name_object());
    dir.write("b.lib", two_name_object());
    dir.write("lib.a", library({{"a.obj", two_name_object()}}));
    dir.write("notes.txt", "some text\n");
    dir.write("empty.o", "");
    dir.write("b.pat", "OLD\r\n---\r\n");
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.err, c.err);
    if (c.written == nullptr) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(dir.read("b.pat"), "OLD\r\n---\r\n");
      EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a.o", "b.lib", "b.o", "b.pat", "empty.o", "lib.a",
                                                         "notes.txt"}));
    } else {
      EXPECT_EQ(dir.read(c.written), two_name_line + "---\r\n");
    }
  }
}

// Two real libraries that the shell expands: the second is no pattern file.
TEST(CliDriverPatternName, TwoLibrariesExpandedByTheShellAreRefused) {
  temp_dir dir;
  dir.write("fixture_imp.a", read_file(fixture_path("fixture_imp.a")));
  dir.write("libmingw32_fixture.a", read_file(fixture_path("libmingw32_fixture.a")));
  tool_result r = run_shell(dir, "\"$TARSEL\" -s *.a");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_text("'libmingw32_fixture.a' is an input file, not a pattern-file name: give one "
                              "input per run, or quote a wildcard so that tarsel expands it itself\n"));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"fixture_imp.a", "libmingw32_fixture.a"}));
  EXPECT_EQ(dir.read("libmingw32_fixture.a"), read_file(fixture_path("libmingw32_fixture.a")));
  // Quoted, the tool expands it: each library gets its own pattern file.
  r = run_shell(dir, "\"$TARSEL\" -s '*.a'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(starts_with(r.out, "fixture_imp.a: skipped ")) << r.out;
  EXPECT_NE(r.out.find("\nlibmingw32_fixture.a: skipped "), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists("fixture_imp.pat"));
  EXPECT_TRUE(dir.exists("libmingw32_fixture.pat"));
}

// An existing device or FIFO is written as given, and a failed run leaves
// it where it is.
TEST(CliDriverPatternName, DeviceOrFifoIsWrittenAsGiven) {
  temp_dir dir;
  dir.write("one.obj", two_name_object());
  // The pattern lines go down the pipe, and the summary after them.
  tool_result r = run_shell(dir, "\"$TARSEL\" one.obj /dev/stdout | cat >got");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("got"), two_name_line + "---\r\none.obj: skipped 0, total 1\n");
  // A run that adds .pat leaves a file in /dev: it is taken away again.
  if (std::filesystem::exists("/dev/stdout.pat")) {
    ADD_FAILURE() << "the run wrote /dev/stdout.pat";
    std::filesystem::remove("/dev/stdout.pat");
  }
  // Bounded: a run that writes f.pat instead would leave the reader waiting.
  r = run_shell(dir, "mkfifo f && { timeout 30 cat f >got & } && timeout 30 \"$TARSEL\" one.obj f; st=$?; "
                     "wait; exit $st");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("got"), two_name_line + "---\r\n");
  EXPECT_FALSE(dir.exists("f.pat"));
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
  r = run_tool(dir, {"one.obj", "full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("can't write output file 'full'"), std::string::npos) << r.err;
  struct stat st;
  EXPECT_EQ(lstat(dir.file("full").c_str(), &st), 0);
  EXPECT_FALSE(dir.exists("full.pat"));
}

// A name without an extension that exists is used as given.
TEST(CliDriverPatternName, InputWithoutExtensionThatExistsIsUsedAsGiven) {
  const struct {
    std::vector<std::string> files;
    std::string summary;
  } cases[] = {
      {{"noext"}, "noext: skipped 0, total 1\n"},
      {{"noext", "noext.lib"}, "noext: skipped 0, total 1\n"},
      {{"noext.lib"}, "noext.lib: skipped 0, total 1\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.files.back());
    temp_dir dir;
    for (const std::string &f : c.files)
      dir.write(f, library({{"a.obj", two_name_object()}}));
    tool_result r = run_tool(dir, {"noext"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.summary);
    EXPECT_EQ(dir.read("noext.pat"), two_name_line + "---\r\n");
  }
}

// A name that begins with '-' after the input is refused, unless "--" ends
// the switches: then the input and the pattern file may begin with '-'.
TEST(CliDriverPatternName, NameLikeASwitchAfterTheInput) {
  const std::string late = "' after the input name looks like a switch: switches come first\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
    const char *written;
  } cases[] = {
      {{"one.obj", "-s"}, fatal_text("'-s" + late), nullptr},
      {{"one.obj", "-"}, fatal_text("'-" + late), nullptr},
      {{"-s", "one.obj", "-p16"}, fatal_text("'-p16" + late), nullptr},
      {{"--", "one.obj", "-s"}, "", "-s.pat"},
      {{"-s", "--", "-in.obj", "out"}, "", "out.pat"},
      {{"--", "-in.obj"}, "", "-in.pat"},
      // "--" ends the switches once: a second one is the input.
      {{"--", "--"}, fatal_text("Can't open input file '--.lib'\n"), nullptr},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    temp_dir dir;
    dir.write("one.obj", two_name_object());
    dir.write("-in.obj", two_name_object());
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    if (c.written != nullptr)
      EXPECT_EQ(dir.read(c.written), two_name_line + "---\r\n");
    else
      EXPECT_TRUE(starts_with(r.err, c.err.substr(0, c.err.find('\n')))) << r.err;
    EXPECT_EQ(files_in(dir).size(), c.written != nullptr ? 3u : 2u);
  }
  // "--" alone, or with switches only, names no input.
  temp_dir dir;
  tool_result r = run_tool(dir, {"-s", "--"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner + usage);
}

}  // namespace
