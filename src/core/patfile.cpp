// The pattern file as a whole: its name, the new file that a run writes
// beside it (in append mode a copy of the old one, its terminator line
// replaced), the terminator, and the rename that commits the run or the
// removal of the new file that abandons it.
#include "core/patfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/diag.h"
#include "core/options.h"
#include "core/patname.h"
#include "core/state.h"
#include "support/platform.h"
#include "support/promem.h"
#include "support/replacing.h"
#include "support/streams.h"

namespace {

constexpr off_t tail_size = 5;  // "---" CR LF

// The new file's name: hidden beside the pattern file, named after it and
// the tool, with random letters at the end, as in .libc.pat.tarsel-x7Qp2a.
constexpr const char *temp_tag = ".tarsel-";

// Set while temp_name names a new file of this run's that nothing has renamed
// yet, cleared when it is renamed into place or removed. The signal handlers
// read both, so they are kept ready in static storage and changed only while
// those signals are blocked.
enum : int { pat_none, pat_temp };
volatile sig_atomic_t pat_state = pat_none;
char temp_name[4096 + 300];

std::string target;    // the file the pattern file's name leads to, through its links
int held_fd = -1;      // the target as it was when the run began, its lock held; -1 if missing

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

extern "C" void on_cleanup_signal(int sig) {
  // Async-signal-safe: a system call on the kept name.
  if (pat_state == pat_temp)
    unlink(temp_name);
  _exit(128 + sig);
}

void release_target() {
  if (held_fd >= 0)
    close(held_fd);
  held_fd = -1;
}

// Read as text, a CR LF pair is one line feed: the last five bytes must read
// as "---\n", that is "---" CR LF, or "---" LF and one more byte.
bool is_terminator(const uint8_t *t) {
  return std::memcmp(t, "---", 3) == 0 && (t[3] == '\n' || (t[3] == '\r' && t[4] == '\n'));
}

// The pattern file or the new file beside it cannot be opened, for errno's reason.
[[noreturn]] void open_failed() {
  int err = errno;
  fatal("can't open output file '%s': %s\n", pat_name, std::strerror(err));
}

// Waits for the lock of the file at the target (sys_open_exclusive). A
// missing target is no failure when the run creates it: there is no file to
// lock, and the commit makes sure that none appeared meanwhile.
void hold_target() {
  held_fd = sys_open_exclusive(target.c_str(), (append_mode ? O_RDWR : O_WRONLY) | O_CLOEXEC, 0);
  if (held_fd < 0 && (append_mode || errno != ENOENT))
    open_failed();
}

// A device or a FIFO is written as it is, as mode "w" would, and nothing
// undoes it. It has no end to find a terminator at.
void open_direct() {
  if (append_mode)
    fatal("%s: no eof marker\n", pat_name);
  pat_file = fdopen(held_fd, "w");
  if (pat_file == nullptr)
    open_failed();
  setvbuf(pat_file, pat_buffer, _IOFBF, sizeof pat_buffer);
  held_fd = -1;  // the stream holds the lock now
}

// The new file and the note that it is this run's appear together for a
// signal. It gets the mode of the file it replaces, and the owner where the
// system allows; a new pattern file gets the umask's mode, as mode "w" gives.
int create_temp(const struct stat *old) {
  sigset_t was = block_cleanup_signals();
  int fd = sys_create_beside(target.c_str(), temp_tag, temp_name, sizeof temp_name,
                             old != nullptr ? 0600 : 0666);
  int err = errno;
  if (fd >= 0)
    pat_state = pat_temp;
  unblock(was);
  if (fd < 0) {
    errno = err;
    open_failed();
  }
  if (old != nullptr) {
    if (old->st_uid != geteuid() || old->st_gid != getegid()) {
      int kept = fchown(fd, old->st_uid, old->st_gid);
      (void)kept;  // only the superuser may give a file away
    }
    fchmod(fd, old->st_mode & 0777);
  }
  return fd;
}

// The old file ends with its terminator line, which this run's lines
// replace. Positions are 64-bit: the file may be larger than 4 GB.
void check_terminator(off_t size) {
  uint8_t tail[tail_size];
  if (size < tail_size || pread(held_fd, tail, tail_size, size - tail_size) != tail_size ||
      !is_terminator(tail))
    fatal("%s: no eof marker\n", pat_name);
}

// The old lines, up to the terminator line.
void copy_old_lines(int fd, off_t size) {
  if (sys_copy_data(held_fd, fd, size - tail_size) != 0 || lseek(fd, 0, SEEK_END) < 0) {
    int err = errno;
    close(fd);
    errno = err;
    pattern_write_failed();
  }
}

}  // namespace

