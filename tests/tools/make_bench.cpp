// Writes the benchmark's synthetic inputs with the project's builder.
//
//   make_bench archive OUTPUT MEGABYTES [SEED]
//     A GNU-style library of realistic members, streamed to OUTPUT until it
//     holds about MEGABYTES: i386 and AMD64 code sections of 4 bytes to 30 KB
//     with a relocated field every few bytes, public and referenced names,
//     member names longer than the 15 characters a header holds, one member in
//     twenty a big object and one in twenty a byte-swapped Motorola 68000
//     module. The same seed gives the same bytes.
//   make_bench names OUTPUT COUNT
//     One i386 object whose code section has COUNT public names and COUNT
//     referenced names, for the scaling of name handling.
//   make_bench repack OUTPUT MEGABYTES LIBRARY...
//     One GNU-style library of the members of the given GNU-style libraries
//     (real toolchain ones), all of them over and over under new names until
//     it holds about MEGABYTES: real members are small and name-heavy.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builder/coff_builder.h"

namespace {

using coff::bytes;

struct out_file {
  FILE *fp;
  uint64_t written = 0;
  explicit out_file(const char *path) : fp(std::fopen(path, "wb")) {
    if (fp == nullptr) { std::perror(path); std::exit(1); }
  }
  void put(const bytes &b) {
    if (std::fwrite(b.data(), 1, b.size(), fp) != b.size()) { std::perror("write"); std::exit(1); }
    written += b.size();
  }
  void close() {
    if (std::fclose(fp) != 0) { std::perror("close"); std::exit(1); }
  }
};

// A 60-byte member header.
bytes member_header(const std::string &name, size_t size) {
  char h[61];
  std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return bytes(h, 60);
}

void put_member(out_file &out, const std::string &name, const bytes &data) {
  out.put(member_header(name, data.size()));
  out.put(data);
  if (data.size() % 2) out.put("\n");
}

// Code of a plausible shape: frequent opcodes, few zero bytes.
bytes code_bytes(std::mt19937 &rng, uint32_t size) {
  static const unsigned char common[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC, 0xE8,
                                         0x5D, 0xC3, 0x50, 0x51, 0x52, 0x0F, 0x85, 0x74, 0x48};
  bytes b(size, '\0');
  for (auto &c : b)
    c = char(rng() % 4 ? common[rng() % sizeof common] : rng() % 256);
  return b;
}

coff::object member_object(std::mt19937 &rng, uint32_t index) {
  uint32_t kind = index % 20;
  coff::object o;
  o.magic = kind < 14 ? 0x014C : kind == 19 ? 0x0150 : 0x8664;
  if (kind == 18) o.kind = coff::layout::bigobj;
  o.big_endian = o.magic == 0x0150;
  const uint16_t field_type = o.magic == 0x014C ? 20 : o.magic == 0x8664 ? 4 : 6;
  const uint16_t data_type = o.magic == 0x014C ? 6 : o.magic == 0x8664 ? 2 : 6;

  uint32_t nsections = 1 + rng() % 3;
  uint32_t nexterns = 1 + rng() % 12;
  for (uint32_t e = 0; e < nexterns; ++e)
    o.symbols.push_back({.name = "_external_function_" + std::to_string(index % 997) + "_" +
                                 std::to_string(e), .scnum = 0, .sclass = 2});
  for (uint32_t s = 0; s < nsections; ++s) {
    // Sizes spread evenly over the scales 4 B .. 30 KB.
    uint32_t size = uint32_t(4 * std::pow(7500.0, std::uniform_real_distribution<>(0, 1)(rng)));
    coff::section sec;
    sec.name = s == 0 ? ".text" : ".text$" + std::to_string(s);
    sec.data = code_bytes(rng, size);
    for (uint32_t at = 1 + rng() % 6; at + 4 <= size; at += 3 + rng() % 9)
      sec.relocs.push_back({.vaddr = at, .symndx = int32_t(rng() % nexterns),
                            .type = rng() % 3 ? field_type : data_type});
    if (sec.relocs.size() > 0xFFFF) sec.relocs.resize(0xFFFF);
    o.sections.push_back(sec);
    uint32_t npublics = 1 + rng() % 6;
    for (uint32_t p = 0; p < npublics; ++p)
      o.symbols.push_back({.name = "_public_" + std::to_string(index) + "_" + std::to_string(s) +
                                   "_" + std::to_string(p),
                           .value = p == 0 ? 0 : uint32_t(rng() % size), .scnum = int32_t(s + 1),
                           .sclass = uint8_t(p % 3 == 2 ? 3 : 2)});
  }
  return o;
}

int make_archive(const char *path, uint64_t megabytes, uint32_t seed) {
  std::mt19937 rng(seed);
  const uint64_t target = megabytes << 20;
  // Names first: the long-name table precedes the members.
  const uint32_t estimate = uint32_t(target / 9000 + 1);
  std::vector<std::string> names;
  bytes table;
  for (uint32_t i = 0; i < estimate * 2; ++i) {
    names.push_back('/' + std::to_string(table.size()));
    table += "src/module_";
    table += std::to_string(i);
    table += "_implementation.obj/\n";
  }
  out_file out(path);
  out.put("!<arch>\n");
  put_member(out, "/", bytes(4, '\0'));
  put_member(out, "//", table);
  uint32_t count = 0;
  while (out.written < target && count < names.size()) {
    put_member(out, names[count], coff::build(member_object(rng, count)));
    ++count;
  }
  out.close();
  std::printf("%s: %u members, %llu bytes\n", path, count, (unsigned long long)out.written);
  return 0;
}

// The members of a GNU-style library, without its symbol index and long-name
// table, each named as its long name gives it.
struct member_t {
  std::string name;
  bytes data;
};

bytes read_file(const char *path) {
  FILE *fp = std::fopen(path, "rb");
  if (fp == nullptr) { std::perror(path); std::exit(1); }
  bytes b;
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;)
    b.append(buf, n);
  std::fclose(fp);
  return b;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '/' || s.back() == '\n'))
    s.pop_back();
  return s;
}

