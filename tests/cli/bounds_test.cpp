// Inputs of a few hundred bytes whose counts and sizes claim gigabytes: a
// section, relocations counted in an overflow header, a string table, a
// symbol table, a long-name table. Each claim is checked against what the
// file can still supply before anything is allocated for it: the run ends
// with the read error at the position a short read would have left, and the
// tool's peak memory stays that of a tiny input.
//
// Peak memory is read from /proc while the fatal report waits at its prompt
// (standard input is a pipe held open): the rusage of a child would include
// the pages it inherited from this process before its exec.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "builder/coff_builder.h"
#include "cli/tool_child.h"
#include "cli/tool_runner.h"

namespace {

using coff::bytes;
using coff::hex;

std::string hex_position(uint64_t pos) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)pos);
  return buf;
}

std::string read_error(const std::string &input, const std::string &module, uint64_t pos) {
  return "Fatal [" + input + "] (" + module + "): read error at " + hex_position(pos) +
         " (try to use switch -s)";
}

// One code section of 16 bytes with the public _fn, and a relocation of
// type 6 (a 32-bit address) at 1 against it.
coff::object code_object() {
  coff::object o = coff::function_object(hex("55 B8 00 00 00 00 8B EC 5D C3 90 90 90 90 90 90"));
  o.sections[0].relocs.push_back(coff::reloc{1, 0, 6});
  return o;
}

struct bounds_case {
  std::string name;       // also the name of its copy in fuzz/regressions
  bytes input;
  std::string err;        // the fatal report's message
};

bounds_case section_case(const char *name, std::optional<uint32_t> scnptr) {
  coff::object o = code_object();
  o.sections[0].size = 0x80000000u;
  o.sections[0].scnptr = scnptr;
  bytes b = coff::build(o);
  uint64_t pos = scnptr && *scnptr > b.size() ? *scnptr : b.size();
  return {name, b, read_error(name, name, pos)};
}

// The count 0xFFFF sends the loader to the overflow header that names the
// section, whose physical-address field claims 2^32 - 1 entries.
bounds_case overflow_case(const char *name, std::optional<uint32_t> relptr) {
  coff::object o = code_object();
  o.sections[0].nreloc = 0xFFFF;
  o.sections[0].relptr = relptr;
  coff::section ovfl;
  ovfl.name = ".ovfl";
  ovfl.flags = 0x8000;
  ovfl.nreloc = 1;
  ovfl.paddr = 0xFFFFFFFFu;
  o.sections.push_back(ovfl);
  bytes b = coff::build(o);
  uint64_t pos = relptr && *relptr > b.size() ? *relptr : b.size();
  return {name, b, read_error(name, name, pos)};
}

bounds_case strtab_case(const char *name) {
  coff::object o = code_object();
  o.strtab_len = 0xFFFFFFFFu;
  bytes b = coff::build(o);
  return {name, b, read_error(name, name, b.size())};
}

// A classic header whose symbols cannot fit the file is not taken as an
// object at all.
bounds_case symbol_count_case(const char *name) {
  coff::object o = code_object();
  o.nsyms = 0x7FFFFFFFu;
  return {name, coff::build(o), std::string(name) + " is not ar/coff file\n"};
}

// The long-name table "//" claims 2 GB; the walk ends before any module.
bounds_case long_names_case(const char *name) {
  coff::archive a;
  coff::member names;
  names.name = "//";
  names.data = "a_long_member_name.obj/\n";
  names.size_field = "2147483648";
  a.members.push_back(names);
  bytes b = coff::build(a);
  return {name, b, "ar header read error at " + hex_position(b.size())};
}

// Sections that all point at the same bytes: each fits the file, together
// they claim 400 times 64 KB. A well-formed module's sections and
// relocation tables are distinct parts of its file, so their sum must fit.
bounds_case shared_bytes_case(const char *name) {
  coff::object o = code_object();
  o.sections[0].data.assign(0x10000, '\x90');
  o.sections[0].relocs.clear();
  coff::section alias;
  alias.size = 0x10000;
  o.sections.insert(o.sections.end(), 399, alias);
  coff::placed p = coff::layout_of(o);
  for (size_t k = 1; k < o.sections.size(); k++) o.sections[k].scnptr = p.data_offset[0];
  bytes b = coff::build(o);
  return {name, b, read_error(name, name, b.size())};
}

