// Archive kinds and the modules that -s passes over, on real files: LLVM
// bitcode and GCC LTO objects, a Mach-O object in a BSD archive, the 64-bit
// symbol table, BSD names and indexes, and thin archives made by ar and
// llvm-ar. The members' pattern lines are checked against a stored GNU
// archive that llvm-ar makes of the same objects, and the members' names
// against the archive tools' own listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_runner.h"

namespace {

const std::string verbose_head =
    "tarsel: COFF parser, version 1.18\nPattern length: 32\nMinimal pattern defined bytes: 4\n";

std::string kinds_fixture(const std::string &name) { return fixture_path("kinds/" + name); }

bool have(const char *tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The script's standard output; a failing script fails the test.
std::string shell(const temp_dir &dir, const std::string &script) {
  tool_result r = run_shell(dir, script);
  EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
  return r.out;
}

// "MODULE name" lines of a -d run, as names.
std::vector<std::string> modules_of(const std::string &out) {
  std::vector<std::string> names;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("MODULE ", 0) == 0)
      names.push_back(line.substr(7));
  return names;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    v.push_back(line);
  return v;
}

class ArchiveKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have("llvm-ar-19") || !have("ar"))
      GTEST_SKIP() << "llvm-ar-19 and ar are not installed (tests/scripts/install-deps.sh installs them)";
  }
};

