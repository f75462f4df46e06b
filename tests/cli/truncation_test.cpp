// Every committed real object and library of the fixtures directory, COFF
// and ELF (its
// llvm19 folder is left out: a small ARM64X library and an ARMNT object stand
// for the Windows on ARM inputs there), cut short at every length (under the
// sanitizers at the edges of its headers and tables and a stratified sample
// of the other lengths) and with single bytes of its headers and tables
// broken, run through the tool with and without -s. Whatever the bytes, a run
// ends in an orderly way: status 0 with a complete pattern file, or status 1
// with one fatal report and no pattern file; never a signal or a sanitizer
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "cli/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::string;

// --- The layout of the inputs: which bytes are headers and tables ----------

uint32_t get16(const bytes &b, uint64_t at) {
  return at + 2 <= b.size() ? uint8_t(b[at]) | uint32_t(uint8_t(b[at + 1])) << 8 : 0;
}
uint32_t get32(const bytes &b, uint64_t at) { return get16(b, at) | get16(b, at + 2) << 16; }

// Marks [at, at + n) of the file, cut to the file.
struct table_map {
  std::vector<bool> marked;
  explicit table_map(size_t size) : marked(size, false) {}
  void mark(uint64_t at, uint64_t n) {
    for (uint64_t i = at; i < at + n && i < marked.size(); i++)
      marked[i] = true;
  }
};

constexpr uint32_t scnhdr_size = 40;
constexpr uint32_t reloc_size = 10;   // i386 and AMD64


// Numbers of an ELF object in its byte order.
struct elf_numbers {
  const bytes &f;
  bool big;
  uint64_t get(uint64_t at, int n) const {
    uint64_t v = 0;
    for (int k = 0; k < n; k++) {
      uint64_t i = at + (big ? k : n - 1 - k);
      v = v << 8 | (i < f.size() ? uint8_t(f[i]) : 0);
    }
    return v;
  }
};

// An ELF object's file header, its section headers and the tables they
// place: symbols, strings, extended indexes and relocations; in either byte
// order.
void map_elf(const bytes &f, uint64_t base, table_map &m) {
  bool is64 = base + 4 < f.size() && f[base + 4] == 2;
  elf_numbers n{f, base + 5 < f.size() && f[base + 5] == 2};
  uint64_t shoff = is64 ? n.get(base + 40, 8) : n.get(base + 32, 4);
  uint32_t shentsize = uint32_t(n.get(base + (is64 ? 58 : 46), 2));
  uint32_t shnum = std::min<uint32_t>(uint32_t(n.get(base + (is64 ? 60 : 48), 2)), 1000);
  m.mark(base, is64 ? 64 : 52);
  m.mark(base + shoff, uint64_t(shentsize) * shnum);
  for (uint32_t k = 0; k < shnum; k++) {
    uint64_t h = base + shoff + uint64_t(shentsize) * k;
    uint64_t type = n.get(h + 4, 4);
    uint64_t off = is64 ? n.get(h + 24, 8) : n.get(h + 16, 4);
    uint64_t size = is64 ? n.get(h + 32, 8) : n.get(h + 20, 4);
    if (type == 2 || type == 3 || type == 4 || type == 9 || type == 18)
      m.mark(base + off, size);
  }
}

// The file header, section table, relocation entries, symbol table and the
// string table's length word of the module at base; an import member's
// short header; an ELF object's tables.
void map_module(const bytes &f, uint64_t base, table_map &m) {
  if (f.compare(base, 4, "\x7F" "ELF") == 0) {
    map_elf(f, base, m);
    return;
  }
  uint32_t hdr, nscns, symptr, nsyms, syment, table;
  if (get16(f, base) == 0 && get16(f, base + 2) == 0xFFFF) {
    if (get16(f, base + 4) < 2) {   // short import header
      m.mark(base, 20);
      return;
    }
    hdr = 56, nscns = get32(f, base + 44), symptr = get32(f, base + 48);
    nsyms = get32(f, base + 52), syment = 20, table = 56;
  } else {
    hdr = 20, nscns = get16(f, base + 2), symptr = get32(f, base + 8);
    nsyms = get32(f, base + 12), syment = 18, table = 20 + get16(f, base + 16);
  }
  m.mark(base, hdr);
  nscns = std::min<uint32_t>(nscns, 1000);
  m.mark(base + table, uint64_t(scnhdr_size) * nscns);
  for (uint32_t k = 0; k < nscns; k++) {
    uint64_t h = base + table + uint64_t(scnhdr_size) * k;
    m.mark(base + get32(f, h + 24), uint64_t(reloc_size) * get16(f, h + 32));
  }
  if (symptr != 0) {
    m.mark(base + symptr, uint64_t(syment) * nsyms);
    m.mark(base + symptr + uint64_t(syment) * nsyms, 4);
  }
}

