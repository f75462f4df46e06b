// The module run: the one place where a module's loaded sections meet the
// pattern writer, for a single object and for every member of an archive.
#include "driver/modrun.h"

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

void process_archive(uint32_t offset) {
  qlseek(cur_input, int32_t(offset + ar_sig_size), 0);
  int32_t r = enum_ar_members(cur_input, archive_member_cb, nullptr);
  unsigned long at = (unsigned long)uint32_t(qlseek(cur_input, 0, 1));
  if (r == ar_short)
    fatal("ar header read error at 0x%lx", at);
  if (r == ar_bad_header)
    fatal("bad archive header at 0x%lx", at);
  if (r == ar_nomem)
    fatal("no memory");
  if (wanted_module != nullptr)
    fatal("can't find module '%s'", wanted_module);
}

int32_t archive_member_cb(void *, uint32_t data_offset, const uint8_t *, uint32_t,
                          const char *name) {
  if (wanted_module != nullptr && !match_module_name(name, wanted_module))
    return 0;
  process_module(data_offset, name);
  if (wanted_module == nullptr)
    return 0;
  // -m selects one module per process.
  qfree(wanted_module);
  wanted_module = nullptr;
  return ar_stopped;
}