// 1000 one-byte sections that share one table of 1000 relocations, each
// against another of 1000 symbols: a million references from 70 KB.
bounds_case shared_relocs_case(const char *name) {
  constexpr int n = 1000;
  coff::object o;
  coff::section first;
  first.data = hex("C3");
  for (int k = 0; k < n; k++) first.relocs.push_back(coff::reloc{0, k, 6});
  o.sections.push_back(first);
  coff::section alias;
  alias.data = hex("C3");
  alias.nreloc = uint16_t(n);
  o.sections.insert(o.sections.end(), n - 1, alias);
  for (int k = 0; k < n; k++) {
    coff::symbol sym;
    sym.name = "_xy" + std::to_string(k);
    o.symbols.push_back(sym);
  }
  o.trailer = coff::room_for_one_more_header;
  coff::placed p = coff::layout_of(o);
  for (size_t k = 1; k < o.sections.size(); k++) o.sections[k].relptr = p.reloc_offset[0];
  bytes b = coff::build(o);
  return {name, b, read_error(name, name, b.size())};
}

std::vector<bounds_case> bounds_cases() {
  return {
      section_case("section-2gb.obj", std::nullopt),
      section_case("section-2gb-far.obj", 0x7FFFFF00u),
      overflow_case("relocs-4g-overflow.obj", std::nullopt),
      overflow_case("relocs-4g-overflow-far.obj", 0x10000000u),
      strtab_case("strtab-4gb.obj"),
      symbol_count_case("symbols-2g.obj"),
      long_names_case("longnames-2gb.a"),
      shared_bytes_case("sections-sharing-bytes.obj"),
      shared_relocs_case("sections-sharing-relocs.obj"),
  };
}

struct measured_run {
  tool_result result;
  peak_memory peak;
};

// Runs the tool on input (named name) in a fresh directory and reads its
// peak memory while its fatal report waits at the prompt.
measured_run run_measured(const std::string &name, const std::string &path) {
  temp_dir dir;
  EXPECT_EQ(symlink(path.c_str(), dir.file(name).c_str()), 0);
  tool_child child = start_tool(dir, {name}, child_options{0, true});
  measured_run m;
  EXPECT_TRUE(wait_for_prompt(child, 60)) << name;
  m.peak = read_peak_memory(child.pid);
  m.result = finish_tool(child);
  EXPECT_FALSE(dir.exists(name.substr(0, name.rfind('.')) + ".pat")) << name;
  return m;
}

measured_run run_measured_bytes(const std::string &name, const bytes &input) {
  temp_dir src;
  src.write(name, input);
  return run_measured(name, src.file(name));
}

// A tiny object whose one section runs a byte past the end: the same path
// to the same report, with nothing large claimed.
peak_memory baseline_peak() {
  coff::object o = code_object();
  o.trailer.clear();
  bytes b = coff::build(o);
  coff::placed p = coff::layout_of(o);
  o.sections[0].size = uint32_t(b.size() - p.data_offset[0] + 1);
  b = coff::build(o);
  measured_run m = run_measured_bytes("tiny.obj", b);
  EXPECT_EQ(m.result.status, 1);
  EXPECT_EQ(m.result.err, terminal_report_text(read_error("tiny.obj", "tiny.obj", b.size())));
  return m.peak;
}

// The claims are gigabytes; a few megabytes of difference is noise. Peak
// virtual size also catches an allocation that was never touched.
constexpr long growth_limit_kb = 16 * 1024;
constexpr long virtual_growth_limit_kb = 64 * 1024;
constexpr long release_resident_limit_kb = 32 * 1024;

void expect_small(const peak_memory &peak, const peak_memory &base, const std::string &name) {
  ASSERT_GT(peak.resident_kb, 0) << name;
  ASSERT_GT(peak.virtual_kb, 0) << name;
  EXPECT_LT(peak.resident_kb - base.resident_kb, growth_limit_kb) << name;
  EXPECT_LT(peak.virtual_kb - base.virtual_kb, virtual_growth_limit_kb) << name;
  if (!sanitized) {
    EXPECT_LT(peak.resident_kb, release_resident_limit_kb) << name;
  }
}

TEST(HostileBounds, ClaimsBeyondTheFileEndWithTheReadErrorAndLittleMemory) {
  peak_memory base = baseline_peak();
  for (const bounds_case &c : bounds_cases()) {
    SCOPED_TRACE(c.name);
    measured_run m = run_measured_bytes(c.name, c.input);
    EXPECT_EQ(m.result.status, 1);
    EXPECT_EQ(m.result.err, terminal_report_text(c.err));
    expect_small(m.peak, base, c.name);
  }
}