// The member headers of an archive and the tables of its modules; the
// symbol index and the long-name table only by their headers.
void map_archive(const bytes &f, table_map &m) {
  uint64_t pos = 8;
  while (pos + 60 <= f.size()) {
    m.mark(pos, 60);
    uint64_t size = std::strtoull(f.substr(pos + 48, 10).c_str(), nullptr, 10);
    uint64_t data = pos + 60;
    if (f[pos] != '/' || (f[pos + 1] != ' ' && f[pos + 1] != '/'))
      map_module(f, data, m);
    pos = data + size;
    pos += pos & 1;
  }
}

table_map map_tables(const bytes &f) {
  table_map m(f.size());
  if (f.compare(0, 8, "!<arch>\n") == 0)
    map_archive(f, m);
  else
    map_module(f, 0, m);
  return m;
}

// --- What an orderly end looks like -----------------------------------------

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Reads the parts of one pattern line (without its CR LF) from the front.
struct line_reader {
  std::string_view s;
  bool take(std::string_view text) {
    if (!starts_with(s, text)) return false;
    s.remove_prefix(text.size());
    return true;
  }
  bool hex(size_t n) {
    if (s.size() < n || !std::all_of(s.begin(), s.begin() + long(n), is_hex)) return false;
    s.remove_prefix(n);
    return true;
  }
  // Two-character items: a byte in hexadecimal or "..".
  bool items(size_t n) {
    for (size_t k = 0; k < n; k++)
      if (!take("..") && !hex(2)) return false;
    return true;
  }
  bool name() {
    size_t n = s.find(' ');
    if (n == 0 || n == std::string_view::npos) return false;
    s.remove_prefix(n);
    return true;
  }
  // ":" or "^", the signed 16-bit distance, "@" for a local public, a name.
  bool name_item(char mark, bool may_be_local) {
    if (!take(std::string_view(&mark, 1))) return false;
    take("-");
    if (!hex(4)) return false;
    if (may_be_local) take("@");
    return take(" ") && name() && take(" ");
  }
};

// A pattern line with the default length of 32 leading bytes, or a
// character-class record.
bool is_pattern_line(std::string_view line) {
  line_reader r{line};
  if (r.take("$CTYPE=") || r.take("$CTYPE2="))
    return r.hex(4) && r.take(" ") && !r.s.empty() && r.s.find(' ') == std::string_view::npos;
  if (!r.items(32) || !r.take(" ") || !r.hex(2) || !r.take(" ") || !r.hex(4) || !r.take(" ") ||
      !r.hex(4) || !r.take(" ") || !r.name_item(':', true))
    return false;
  while (r.name_item(':', true)) {}
  while (r.name_item('^', false)) {}
  return r.s.size() % 2 == 0 && r.items(r.s.size() / 2);
}

// "" for a complete pattern file, else its first fault.
std::string pattern_file_fault(const std::string &text) {
  if (!ends_with(text, "---\r\n")) return "no terminator at the end";
  std::string_view rest(text.data(), text.size() - 5);
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) return "a line without CR LF";
    std::string_view line = rest.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos || !is_pattern_line(line))
      return "bad line: " + std::string(line.substr(0, 200));
    rest.remove_prefix(end + 2);
  }
  return "";
}

// One fatal report: prefixed with the input and module names, or one of the
// reports that come before the first module is named.
bool is_fatal_report(const std::string &err, const std::string &input) {
  static const char *const unprefixed[] = {"ar header read error at 0x", "bad archive header at 0x",
                                           "bsd member name longer than its member at 0x",
                                           "no memory\n"};
  bool known = starts_with(err, "Fatal [" + input + "] (") ||
               starts_with(err, input + " is not ar/coff file\n");
  for (const char *text : unprefixed)
    known = known || starts_with(err, text);
  // Off a terminal the report ends with its one message line.
  return known && err.find('\n') == err.size() - 1;
}