void read_members(const char *path, std::vector<member_t> &members) {
  bytes file = read_file(path);
  if (file.compare(0, 8, "!<arch>\n") != 0) { std::fprintf(stderr, "%s: not an archive\n", path); std::exit(1); }
  bytes table;
  for (size_t pos = 8; pos + 60 <= file.size(); pos += pos & 1) {
    std::string name = file.substr(pos, 16);
    size_t size = std::strtoull(file.substr(pos + 48, 10).c_str(), nullptr, 10);
    bytes data = file.substr(pos + 60, size);
    pos += 60 + size;
    if (name.compare(0, 2, "//") == 0) { table = data; continue; }
    if (name[0] == '/' && (name[1] == ' ' || name.compare(0, 7, "/SYM64/") == 0)) continue;
    if (name[0] == '/')
      name = table.substr(std::strtoul(name.c_str() + 1, nullptr, 10));
    name = trimmed(name.substr(0, name.find('\n')));
    members.push_back({name, data});
  }
}

int make_repack(const char *path, uint64_t megabytes, int nlibs, char **libs) {
  std::vector<member_t> members;
  for (int i = 0; i < nlibs; ++i)
    read_members(libs[i], members);
  uint64_t round = 0;
  for (const member_t &m : members)
    round += 60 + m.data.size() + m.data.size() % 2;
  if (round == 0) { std::fprintf(stderr, "no members\n"); return 1; }
  const uint64_t rounds = ((megabytes << 20) + round - 1) / round;
  // Names first: the long-name table precedes the members.
  std::vector<std::string> names;
  bytes table;
  for (uint64_t r = 0; r < rounds; ++r)
    for (const member_t &m : members) {
      names.push_back('/' + std::to_string(table.size()));
      table += "copy" + std::to_string(r) + "/" + m.name + "/\n";
    }
  out_file out(path);
  out.put("!<arch>\n");
  put_member(out, "/", bytes(4, '\0'));
  put_member(out, "//", table);
  size_t k = 0;
  for (uint64_t r = 0; r < rounds; ++r)
    for (const member_t &m : members)
      put_member(out, names[k++], m.data);
  out.close();
  std::printf("%s: %zu members, %llu bytes\n", path, k, (unsigned long long)out.written);
  return 0;
}

int make_names(const char *path, uint32_t count) {
  coff::object o;
  coff::section sec;
  sec.data = bytes(count + 8, '\x90');
  for (uint32_t i = 0; i < count; ++i) {
    o.symbols.push_back({.name = "_referenced_name_" + std::to_string(i), .scnum = 0, .sclass = 2});
    sec.relocs.push_back({.vaddr = i, .symndx = int32_t(i), .type = 6});
  }
  for (uint32_t i = 0; i < count; ++i)
    o.symbols.push_back({.name = "_public_name_" + std::to_string(i), .value = i, .scnum = 1,
                         .sclass = 2});
  o.sections.push_back(sec);
  bytes b = coff::build(o);
  out_file out(path);
  out.put(b);
  out.close();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && std::strcmp(argv[1], "archive") == 0)
    return make_archive(argv[2], std::strtoull(argv[3], nullptr, 10),
                        argc > 4 ? uint32_t(std::strtoul(argv[4], nullptr, 10)) : 1);
  if (argc == 4 && std::strcmp(argv[1], "names") == 0)
    return make_names(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)));
  if (argc >= 5 && std::strcmp(argv[1], "repack") == 0)
    return make_repack(argv[2], std::strtoull(argv[3], nullptr, 10), argc - 4, argv + 4);
  std::fprintf(stderr, "usage: make_bench archive OUTPUT MEGABYTES [SEED]\n"
                       "       make_bench names OUTPUT COUNT\n"
                       "       make_bench repack OUTPUT MEGABYTES LIBRARY...\n");
  return 2;
}
