// Writes a small corpus of well-formed inputs, one file per case, for the
// fuzzer to start from: an object of every machine patterns are made for
// (both byte orders where that machine has them), the TI, wide and big-object
// headers, an import member and the archive forms.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/coff_builder.h"

using namespace std::string_literals;

namespace {

using coff::bytes;

// A code section with a field every four bytes relocated against an external
// and a local symbol, so that each machine's masking routine is reached.
coff::object code_object(uint16_t magic, bool big_endian) {
  coff::object o;
  o.magic = magic;
  o.big_endian = big_endian;
  coff::section text;
  for (int i = 0; i < 96; ++i) text.data.push_back(char(0x40 + i % 37));
  for (uint16_t type = 0; type < 12; ++type)
    text.relocs.push_back({.vaddr = uint32_t(4 + 6 * type), .symndx = type % 2 ? 2 : 3, .type = type});
  o.sections.push_back(text);
  o.sections.push_back({.name = ".data", .flags = 0xC0000040, .data = "data bytes"});
  o.symbols = {
      {.name = "_function_with_a_long_name", .value = 0, .scnum = 1, .sclass = 2},
      {.name = "_local", .value = 16, .scnum = 1, .sclass = 3},
      {.name = "_external_reference", .value = 0, .scnum = 0, .sclass = 2},
      {.name = "_table", .value = 0, .scnum = 2, .sclass = 2},
  };
  return o;
}

void write(const std::string &dir, const std::string &name, const bytes &data) {
  std::string path = dir + "/" + name;
  FILE *fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr || std::fwrite(data.data(), 1, data.size(), fp) != data.size() ||
      std::fclose(fp) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v);
  return buf;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 2;
  }
  std::string dir = argv[1];
  const uint16_t little[] = {0x014C, 0x8664, 0x014D, 0x0166, 0x01A2, 0x01A6, 0x01C0,
                             0x01F0, 0x0550, 0x8300, 0x8301, 0x8302};
  const uint16_t big[] = {0x0150, 0x01DF, 0x0500, 0x014C};
  std::vector<std::pair<std::string, bytes>> modules;
  for (uint16_t m : little) {
    bytes b = coff::build(code_object(m, false));
    write(dir, "obj-" + hex4(m) + ".obj", b);
    modules.push_back({"module_" + hex4(m) + "_with_long_name.obj", b});
  }
  for (uint16_t m : big) write(dir, "obj-" + hex4(m) + "-be.obj", coff::build(code_object(m, true)));
  for (uint16_t id : {0x0092, 0x0097, 0x0099, 0x009C}) {
    for (uint16_t m : {0x00C1, 0x00C2}) {
      coff::object o = code_object(m, false);
      o.ti_target = id;
      write(dir, "ti-" + hex4(m) + "-" + hex4(id) + ".obj", coff::build(o));
    }
  }
  coff::object alpha = code_object(0x0183, false);
  alpha.kind = coff::layout::wide;
  write(dir, "alpha.obj", coff::build(alpha));
  coff::object bigobj = code_object(0x8664, false);
  bigobj.kind = coff::layout::bigobj;
  write(dir, "bigobj.obj", coff::build(bigobj));
  bytes import = coff::build(coff::import_member{});
  write(dir, "import.obj", import);

  modules.push_back({"import.obj", import});
  write(dir, "gnu.a", coff::build(coff::gnu_library(modules)));
  coff::archive msvc;
  msvc.members = {{.name = "/", .data = bytes(8, '\0')}, {.name = "/", .data = bytes(12, '\0')},
                  {.name = "//", .data = "a_member_with_a_long_name.obj\0"s}};
  msvc.members.push_back({.name = "/0", .data = modules[0].second});
  msvc.members.push_back({.name = "short.obj/", .data = modules[1].second});
  write(dir, "msvc.lib", coff::build(msvc));
  return 0;
}