// The one line after a successful run that counts the modules passed over
// that may hold code.
bool is_skip_note(const std::string &err, const std::string &input) {
  return starts_with(err, input + ": ") && err.find('\n') == err.size() - 1 &&
         (err.find(" module skipped that holds code tarsel cannot read: 1 ") != std::string::npos ||
          err.find(" modules skipped that hold code tarsel cannot read: ") != std::string::npos);
}

// "" when the run ended in an orderly way, else how it did not.
std::string run_fault(const std::string &input, const bytes &data, const char *sw) {
  temp_dir dir;
  dir.write(input, data);
  std::vector<std::string> args;
  if (sw != nullptr) args.push_back(sw);
  args.push_back(input);
  tool_result r = run_tool(dir, args);
  std::string pat = fs::path(input).replace_extension("pat").string();
  std::string what = "status " + std::to_string(r.status) + ", stderr: " + r.err.substr(0, 500);
  if (r.status != 0 && r.status != 1) return what;
  if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error") != std::string::npos)
    return what;
  if (r.status == 1) {
    if (!is_fatal_report(r.err, input)) return "not a fatal report: " + what;
    if (dir.exists(pat)) return "pattern file left by a failed run: " + what;
    return "";
  }
  if (!r.err.empty() && !is_skip_note(r.err, input)) return "stderr after success: " + what;
  if (!dir.exists(pat)) return "no pattern file after success";
  std::string fault = pattern_file_fault(dir.read(pat));
  return fault.empty() ? "" : "pattern file: " + fault;
}

// A run that the system could not start (no process to be had under load)
// is tried again a few times before it counts as a fault.
std::string run_fault_retrying(const std::string &input, const bytes &data, const char *sw) {
  for (int attempt = 1;; attempt++) {
    try {
      return run_fault(input, data, sw);
    } catch (const std::exception &e) {
      if (attempt == 5) return std::string("could not run the tool: ") + e.what();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

// --- Running many inputs ------------------------------------------------------

struct hostile_input {
  std::string label;
  bytes data;
};

// Runs every input on a few threads, an archive's also with -s (which
// changes only how archive members are taken); fails the test with the
// first faults found.
void expect_orderly(const std::string &name, const std::vector<hostile_input> &inputs, bool archive) {
  const size_t runs_each = archive ? 2 : 1;
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::vector<std::string> faults;
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) < runs_each * inputs.size();) {
      const hostile_input &in = inputs[k / runs_each];
      const char *sw = k % runs_each ? "-s" : nullptr;
      std::string fault = run_fault_retrying(name, in.data, sw);
      if (!fault.empty()) {
        std::lock_guard<std::mutex> g(lock);
        faults.push_back(in.label + (sw ? " with -s: " : ": ") + fault);
      }
    }
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < n; t++) threads.emplace_back(work);
  for (auto &t : threads) t.join();
  std::sort(faults.begin(), faults.end());
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << runs_each * inputs.size() << " runs failed, first:\n"
                              << (faults.empty() ? "" : faults[0]);
  for (size_t k = 1; k < faults.size() && k < 10; k++) ADD_FAILURE() << faults[k];
}

// A sanitized run of the tool costs ten times an optimized one: there the
// cuts are sampled and the mutations thinned, so that every test stays far
// below its timeout on a loaded machine.
constexpr size_t sampled_lengths = 240;
constexpr size_t inputs_per_file = sanitized ? 300 : 1200;
// Optimized, every length is cut, this many to a test.
constexpr size_t lengths_per_test = 1024;

// Cut at a length next to the edge of a header or table, where the reading
// changes course, or at the last byte.
bool is_edge(const table_map &m, size_t len) {
  size_t size = m.marked.size();
  bool edge = len + 1 == size;
  for (size_t at = len > 0 ? len - 1 : 0; at <= len + 1 && at + 1 < size; at++)
    edge = edge || m.marked[at] != m.marked[at + 1];
  return edge;
}

// The lengths to cut at: all of them, or every edge and one length drawn from
// each of sampled_lengths equal slices of the file, so that every header,
// table and run of section bytes is cut somewhere, and somewhere else than a
// fixed stride would.
std::vector<size_t> cut_lengths(const bytes &f) {
  table_map m = map_tables(f);
  std::vector<size_t> lengths;
  if (!sanitized || f.size() <= sampled_lengths) {
    for (size_t len = 0; len < f.size(); len++) lengths.push_back(len);
    return lengths;
  }
  uint64_t seed = f.size();
  size_t slice_end = 0, drawn = 0;
  for (size_t k = 0; k < sampled_lengths; k++) {
    size_t begin = slice_end;
    slice_end = f.size() * (k + 1) / sampled_lengths;
    seed = seed * 6364136223846793005u + 1442695040888963407u;   // a fixed draw: reproducible
    drawn = begin + size_t(seed >> 33) % (slice_end - begin);
    for (size_t len = begin; len < slice_end; len++)
      if (len == drawn || is_edge(m, len)) lengths.push_back(len);
  }
  return lengths;
}

