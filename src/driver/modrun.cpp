// The module run: the one place where a module's loaded sections meet the
// pattern writer, for a single object and for every member of an archive.
#include "driver/modrun.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/diag.h"
#include "core/options.h"
#include "core/state.h"
#include "loader/module.h"
#include "objfmt/archive.h"
#include "objfmt/modkind.h"
#include "pattern/writer.h"
#include "support/linput.h"
#include "support/promem.h"

void process_module(uint32_t start, const char *name) {
  if (!begin_module(start, name))
    return;
  if (load_module(start))
    write_patterns();
  // Processed as before, it gives no line: the note at the input's end says why.
  if (is_gcc_lto_module())
    note_skipped(mk_gcc_lto);
  release_module();
}

namespace {

// The folder of the input, with its "/", that a thin archive's relative
// member names start from; empty for the current folder.
std::string input_folder() {
  const char *slash = strrchr(input_name, '/');
  return slash == nullptr ? std::string() : std::string(input_name, size_t(slash - input_name) + 1);
}

// A member of a thin archive is the file that it names, relative to the
// archive's folder unless the name is absolute, as ar finds it. The module
// run reads that file as its input; the archive is the input again after it.
void process_thin_member(const char *name, uint32_t size) {
  qstrncpy(mod_name, name, sizeof mod_name);  // the reports below name the member
  // A name the walk may have cut would name another file.
  if (strlen(name) >= ar_name_cap - 1)
    fatal("thin archive member name too long");
  std::string path = name[0] == '/' ? std::string(name) : input_folder() + name;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    fatal("can't read member file '%s': %s", path.c_str(), strerror(errno));
  if (!S_ISREG(st.st_mode))
    fatal("member file '%s' is not a regular file", path.c_str());
  if (uint64_t(st.st_size) != size)
    fatal("member file '%s' has changed: %lu bytes, the archive says %lu", path.c_str(),
          (unsigned long)st.st_size, (unsigned long)size);
  linput_t *member = open_linput(path.c_str(), false);
  if (member == nullptr)
    fatal("can't read member file '%s': %s", path.c_str(), strerror(errno));
  // Each file is its own bound for the bytes its module claims.
  linput_t *archive = cur_input;
  uint64_t claimed = claimed_bytes;
  cur_input = member;
  claimed_bytes = 0;
  process_module(0, name);
  cur_input = archive;
  claimed_bytes = claimed;
  close_linput(member);
}

}  // namespace

void process_archive(uint32_t offset) {
  bool thin = is_thin_archive(cur_input, offset);
  qlseek(cur_input, int32_t(offset + ar_sig_size), 0);
  int32_t r = enum_ar_members(cur_input, thin, archive_member_cb, &thin);
  unsigned long at = (unsigned long)uint32_t(qlseek(cur_input, 0, 1));
  if (r == ar_short)
    fatal("ar header read error at 0x%lx", at);
  if (r == ar_bad_header)
    fatal("bad archive header at 0x%lx", at);
  if (r == ar_bad_name)
    fatal("bsd member name longer than its member at 0x%lx", at);
  if (r == ar_nomem)
    fatal("no memory");
  if (wanted_module != nullptr)
    fatal("can't find module '%s'", wanted_module);
}

int32_t archive_member_cb(void *thin, uint32_t data_offset, const uint8_t *, uint32_t size,
                          const char *name) {
  if (wanted_module != nullptr && !match_module_name(name, wanted_module))
    return 0;
  // A module starts at an even offset; only a BSD name of odd length, which
  // some writers do not pad, leaves a member's data at an odd one.
  if (data_offset & 1) {
    qstrncpy(mod_name, name, sizeof mod_name);
    fatal("member data at odd offset 0x%lx after a bsd name: not supported",
          (unsigned long)data_offset);
  }
  if (thin != nullptr && *static_cast<const bool *>(thin))
    process_thin_member(name, size);
  else
    process_module(data_offset, name);
  if (wanted_module == nullptr)
    return 0;
  // -m selects one module per process.
  qfree(wanted_module);
  wanted_module = nullptr;
  return ar_stopped;
}