// A member deep inside a large archive may claim as many symbols as the
// whole file could hold, far more than follow the member. The file is sparse:
// the archive's symbol index spans 256 MB of holes before the member.
TEST(HostileBounds, HugeSymbolCountOfAMemberEndsWithTheReadError) {
  constexpr uint64_t index_size = 256u << 20;
  coff::object o = code_object();
  coff::placed p = coff::layout_of(o);
  uint64_t object_size = coff::build(o).size();
  uint64_t member_data = 8 + 60 + index_size + 60;
  uint64_t file_size = member_data + object_size + (object_size & 1);
  // As many 18-byte symbols as fit between the symbol table and the end of
  // the whole file: the header is accepted, the table cannot be read.
  o.nsyms = uint32_t((file_size - p.symptr) / 18);
  coff::archive head;
  head.members.push_back(coff::member{"/", "", std::to_string(index_size)});
  coff::archive tail;
  tail.signature = "";
  tail.members.push_back(coff::member{"big.obj/", coff::build(o)});
  bytes head_bytes = coff::build(head), tail_bytes = coff::build(tail);
  ASSERT_EQ(head_bytes.size() + index_size + tail_bytes.size(), file_size);

  temp_dir src;
  std::string path = src.file("huge.lib");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head_bytes.data(), head_bytes.size(), 0), ssize_t(head_bytes.size()));
  ASSERT_EQ(pwrite(fd, tail_bytes.data(), tail_bytes.size(), off_t(head_bytes.size() + index_size)),
            ssize_t(tail_bytes.size()));
  close(fd);

  peak_memory base = baseline_peak();
  measured_run m = run_measured("huge.lib", path);
  EXPECT_EQ(m.result.status, 1);
  EXPECT_EQ(m.result.err, terminal_report_text(read_error("huge.lib", "big.obj", file_size)));
  expect_small(m.peak, base, "huge.lib");
}

// Sections of the PE kind whose count 0xFFFF sends the loader to their first
// relocation entry; each one asks whether an overflow header names it. Asked
// by a search of the whole table each time, 300,000 of them take minutes.
TEST(HostileBounds, ManySectionsWithTheirCountInTheFirstEntryTakeLinearTime) {
  constexpr int sections = 300000;
  coff::object o;
  o.kind = coff::layout::bigobj;
  coff::section s;
  s.flags = 0x61000020;            // code, count in the first entry
  s.data = hex("C3");              // one byte: too short for a line
  s.relocs.push_back(coff::reloc{1, 0, 0});   // the count entry: itself only
  s.nreloc = 0xFFFF;
  o.sections.assign(sections, s);
  coff::symbol fn;
  fn.name = "_fn";
  o.symbols.push_back(fn);
  o.trailer = coff::room_for_one_more_header;
  temp_dir dir;
  dir.write("many.obj", coff::build(o));
  tool_child child = start_tool(dir, {"many.obj"});
  bool ended = wait_for_prompt(child, 30);
  if (!ended)
    kill(child.pid, SIGKILL);
  tool_result r = finish_tool(child);
  ASSERT_TRUE(ended) << "still running after 30 s";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "many.obj: skipped 300000, total 300000 (SKIPPED ALL MODULES!)\n");
}

// Every member of a library claims the rest of the file as its code
// section. Each claim fits the file, but the members of a well-formed library
// never claim more than the file holds together; read member after member,
// these would cost time quadratic in the file (minutes for a few megabytes).
TEST(HostileBounds, MembersThatEachClaimTheRestOfTheFileEndEarly) {
  constexpr uint32_t members = 30000;
  coff::object o;
  coff::section text;
  text.data = bytes(16, '\x90');
  o.sections.push_back(text);
  coff::symbol fn;
  fn.name = "_fn";
  o.symbols.push_back(fn);
  const uint32_t object_size = uint32_t(coff::build(o).size());
  const uint32_t record = 60 + object_size + object_size % 2;
  const uint64_t file_size = 8 + uint64_t(members) * record;
  coff::archive a;
  for (uint32_t k = 0; k < members; k++) {
    uint64_t data_start = 8 + uint64_t(k) * record + 60;
    o.sections[0].size = uint32_t(file_size - data_start - coff::layout_of(o).data_offset[0]);
    a.members.push_back({"m" + std::to_string(k) + ".obj/", coff::build(o)});
  }
  temp_dir dir;
  dir.write("lib.a", coff::build(a));
  ASSERT_EQ(read_file(dir.file("lib.a")).size(), file_size);
  tool_child child = start_tool(dir, {"lib.a"});
  bool ended = wait_for_prompt(child, 20);
  if (!ended)
    kill(child.pid, SIGKILL);
  tool_result r = finish_tool(child);
  ASSERT_TRUE(ended) << "still running after 20 s";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report_text(read_error("lib.a", "m1.obj", file_size)));
  EXPECT_FALSE(dir.exists("lib.pat"));
}

// fuzz/regressions keeps a copy of every input above; the regression replay
// runs them with -v and -s.
TEST(HostileBounds, RegressionCopiesAreTheseInputs) {
  for (const bounds_case &c : bounds_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(read_file(std::string(TARSEL_SOURCE_DIR) + "/fuzz/regressions/" + c.name) == c.input)
        << "the copy differs";
  }
}

}  // namespace
