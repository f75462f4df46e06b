/*
 * Reads object files and archives by running llvm-readobj and llvm-ar and parsing the text they
 * print. read_modules captures the whole report first, then hands it line by line to one parser. A
 * "File" line opens a module, an unindented block header selects which fields follow, and each
 * handler fills the last section, relocation or symbol opened. The parser is therefore stateful
 * and needs the lines in report order, with a module's sections before its relocations. A command
 * that fails gives an empty result and the start of its output as the error.
 */
#include "cli/objdump_reader.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace readobj {

namespace {

std::string quoted(const std::string &s) {
  std::string q = "'";
  // A single quote can't appear inside single quotes, so the string is closed, an escaped quote
  // added and the string reopened: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command and gives its standard output; false when it could
// not run or did not end with status 0.
bool capture(const std::string &command, std::string &out) {
  FILE *p = popen(command.c_str(), "r");
  if (!p) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // A shell that can't find the program still starts and exits with 127, so this check, not
  // popen's, catches a missing tool.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool starts_with(const std::string &s, const std::string &head) { return s.compare(0, head.size(), head) == 0; }

// The number in the last parentheses of a value: "External (0x2)", ".text (1)".
long long last_paren_number(const std::string &v) {
  size_t open = v.rfind('(');
  // Base 0 takes both "0x2" and "1", and parsing stops at the closing parenthesis. A value without
  // parentheses gives 0.
  return open == std::string::npos ? 0 : std::strtoll(v.c_str() + open + 1, nullptr, 0);
}

// "NAME (2E 74 65 78 74 00 00 00)": the raw name field up to its first NUL.
std::string raw_name(const std::string &v) {
  std::string name;
  std::istringstream hex(v.substr(v.rfind('(') + 1));
  unsigned byte;
  while (hex >> std::hex >> byte && byte != 0) name += char(byte);
  return name;
}

// Setting bit 0x20 folds upper case to lower, so 'A' and 'a' both give 10. The caller must pass a
// hex digit.
int nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// "0010: 72656164 696E6720 74686520 696E7075  |reading the inpu|"
void add_dump_line(const std::string &line, std::vector<uint8_t> &data) {
  // The text column after '|' is cut off because its characters could pass for digits; the offset
  // before ": " is skipped too.
  size_t end = std::min(line.find('|'), line.size());
  // -1 means that the next digit is a byte's first: '7' is held, then '2' completes 0x72.
  int high = -1;
  for (size_t i = line.find(": ") + 2; i < end; i++) {
    if (line[i] == ' ') continue;
    if (high < 0) {
      high = nibble(line[i]);
    } else {
      data.push_back(uint8_t(high << 4 | nibble(line[i])));
      high = -1;
    }
  }
}

// The report is a tree of "Key: value" lines and blocks, two blanks of
// indentation per level; the level tells a section's own fields from those
// of its flag list or auxiliary records.
struct parser {
  const std::string &path;
  std::vector<module> modules;
  std::string block;          // the open top-level block
  bool in_dump = false;       // inside a SectionData dump
  // Points into the current module's section vector, so it is valid only until a section is added.
  // It is null when no section has the given number, and the relocations that follow are then
  // skipped.
  section *reloc_target = nullptr;
  // Counts auxiliary records as well, since relocations refer to raw table positions: after symbol
  // 0 with one auxiliary record, the next symbol is 2.
  uint32_t next_symbol = 0;

  module &cur() { return modules.back(); }

  // An archive member is reported as "path(member)" and gets the member's name; a plain file gets
  // its name without the folders.
  void file_line(const std::string &v) {
    modules.emplace_back();
    next_symbol = 0;
    if (starts_with(v, path + "(") && v.back() == ')')
      cur().name = v.substr(path.size() + 1, v.size() - path.size() - 2);
    else
      cur().name = v == path ? path.substr(path.rfind('/') + 1) : v;
  }

  void section_field(const std::string &key, const std::string &v) {
    section &s = cur().sections.back();
    if (key == "Number") s.number = std::stoi(v);
    else if (key == "Name") {
      s.name = v.substr(0, v.rfind(" ("));
      s.raw_name = raw_name(v);
    }
    else if (key == "RawDataSize") s.size = uint32_t(std::stoul(v, nullptr, 0));
    else if (key == "PointerToRawData") s.raw_data = uint32_t(std::stoul(v, nullptr, 0));
    else if (key == "Characteristics [") s.flags = uint32_t(last_paren_number(v));
  }

  void reloc_field(const std::string &key, const std::string &v) {
    reloc &r = reloc_target->relocs.back();
    if (key == "Offset") r.offset = uint32_t(std::stoul(v, nullptr, 0));
    else if (key == "Type") r.type = unsigned(last_paren_number(v));
    else if (key == "SymbolIndex") r.symbol = uint32_t(std::stoul(v, nullptr, 0));
  }

  // The type arrives in two halves that are ORed together, so their order doesn't matter:
  // ComplexType 2 with BaseType 0 gives 0x20.
  void symbol_field(const std::string &key, const std::string &v) {
    symbol &s = cur().symbols.back();
    if (key == "Name") s.name = v;
    else if (key == "Value") s.value = uint32_t(std::stoul(v, nullptr, 0));
    else if (key == "Section") s.section = int32_t(last_paren_number(v));
    else if (key == "BaseType") s.type |= unsigned(last_paren_number(v));
    else if (key == "ComplexType") s.type |= unsigned(last_paren_number(v)) << 4;
    else if (key == "StorageClass") s.storage_class = unsigned(last_paren_number(v));
    else if (key == "AuxSymbolCount") {
      s.aux_count = unsigned(std::stoul(v));
      next_symbol += s.aux_count;
    }
  }

  section *section_numbered(int n) {
    for (auto &s : cur().sections)
      if (s.number == n) return &s;
    return nullptr;
  }

  void line(const std::string &raw) {
    size_t indent = raw.find_first_not_of(' ');
    if (indent == std::string::npos) return;
    std::string text = raw.substr(indent);
    // Dump lines must be taken before the key split, as their "0010: " offsets look like keys.
    // Only a line that is just ")" ends the dump.
    if (in_dump) {
      if (text == ")") in_dump = false;
      else add_dump_line(text, cur().sections.back().data);
      return;
    }
    // "Characteristics [ (0x60300020)" is a key whose value follows the bracket.
    size_t colon = starts_with(text, "Characteristics [") ? 17 : text.find(": ");
    std::string key = colon == std::string::npos ? text : text.substr(0, colon);
    // After ": " two characters are dropped; after the bracket none are, which leaves "
    // (0x60300020)" for last_paren_number.
    std::string v = colon == std::string::npos ? "" : text.substr(colon + (text[colon] == ':' ? 2 : 0));
    // Unindented lines choose the block: "Sections [" sets it to "Sections". A closing bracket
    // leaves it unchanged.
    if (indent == 0) {
      if (key == "File") file_line(v);
      else if (key == "Format") cur().import_member = starts_with(v, "COFF-import-file");  // -ARM64 in newer releases
      else if (text.back() == '[' || text.back() == '{') block = key.substr(0, key.find(' '));
      return;
    }
    if (block == "ImageFileHeader" || block == "BigObjHeader") {
      if (indent == 2 && key == "Machine") cur().machine = unsigned(last_paren_number(v));
      if (indent == 2 && key == "SymbolCount") cur().symbol_count = uint32_t(std::stoul(v));
    } else if (block == "Sections") {
      if (indent == 2 && text == "Section {") cur().sections.emplace_back();
      else if (indent == 4 && text == "SectionData (") in_dump = true;
      else if (indent == 4) section_field(key, v);
    } else if (block == "Relocations") {
      if (indent == 2 && starts_with(text, "Section ("))
        reloc_target = section_numbered(int(std::strtol(text.c_str() + 9, nullptr, 10)));
      else if (indent == 4 && text == "Relocation {" && reloc_target) reloc_target->relocs.emplace_back();
      else if (indent == 6 && reloc_target) reloc_field(key, v);
    } else if (block == "Symbols") {
      if (indent == 2 && text == "Symbol {") {
        cur().symbols.emplace_back();
        // The index is taken before this symbol's AuxSymbolCount is read, which then moves the
        // counter past its auxiliary records.
        cur().symbols.back().index = next_symbol++;
      } else if (indent == 4) {
        symbol_field(key, v);
      }
    }
  }
};

}  // namespace

// The version is a suffix of the program name, such as "-19".
bool available(const std::string &version) {
  std::string out;
  return capture("llvm-readobj" + version + " --version 2>/dev/null", out);
}

std::vector<module> read_modules(const std::string &path, bool with_data, std::string &error,
                                 const std::string &version) {
  std::string out;
  std::string command = "llvm-readobj" + version + " --file-headers --sections " +
                        (with_data ? "--section-data " : "") +
                        "--relocations --expand-relocs --symbols " + quoted(path) + " 2>&1";
  // Standard error is merged into the output so that a failure's error text includes the tool's
  // own message.
  if (!capture(command, out)) {
    error = command + " failed:\n" + out.substr(0, 2000);
    return {};
  }
  // The initializers follow the order of the fields. The parser keeps a reference to path, which
  // outlives it here.
  parser p{path, {}, {}, false, nullptr, 0};
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) p.line(l);
  // A member of a local isn't moved implicitly on return; without the move all modules would be
  // copied.
  return std::move(p.modules);
}

// "fixture.dll 0x17a": the name, a blank and the offset of the member's data.
std::vector<member> read_members(const std::string &path, std::string &error,
                                 const std::string &version) {
  std::string out, command = "llvm-ar" + version + " tO " + quoted(path) + " 2>&1";
  if (!capture(command, out)) {
    error = command + " failed:\n" + out.substr(0, 2000);
    return {};
  }
  std::vector<member> members;
  std::istringstream lines(out);
  for (std::string l; std::getline(lines, l);) {
    // Splitting at the last blank keeps blanks within member names.
    size_t blank = l.rfind(' ');
    members.push_back({l.substr(0, blank), uint32_t(std::stoul(l.substr(blank + 1), nullptr, 0))});
  }
  return members;
}

}  // namespace readobj
