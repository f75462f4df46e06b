// Shared setup of the pattern writer tests: section records filled in memory,
// the process-wide settings saved and restored around every test, and the
// pattern file as a temporary stream that is read back as stored.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "loader/module.h"
#include "objfmt/modhdr.h"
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
    list->index.emplace(std::string_view(text), int32_t(list->items.size()));
    list->items.push_back(name_t{offset, text, local});
  }
};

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

inline std::string hex(uint32_t v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Every setting, run and module variable that the writer reads or changes,
// set to the start values of the switches for the test and restored after it.
class PatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = saved_t{pattern_len, min_defined, verbose, debug, strip_leading, lnames,
                     start_func, start_offset, ctype_name, ctype_width, cur_hdr,
                     mod_bigendian, pat_file, start_found, total_count, skipped_count,
                     ctype_loaded, segdata};
    memcpy(saved_mod_name_, mod_name, sizeof mod_name);
    memcpy(saved_pat_name_, pat_name, sizeof pat_name);

    pattern_len = 32;
    min_defined = 4;
    verbose = false;
    debug = 0;
    strip_leading = true;
    lnames = nullptr;
    start_func = nullptr;
    start_offset = 0;
    ctype_name = nullptr;
    ctype_width = 1;
    cur_hdr = modhdr_t{};
    cur_hdr.magic = 0x014C;
    mod_bigendian = 0;
    snprintf(mod_name, sizeof mod_name, "%s", "m.obj");
    pat_name[0] = '\0';  // a fatal report inside a test has no file to remove
    pat_file = std::tmpfile();
    ASSERT_NE(pat_file, nullptr);
    start_found = false;
    total_count = 0;
    skipped_count = 0;
    ctype_loaded = false;
    segdata = nullptr;
  }

  void TearDown() override {
    if (pat_file != nullptr)
      fclose(pat_file);
    qfree(ctype_name);
    pattern_len = saved_.pattern_len;
    min_defined = saved_.min_defined;
    verbose = saved_.verbose;
    debug = saved_.debug;
    strip_leading = saved_.strip_leading;
    lnames = saved_.lnames;
    start_func = saved_.start_func;
    start_offset = saved_.start_offset;
    ctype_name = saved_.ctype_name;
    ctype_width = saved_.ctype_width;
    cur_hdr = saved_.cur_hdr;
    mod_bigendian = saved_.mod_bigendian;
    pat_file = saved_.pat_file;
    start_found = saved_.start_found;
    total_count = saved_.total_count;
    skipped_count = saved_.skipped_count;
    ctype_loaded = saved_.ctype_loaded;
    segdata = saved_.segdata;
    memcpy(mod_name, saved_mod_name_, sizeof mod_name);
    memcpy(pat_name, saved_pat_name_, sizeof pat_name);
  }

  // Everything written to the pattern file so far, as stored.
  std::string written() {
    fflush(pat_file);
    long end = ftell(pat_file);
    std::string out(size_t(end), '\0');
    rewind(pat_file);
    out.resize(fread(out.data(), 1, out.size(), pat_file));
    fseek(pat_file, 0, SEEK_END);
    return out;
  }

  // Buffers that the -l and -n texts point at in a test.
  char lnames_buf[64] = "";
  char start_func_buf[64] = "";

 private:
  struct saved_t {
    int32_t pattern_len, min_defined;
    bool verbose;
    int32_t debug;
    bool strip_leading;
    char *lnames, *start_func;
    uint16_t start_offset;
    char *ctype_name;
    int32_t ctype_width;
    modhdr_t cur_hdr;
    int32_t mod_bigendian;
    FILE *pat_file;
    bool start_found;
    int32_t total_count, skipped_count;
    bool ctype_loaded;
    segdata_t *segdata;
  } saved_{};
  char saved_mod_name_[sizeof mod_name];
  char saved_pat_name_[sizeof pat_name];
};

}  // namespace pattern_test