// The tests a file's cuts are spread over: optimized runs of every length
// come in parts of lengths_per_test.
size_t cut_parts(size_t file_size) {
  return sanitized ? 1 : (file_size + lengths_per_test - 1) / lengths_per_test;
}

std::vector<hostile_input> truncations(const bytes &f, size_t part) {
  std::vector<size_t> lengths = cut_lengths(f);
  size_t parts = cut_parts(f.size());
  std::vector<hostile_input> inputs;
  for (size_t k = lengths.size() * part / parts; k < lengths.size() * (part + 1) / parts; k++)
    inputs.push_back({"cut at " + std::to_string(lengths[k]), f.substr(0, lengths[k])});
  return inputs;
}

// Each byte of the headers and tables set to 0x00, 0xFF, 0x7F and its value
// + 1. Past the budget a stride picks among them; taken in the order byte by
// byte, value by value, a stride that is not a multiple of four still tries
// every value on some bytes.
std::vector<hostile_input> mutations(const bytes &f, size_t) {
  table_map m = map_tables(f);
  std::vector<std::pair<size_t, uint8_t>> edits;
  for (size_t at = 0; at < f.size(); at++) {
    if (!m.marked[at]) continue;
    uint8_t was = uint8_t(f[at]);
    std::vector<uint8_t> values;
    for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F), uint8_t(was + 1)})
      if (v != was && std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    for (uint8_t v : values) edits.emplace_back(at, v);
  }
  size_t stride = edits.size() / inputs_per_file + 1;
  if (stride % 4 == 0) stride++;
  std::vector<hostile_input> inputs;
  for (size_t k = 0; k < edits.size(); k += stride) {
    auto [at, v] = edits[k];
    bytes g = f;
    g[at] = char(v);
    inputs.push_back({"byte " + std::to_string(at) + " = " + std::to_string(v), g});
  }
  return inputs;
}

std::vector<std::string> committed_inputs() {
  std::vector<std::string> files;
  for (const auto &e : fs::directory_iterator(TARSEL_FIXTURES)) {
    std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".o" || ext == ".obj" || ext == ".a" || ext == ".lib"))
      files.push_back(e.path().string());
  }
  files.push_back(std::string(TARSEL_SOURCE_DIR) + "/samples/libsample.a");
  std::sort(files.begin(), files.end());
  return files;
}

// gtest names: letters, digits and underscores.
std::string test_name(const std::string &kind, const std::string &path, size_t part, size_t parts) {
  std::string name = kind + "_" + fs::path(path).filename().string();
  if (parts > 1) name += "_part" + std::to_string(part + 1);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class hostile_file_test : public ::testing::Test {
 public:
  using maker = std::vector<hostile_input> (*)(const bytes &, size_t part);
  hostile_file_test(std::string path, maker make, size_t part)
      : path_(std::move(path)), make_(make), part_(part) {}
  void TestBody() override {
    bytes f = read_file(path_);
    ASSERT_FALSE(f.empty()) << path_;
    expect_orderly(fs::path(path_).filename().string(), make_(f, part_), f.compare(0, 8, "!<arch>\n") == 0);
  }

 private:
  std::string path_;
  maker make_;
  size_t part_;
};

// One test per committed file and kind of damage, or per part of its cuts.
[[maybe_unused]] const bool registered = [] {
  for (const std::string &path : committed_inputs()) {
    size_t size = fs::file_size(path);
    for (auto [kind, make, parts] : {std::tuple{"Prefixes", &truncations, cut_parts(size)},
                                     std::tuple{"Mutations", &mutations, size_t(1)}}) {
      for (size_t part = 0; part < parts; part++)
        ::testing::RegisterTest("HostileTruncation", test_name(kind, path, part, parts).c_str(), nullptr,
                                nullptr, __FILE__, __LINE__, [path, make = make, part]() -> ::testing::Test * {
                                  return new hostile_file_test(path, make, part);
                                });
    }
  }
  return true;
}();

}  // namespace