// What the note and the report say about each archive of LTO code and
// foreign objects, with and without -s. A GCC LTO object is read as before
// (it gives no section to the summary's counts) and the note names it.
TEST_F(ArchiveKinds, WhatSkipSwitchPassesOver) {
  const std::string bitcode_note =
      "lto.lib: 1 module skipped that holds code tarsel cannot read: 1 LLVM bitcode (-flto)\n";
  const std::string gcc_note = "gcc_lto.lib: 1 module skipped that holds code tarsel cannot read: "
                               "1 GCC LTO object (-flto: only .gnu.lto_* sections)\n";
  const std::string macho_note =
      "darwin.a: 1 module skipped that holds code tarsel cannot read: 1 Mach-O object\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-s", "lto.lib"}, 0, "lto.lib: skipped 1, total 2\n", bitcode_note},
      {{"lto.lib"}, 1, "",
       "Fatal [lto.lib] (llvm_lto.o): not a coff module (LLVM bitcode from -flto: no machine code; -s "
       "skips it)\n"},
      // The bitcode's data start at 0xE6, after llvm-ar's symbol index and
      // the member's header at 0xAA (llvm-ar and xxd show both).
      {{"-v", "-s", "lto.lib"}, 0, verbose_head + "lto.lib: skipped 1, total 2\n",
       "Warning [lto.lib] (llvm_lto.o): not a coff module at 0xe6, skipping\n" + bitcode_note},
      {{"gcc_lto.lib"}, 0, "gcc_lto.lib: skipped 0, total 2\n", gcc_note},
      {{"-s", "gcc_lto.lib"}, 0, "gcc_lto.lib: skipped 0, total 2\n", gcc_note},
      {{"-s", "darwin.a"}, 0, "darwin.a: skipped 1, total 3\n", macho_note},
      {{"darwin.a"}, 1, "",
       "Fatal [darwin.a] (macho_add.o): not a coff module (a Mach-O object: -s skips it)\n"},
      {{"-s", "bsd.a"}, 0, "bsd.a: skipped 0, total 2\n", ""},
      {{"sym64.a"}, 0, "sym64.a: skipped 0, total 2\n", ""},
  };
  for (const auto &c : cases) {
    std::string trace;
    for (const auto &a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    temp_dir dir;
    const std::string &input = c.args.back();
    std::filesystem::copy_file(kinds_fixture(input), dir.file(input));
    tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// The COFF members of each archive give the lines that they give in a
// stored GNU archive that llvm-ar makes of the objects it extracts, and the
// module names are llvm-ar's own.
TEST_F(ArchiveKinds, MembersReadAsInAGnuArchive) {
  const struct {
    const char *file;
    const char *coff_members;  // the COFF objects, in order
  } cases[] = {
      {"bsd.a", "coff_add.o a_long_member_name.o"},
      {"darwin.a", "coff_add.o a_long_member_name.o"},
      {"sym64.a", "coff_add.o a_long_member_name.o"},
      {"lto.lib", "coff_add.o"},
      {"gcc_lto.lib", "gcc_lto.o gcc_fatlto.o coff_add.o"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    temp_dir dir;
    std::filesystem::copy_file(kinds_fixture(c.file), dir.file(c.file));
    std::string listed = shell(dir, std::string("mkdir x && cd x && llvm-ar-19 t ../") + c.file +
                                        " && llvm-ar-19 x ../" + c.file + " && llvm-ar-19 rc ../gnu.a " +
                                        c.coff_members);
    tool_result gnu = run_tool(dir, {"-d", "-s", "gnu.a"});
    tool_result r = run_tool(dir, {"-d", "-s", c.file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read(std::filesystem::path(c.file).stem().string() + ".pat"), dir.read("gnu.pat"));
    std::vector<std::string> modules = modules_of(r.out);
    EXPECT_EQ(modules, modules_of(gnu.out));
    std::vector<std::string> all = lines(listed);
    for (const std::string &m : modules)
      EXPECT_NE(std::find(all.begin(), all.end(), m), all.end()) << m;
  }
}

// Thin archives by GNU ar and by llvm-ar, in a folder beside the objects:
// each member is the file it names, relative to the archive's folder, and
// the module is named as stored; the lines are those of the stored archive.
TEST_F(ArchiveKinds, ThinArchivesReadTheirMemberFiles) {
  temp_dir dir;
  std::filesystem::create_directories(dir.file("objs"));
  std::filesystem::create_directories(dir.file("lib"));
  std::filesystem::create_directories(dir.file("out"));
  std::filesystem::copy_file(kinds_fixture("coff_add.o"), dir.file("objs/coff_add.o"));
  std::filesystem::copy_file(fixture_path("mingw64_calls.o"), dir.file("objs/a_long_member_name.o"));
  shell(dir, "llvm-ar-19 rc lib/stored.a objs/coff_add.o objs/a_long_member_name.o && "
             "ar rcT lib/gnu_thin.a objs/coff_add.o objs/a_long_member_name.o && "
             "llvm-ar-19 rcT lib/llvm_thin.a objs/coff_add.o objs/a_long_member_name.o && "
             "llvm-ar-19 rcT lib/absolute.a \"$PWD/objs/coff_add.o\"");
  tool_result stored = run_tool(dir, {"-d", "lib/stored.a", "out/stored.pat"});
  ASSERT_EQ(stored.status, 0) << stored.err;
  for (const char *thin : {"gnu_thin.a", "llvm_thin.a"}) {
    SCOPED_TRACE(thin);
    std::string input = std::string("lib/") + thin;
    tool_result r = run_tool(dir, {"-d", input, "out/thin.pat"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), input + ": skipped 0, total 2\n");
    // ar lists the files from the current folder; the names stored are
    // relative to the archive's folder.
    std::vector<std::string> listed = lines(shell(dir, "ar t " + input));
    std::vector<std::string> modules = modules_of(r.out);
    ASSERT_EQ(modules.size(), 2u);
    for (size_t i = 0; i < modules.size(); ++i)
      EXPECT_EQ("lib/" + modules[i], listed[i]);
    EXPECT_EQ(modules[1], "../objs/a_long_member_name.o");
    // With -d each line begins with its module's name: only those differ.
    std::string want = dir.read("out/stored.pat");
    for (const char *name : {"coff_add.o ", "a_long_member_name.o "}) {
      size_t at = 0;
      while ((at = want.find(name, at)) != std::string::npos) {
        want.insert(at, "../objs/");
        at += 8 + std::strlen(name);
      }
    }
    EXPECT_EQ(dir.read("out/thin.pat"), want);
  }
  // -m selects a member of a thin archive by the name stored.
  tool_result one = run_tool(dir, {"-ma_long_member_name.o", "lib/llvm_thin.a", "out/one.pat"});
  tool_result one_stored = run_tool(dir, {"-ma_long_member_name.o", "lib/stored.a", "out/one_stored.pat"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "lib/llvm_thin.a" + one_stored.out.substr(std::string("lib/stored.a").size()));
  EXPECT_EQ(dir.read("out/one.pat"), dir.read("out/one_stored.pat"));
  // Run from another folder; the member named by an absolute path.
  tool_result r = run_shell(dir, "cd out && $TARSEL ../lib/llvm_thin.a again.pat </dev/null && "
                                 "$TARSEL -d ../lib/absolute.a abs.pat </dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("MODULE " + dir.path + "/objs/coff_add.o\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("../lib/llvm_thin.a: skipped 0, total 2\n"), std::string::npos) << r.out;
}

// A member file that is missing, changed in size or not a file ends the run
// with its name and the reason, with or without -s; no pattern file is left.
TEST_F(ArchiveKinds, ThinMemberFileMissingOrChanged) {
  const struct {
    const char *what;
    const char *spoil;  // shell commands run after the archive is made
    std::string err;
  } cases[] = {
      {"missing", "rm objs/a_long_member_name.o",
       "Fatal [lib/thin.a] (../objs/a_long_member_name.o): can't read member file "
       "'lib/../objs/a_long_member_name.o': No such file or directory\n"},
      {"grown", "printf x >>objs/coff_add.o",
       "Fatal [lib/thin.a] (../objs/coff_add.o): member file 'lib/../objs/coff_add.o' has changed: "
       "669 bytes, the archive says 668\n"},
      {"a folder", "rm objs/coff_add.o && mkdir objs/coff_add.o",
       "Fatal [lib/thin.a] (../objs/coff_add.o): member file 'lib/../objs/coff_add.o' is not a regular "
       "file\n"},
  };
  for (const auto &c : cases) {
    for (const char *tool : {"ar", "llvm-ar-19"}) {
      for (bool skip : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " " + tool + (skip ? " -s" : ""));
        temp_dir dir;
        std::filesystem::create_directories(dir.file("objs"));
        std::filesystem::create_directories(dir.file("lib"));
        std::filesystem::copy_file(kinds_fixture("coff_add.o"), dir.file("objs/coff_add.o"));
        std::filesystem::copy_file(fixture_path("mingw64_calls.o"), dir.file("objs/a_long_member_name.o"));
        shell(dir, std::string(tool) + " rcT lib/thin.a objs/coff_add.o objs/a_long_member_name.o && " +
                       c.spoil);
        std::vector<std::string> args = {"lib/thin.a", "thin.pat"};
        if (skip) args.insert(args.begin(), "-s");
        tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(dir.exists("thin.pat"));
      }
    }
  }
}

}  // namespace
