/*
 * Saves, resets and restores the program's global variables as one set, so that a test can change
 * them freely. A values_t holds one field per variable, and a single list of variable and field
 * pairs drives the copying in both directions. Constructing a process_state_t fills such a record
 * and then applies the start values; its destructor writes the record back. Pointers are copied as
 * pointers, so buffers and streams stay with whoever opened them. The reader of the pattern file
 * works on the current global stream and depends on its position being at the end.
 */
#include "core/options.h"
#include "core/state.h"
#include "loader/module.h"
#include "objfmt/modhdr.h"
#include "process_state.h"
#include "support/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>


// One field per variable; the initializers are the values the process starts
// with.
struct process_state_t::values_t {
  // Option settings.
  int32_t pattern_len = 32;
  int32_t min_defined = 4;
  bool verbose = false;
  bool append_mode = false;
  bool strip_leading = true;
  bool skip_noncoff = false;
  char *ctype_name = nullptr;
  int32_t ctype_width = 1;
  char *lnames = nullptr;
  char *wanted_module = nullptr;
  char *start_func = nullptr;
  uint16_t start_offset = 0;
  int16_t coff_magic = 0x014C;
  int32_t debug = 0;
  // Run state.
  char input_name[sizeof ::input_name] = "";
  linput_t *cur_input = nullptr;
  char pat_name[sizeof ::pat_name] = "";
  FILE *pat_file = nullptr;
  int32_t total_count = 0;
  int32_t skipped_count = 0;
  bool start_found = false;
  // Recognition state.
  modhdr_t cur_hdr{};
  uint32_t mod_start = 0;
  bool hdr_swapped = false;
  int32_t mod_bigendian = 0;
  int32_t ti_family = 0;
  int32_t ti_row = 0;
  // Module state.
  char mod_name[sizeof ::mod_name] = "";
  scnhdr_t *scnhdrs = nullptr;
  segdata_t *segdata = nullptr;
  symrec_t *symtab = nullptr;
  char *strtab = nullptr;
  uint32_t strtab_len = 0;
  uint8_t *dbgtab = nullptr;
  uint32_t dbgtab_len = 0;
  bool ctype_loaded = false;
  uint64_t claimed_bytes = 0;
};

namespace {

using values_t = process_state_t::values_t;

// Calls f(variable, its field) for every variable of the state.
template <class V, class F>
void each(V &v, F f) {
  // A variable left out of this list is neither saved nor reset, even if values_t has a field for
  // it. The variable comes first and the field second; the callers mark the source side const.
  f(pattern_len, v.pattern_len);
  f(min_defined, v.min_defined);
  f(verbose, v.verbose);
  f(append_mode, v.append_mode);
  f(strip_leading, v.strip_leading);
  f(skip_noncoff, v.skip_noncoff);
  f(ctype_name, v.ctype_name);
  f(ctype_width, v.ctype_width);
  f(lnames, v.lnames);
  f(wanted_module, v.wanted_module);
  f(start_func, v.start_func);
  f(start_offset, v.start_offset);
  f(coff_magic, v.coff_magic);
  f(debug, v.debug);
  f(input_name, v.input_name);
  f(cur_input, v.cur_input);
  f(pat_name, v.pat_name);
  f(pat_file, v.pat_file);
  f(total_count, v.total_count);
  f(skipped_count, v.skipped_count);
  f(start_found, v.start_found);
  f(cur_hdr, v.cur_hdr);
  f(mod_start, v.mod_start);
  f(hdr_swapped, v.hdr_swapped);
  f(mod_bigendian, v.mod_bigendian);
  f(ti_family, v.ti_family);
  f(ti_row, v.ti_row);
  f(mod_name, v.mod_name);
  f(scnhdrs, v.scnhdrs);
  f(segdata, v.segdata);
  f(symtab, v.symtab);
  f(strtab, v.strtab);
  f(strtab_len, v.strtab_len);
  f(dbgtab, v.dbgtab);
  f(dbgtab_len, v.dbgtab_len);
  f(ctype_loaded, v.ctype_loaded);
  f(claimed_bytes, v.claimed_bytes);
}

template <class T>
void copy(T &to, const T &from) {
  // Arrays cannot be assigned, so their whole storage is copied, including what follows the
  // terminator. Both sides share the type T, so a field must have exactly its variable's size.
  if constexpr (std::is_array_v<T>)
    memcpy(to, from, sizeof to);
  else
    to = from;
}

void put(const values_t &v) {
  each(v, [](auto &var, const auto &field) { copy(var, field); });
}

}  // namespace

// Overwrites pointers without freeing or closing what they referred to; a caller that still needs
// the old values must save them first.
void reset_process_state() { put(values_t{}); }

process_state_t::process_state_t() : saved_(std::make_unique<values_t>()) {
  // Must come before the reset, or the start values would be saved in place of the caller's state.
  each(*saved_, [](const auto &var, auto &field) { copy(field, var); });
  reset_process_state();
}

// Defined here because destroying the unique_ptr needs the complete values_t.
process_state_t::~process_state_t() { put(*saved_); }

std::string written() {
  // Writes out buffered data before the same stream is read. The position is at the end, so ftell
  // gives the length.
  fflush(pat_file);
  std::string out(size_t(ftell(pat_file)), '\0');
  rewind(pat_file);
  out.resize(fread(out.data(), 1, out.size(), pat_file));
  // A stream open for both needs a reposition between reading and writing, and later lines must be
  // appended.
  fseek(pat_file, 0, SEEK_END);
  return out;
}
