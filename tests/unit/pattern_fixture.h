// Shared setup of the pattern writer tests: section records and their bytes
// filled in memory, the process-wide state saved and restored around every
// test, and the pattern file as a temporary stream that is read back as
// stored.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/state.h"
#include "loader/module.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "support/errors.h"
#include "support/promem.h"

namespace pattern_test {

// A section record with its own bytes and name texts; every byte starts
// defined, as the loader leaves it before the relocation pass.
struct section_t {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> mask;
  std::list<std::string> texts;
  segdata_t rec{};

  explicit section_t(std::vector<uint8_t> b) : bytes(std::move(b)), mask(bytes.size(), 1) {
    rec.bytes = bytes.data();
    rec.mask = mask.data();
    rec.size = uint32_t(bytes.size());
  }
  section_t(const section_t &) = delete;
  section_t &operator=(const section_t &) = delete;

  void vary(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++)
      mask[i] = 0;
  }
  void add_public(const char *name, uint32_t offset, int32_t local = 0) {
    append(&rec.publics, name, offset, local);
  }
  void add_ref(const char *name, uint32_t offset) { append(&rec.refs, name, offset, 0); }

 private:
  void append(namelist_t *list, const char *name, uint32_t offset, int32_t local) {
    char *text = texts.emplace_back(name).data();
    list->items.push_back(name_t{offset, text, local});
  }
};

using bytes_t = std::vector<uint8_t>;

inline bytes_t concat(bytes_t a, const bytes_t &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline bytes_t zeros(uint32_t n) { return bytes_t(n, 0); }
inline bytes_t with_byte(bytes_t b, size_t at, uint8_t value) {
  b[at] = value;
  return b;
}

// Bytes that are never 0, so that the leading skip leaves them alone.
inline std::vector<uint8_t> nonzero(uint32_t size) {
  std::vector<uint8_t> b(size);
  for (uint32_t i = 0; i < size; i++)
    b[i] = uint8_t(i % 251 + 1);
  return b;
}

// "%02X" or ".." per position, positions past the section end variable.
inline std::string items(const section_t &s, uint32_t from, uint32_t to) {
  std::string out;
  char buf[3];
  for (uint32_t p = from; p < to; p++) {
    if (p < s.bytes.size() && s.mask[p]) {
      snprintf(buf, sizeof buf, "%02X", s.bytes[p]);
      out += buf;
    } else {
      out += "..";
    }
  }
  return out;
}

inline std::string dots(uint32_t count) { return std::string(2 * size_t(count), '.'); }

// CRC-16/X-25 bit by bit, as the format defines it, with the result's bytes
// swapped; a count of 0 gives 0.
inline uint16_t reference_crc(const uint8_t *p, size_t n) {
  if (n == 0)
    return 0;
  uint16_t c = 0xFFFF;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = p[i];
    for (int k = 0; k < 8; k++) {
      c = ((b ^ c) & 1) ? uint16_t((c >> 1) ^ 0x8408) : uint16_t(c >> 1);
      b >>= 1;
    }
  }
  c = uint16_t(~c);
  return uint16_t((c >> 8) | (c << 8));
}

// A parameterized test's name made of its case's title, every character
// other than a letter or digit turned into '_'.
template <class case_t>
std::string case_name(const ::testing::TestParamInfo<case_t> &info) {
  std::string name;
  for (const char *p = info.param.title; *p; p++)
    name += isalnum((unsigned char)*p) ? *p : '_';
  return name;
}

inline std::string hex(uint32_t v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Every setting, run and module variable at the start values of the switches
// for the test, an i386 module named m.obj and the pattern file as a temporary
// stream; the previous state comes back after the test.
class PatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cur_hdr.magic = 0x014C;
    snprintf(mod_name, sizeof mod_name, "%s", "m.obj");
    pat_file = std::tmpfile();
    ASSERT_NE(pat_file, nullptr);
  }

  void TearDown() override {
    if (pat_file != nullptr)
      fclose(pat_file);
    qfree(ctype_name);
  }

  process_state_t state;
  // Buffers that the -l and -n texts point at in a test.
  char lnames_buf[64] = "";
  char start_func_buf[64] = "";
};

}  // namespace pattern_test