// An input named like its pattern file (x.pat, or an output name that is the
// input) would be read while its pattern file replaces it.
void check_pattern_file(const char *name, const char *output) {
  qstrncpy(pat_name, pattern_file_name(name, output).c_str(), sizeof pat_name);
  struct stat in, out;
  if (stat(input_name, &in) == 0 && stat(pat_name, &out) == 0 && in.st_dev == out.st_dev &&
      in.st_ino == out.st_ino)
    fatal("input file '%s' would be overwritten by its pattern file\n", input_name);
}

// A run holds the lock of the file at the pattern file's name from before
// it reads the file until it has renamed its new file over it: runs for one
// file follow one another, and a run that waited finds the file that the run
// before committed.
void open_pattern_file(const char *name, const char *output) {
  check_pattern_file(name, output);
  // A device or a FIFO is opened by its name, which may lead to it through
  // links of the system's own that name no file (/dev/stdout on a pipe); a
  // regular file is replaced where its chain of links ends.
  struct stat by_name;
  if (stat(pat_name, &by_name) == 0 && !S_ISREG(by_name.st_mode))
    target = pat_name;
  else if (sys_follow_links(pat_name, &target) != 0)
    open_failed();
  hold_target();
  struct stat st;
  if (held_fd >= 0 && fstat(held_fd, &st) != 0)
    open_failed();
  if (held_fd >= 0 && !S_ISREG(st.st_mode)) {
    open_direct();
  } else {
    if (append_mode)
      check_terminator(st.st_size);
    int fd = create_temp(held_fd >= 0 ? &st : nullptr);
    if (append_mode)
      copy_old_lines(fd, st.st_size);
    // The new file is written behind the run (sys_fdopen_behind).
    pat_file = sys_fdopen_behind(fd, pat_buffer, sizeof pat_buffer);
    if (pat_file == nullptr) {
      int err = errno;
      close(fd);
      errno = err;
      open_failed();
    }
  }
}

void end_pattern_file() {
  out_printf(pat_file, "---\n");
  if (qflush(pat_file) != 0 || std::ferror(pat_file))
    pattern_write_failed();
  int32_t closed = qfclose(pat_file);
  pat_file = nullptr;
  if (closed != 0)
    pattern_write_failed();
}

void commit_pattern_file() {
  while (pat_state == pat_temp) {
    // A target missing at the start is made only while it is still missing:
    // a file that another run made meanwhile is replaced once that run is done.
    sigset_t was = block_cleanup_signals();
    bool renamed = sys_rename(temp_name, target.c_str(), held_fd < 0) == 0;
    int err = errno;
    if (renamed)
      pat_state = pat_none;
    unblock(was);
    if (renamed)
      break;
    if (err != EEXIST || held_fd >= 0) {
      errno = err;
      pattern_write_failed();
    }
    held_fd = sys_open_exclusive(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (held_fd < 0 && errno != ENOENT)
      pattern_write_failed();
  }
  release_target();
}

void pattern_write_failed() {
  int err = errno;
  fatal("can't write output file '%s': %s\n", pat_name, std::strerror(err));
}

void abandon_pattern_file() {
  sigset_t was = block_cleanup_signals();
  // What is still buffered is dropped: the new file goes anyway, and a
  // device written directly gets no more of this run.
  if (pat_file != nullptr)
    __fpurge(pat_file);
  if (pat_state == pat_temp)
    unlink(temp_name);
  pat_state = pat_none;
  if (pat_file != nullptr)
    qfclose(pat_file);
  pat_file = nullptr;
  release_target();
  unblock(was);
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
