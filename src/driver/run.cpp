// The input run over one file: its opening and recognition, its pattern file,
// its modules and the summary line.
#include "driver/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/diag.h"
#include "core/options.h"
#include "core/patfile.h"
#include "core/state.h"
#include "driver/modrun.h"
#include "loader/module.h"
#include "objfmt/archive.h"
#include "objfmt/elfhdr.h"
#include "objfmt/modhdr.h"
#include "objfmt/modkind.h"
#include "support/linput.h"
#include "support/platform.h"
#include "support/promem.h"

namespace {

// The file open as cur_input is one that the tool reads: an accepted object
// module, an ELF file or an archive.
bool is_readable_input() {
  elfhdr_t elf;
  return probe_module(0) != -1 || is_archive(cur_input, 0) ||
         probe_elf(cur_input, 0, &elf) != elf_kind::none;
}

// The input is read at random positions, which only a regular file allows.
void check_kind(const char *name, const struct stat &st) {
  if (S_ISDIR(st.st_mode))
    fatal("%s: is a directory\n", name);
  if (!S_ISREG(st.st_mode))
    fatal("%s: not a regular file (the input is read at random positions)\n", name);
}

// The kind is taken from the open file, so that a name replaced meanwhile
// cannot slip past; the open does not wait for a FIFO's writer. A socket
// cannot be opened at all, and its kind says more than the open's reason.
void open_input(const char *name) {
  qstrncpy(input_name, name, sizeof input_name);
  cur_input = open_linput(input_name, false);
  struct stat st;
  if (cur_input == nullptr) {
    int err = errno;
    if (stat(input_name, &st) == 0)
      check_kind(input_name, st);
    fatal("Can't open input file '%s': %s\n", input_name, std::strerror(err));
  }
  if (fstat(sys_stream_fd(qlfile(cur_input)), &st) != 0)
    fatal("Can't open input file '%s': %s\n", input_name, std::strerror(errno));
  check_kind(input_name, st);
  // Every offset of the formats is 32-bit: past 4 GB the file cannot be read
  // as what it claims to be.
  if (uint64_t(st.st_size) > 0xFFFFFFFFu)
    fatal("%s: input files larger than 4GB are not supported\n", input_name);
  if (is_readable_input())
    return;
  char names[1024];
  if (read_linker_script(cur_input, names, sizeof names))
    fatal("%s is a linker script, not a library: it names %s\n", input_name, names);
  fatal("%s is not ar/coff file\n", input_name);
}

void process_input() {
  if (is_archive(cur_input, 0))
    process_archive(0);
  else
    process_module(0, input_name);
}

void end_checks(const char *name) {
  if (start_func != nullptr && !start_found)
    fatal("can't find startup function '%s'\n", start_func);
  if (ctype_name != nullptr)
    fatal("%s: %s IS NOT FOUND IN THE INPUT FILE!\n", name, ctype_name);
}

// The modules that the run passed over and that may hold code, by kind, on
// standard error after the summary line.
void note_unread_code(const char *name) {
  uint32_t total = 0;
  for (uint32_t k = 0; k < mk_count; ++k)
    total += modkinds[k].one != nullptr ? skipped_kinds[k] : 0;
  if (total == 0)
    return;
  std::fflush(stdout);
  err_printf("%s: %u module%s skipped that hold%s code tarsel cannot read:", name, total,
             total == 1 ? "" : "s", total == 1 ? "s" : "");
  const char *sep = " ";
  for (uint32_t k = 0; k < mk_count; ++k) {
    uint32_t n = skipped_kinds[k];
    if (modkinds[k].one == nullptr || n == 0)
      continue;
    err_printf("%s%u %s", sep, n, n == 1 ? modkinds[k].one : modkinds[k].many);
    sep = ", ";
  }
  err_printf("\n");
}

}  // namespace

bool is_input_file(const char *path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  cur_input = open_linput(path, false);
  if (cur_input == nullptr)
    return false;
  bool input = is_readable_input();
  close_linput(cur_input);
  cur_input = nullptr;
  return input;
}

void reset_run() {
  claimed_bytes = 0;
  ctype_loaded = false;
  start_found = false;
  total_count = 0;
  skipped_count = 0;
  reset_skipped_kinds();
}

void run_input(const char *name, const char *output, bool opens, bool commits) {
  reset_run();
  open_input(name);
  if (opens)
    open_pattern_file(name, output);
  else
    check_pattern_file(name, output);
  process_input();
  if (commits)
    end_pattern_file();
  close_linput(cur_input);
  input_name[0] = '\0';
  cur_input = nullptr;
  // A run whose checks fail commits nothing.
  end_checks(name);
  if (commits)
    commit_pattern_file();
  std::printf("%s: skipped %d, total %d%s\n", name, int(skipped_count), int(total_count),
              total_count == skipped_count ? " (SKIPPED ALL MODULES!)" : "");
  note_unread_code(name);
}
