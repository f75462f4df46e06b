// The pattern file as a whole: its name, its creation or the append at its
// terminator line, the terminator, and the undo of an unfinished file.
#include "core/patfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/diag.h"
#include "core/options.h"
#include "core/patname.h"
#include "core/state.h"
#include "support/promem.h"
#include "support/streams.h"

namespace {

constexpr int32_t tail_size = 5;  // "---" CR LF

// What undoing the pattern file takes. Set once the file is open (and, in
// append mode, its old end is known), cleared when it is complete or undone.
// The signal handlers read it, so it is kept ready in static storage and
// changed only while those signals are blocked.
enum : int { pat_none, pat_created, pat_appended };
volatile sig_atomic_t pat_state = pat_none;
off_t old_length;                 // append mode: the file's length before the run
uint8_t old_tail[tail_size];      // append mode: its last bytes, the terminator the run overwrites

// The signals that end a run from outside: the console, a kill, a closed
// terminal, and the CPU-time limit and alarm timer that the caller may have set.
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGALRM};

// Pattern lines are a few kilobytes each and a library gives tens of
// megabytes of them: a large stream buffer writes them in few system calls.
// Page-aligned like the file's pages, which the system copies it into much
// faster than from a few bytes off.
alignas(4096) char pat_buffer[1 << 20];

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : cleanup_signals)
    sigaddset(&set, sig);
  return set;
}

sigset_t block_cleanup_signals() {
  sigset_t set = cleanup_set(), old;
  sigprocmask(SIG_BLOCK, &set, &old);
  return old;
}

void unblock(const sigset_t &old) { sigprocmask(SIG_SETMASK, &old, nullptr); }

void set_state(int state) {
  sigset_t old = block_cleanup_signals();
  pat_state = state;
  unblock(old);
}

// Async-signal-safe: system calls on the kept name and numbers only.
void undo_writes(int state) {
  if (state == pat_created) {
    unlink(pat_name);
    return;
  }
  if (state != pat_appended)
    return;
  int fd = open(pat_name, O_WRONLY);
  if (fd < 0)
    return;
  if (ftruncate(fd, old_length) == 0) {
    ssize_t put = pwrite(fd, old_tail, tail_size, old_length - tail_size);
    (void)put;  // nothing more can be done for the file
  }
  close(fd);
}

extern "C" void on_cleanup_signal(int sig) {
  int state = pat_state;
  pat_state = pat_none;
  undo_writes(state);
  _exit(128 + sig);
}

// Read as text, a CR LF pair is one line feed: the last five bytes must read
// as "---\n", that is "---" CR LF, or "---" LF and one more byte.
bool is_terminator(const uint8_t *t) {
  return std::memcmp(t, "---", 3) == 0 && (t[3] == '\n' || (t[3] == '\r' && t[4] == '\n'));
}

// Positions the file at its terminator line so that this run's lines replace it.
void seek_terminator() {
  uint8_t tail[tail_size];
  if (qfseek(pat_file, -tail_size, SEEK_END) != 0)
    fatal("%s: no eof marker\n", pat_name);
  int32_t at = qftell(pat_file);
  if (at < 0 || qfread(pat_file, tail, tail_size) != tail_size || !is_terminator(tail))
    fatal("%s: no eof marker\n", pat_name);
  old_length = off_t(at) + tail_size;
  std::memcpy(old_tail, tail, tail_size);
  set_state(pat_appended);
  if (qfseek_at(pat_file, uint32_t(at)) != 0)
    pattern_write_failed();
}

}  // namespace

// An input named like its pattern file (x.pat, or an output name that is the
// input) would be emptied or overwritten while it is being read.
static bool is_the_input(const char *path) {
  struct stat in, out;
  return stat(input_name, &in) == 0 && stat(path, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

// A run holds the pattern file's exclusive lock from before it empties or
// appends to the file until the file is complete, removed or restored: runs
// for one file follow one another. A run that waited finds the file as the
// run before left it.
void open_pattern_file(const char *name, const char *output) {
  qstrncpy(pat_name, pattern_file_name(name, output).c_str(), sizeof pat_name);
  // A device or FIFO is written as it is: the run did not create it, so a
  // failed run leaves it alone.
  bool created = output == nullptr || !is_device_name(output);
  if (is_the_input(pat_name))
    fatal("input file '%s' would be overwritten by its pattern file\n", input_name);
  pat_file = qfopen_exclusive(pat_name, append_mode ? "r+" : "w");
  if (pat_file == nullptr)
    fatal("can't open output file '%s': %s\n", pat_name, std::strerror(errno));
  setvbuf(pat_file, pat_buffer, _IOFBF, sizeof pat_buffer);
  if (append_mode) {
    seek_terminator();
    return;
  }
  // The emptied file and the note that it is this run's appear together for a signal.
  sigset_t old = block_cleanup_signals();
  int32_t emptied = qfempty(pat_file);
  int err = errno;
  if (emptied == 0 && created)
    pat_state = pat_created;
  unblock(old);
  if (emptied != 0)
    fatal("can't open output file '%s': %s\n", pat_name, std::strerror(err));
}

void close_pattern_file() {
  out_printf(pat_file, "---\n");
  if (qflush(pat_file) != 0 || std::ferror(pat_file))
    pattern_write_failed();
  sigset_t old = block_cleanup_signals();
  int32_t closed = qfclose(pat_file);
  pat_file = nullptr;
  if (closed == 0)
    pat_state = pat_none;
  unblock(old);
  if (closed != 0)
    pattern_write_failed();
}

void pattern_write_failed() {
  int err = errno;
  fatal("can't write output file '%s': %s\n", pat_name, std::strerror(err));
}

void abandon_pattern_file() {
  sigset_t old = block_cleanup_signals();
  int state = pat_state;
  pat_state = pat_none;
  // The undo comes before the close, which ends the lock; what is still
  // buffered is dropped, as the undo would take it back anyway.
  if (pat_file != nullptr)
    __fpurge(pat_file);
  undo_writes(state);
  if (pat_file != nullptr)
    qfclose(pat_file);
  pat_file = nullptr;
  unblock(old);
}

void catch_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_cleanup_signal;
  sa.sa_mask = cleanup_set();
  for (int sig : cleanup_signals) {
    struct sigaction was {};
    // A signal ignored from the start (nohup) stays ignored.
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &sa, nullptr);
  }
  // Console output errors are ignored: a reader of the console output that
  // goes away (tarsel -v lib | head) must not end the run with its pattern
  // file half written. A pattern file that is a pipe still fails its write.
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) makes the write that crosses it fail with
  // EFBIG, which the run reports and cleans up after, instead of killing the
  // process over a cut pattern file.
  signal(SIGXFSZ, SIG_IGN);
}
