// The operating-system services the support library needs, in the form it
// expects them: message texts, the temporary directory, full paths, share
// modes, binary read streams, debugger detection and the wildcard search.
#include "support/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "support/profname.h"

// Copies text into buf, cut to size - 1 characters; false when it was cut.
static bool copy_text(char *buf, size_t size, const char *text) {
  size_t len = strlen(text);
  if (size == 0)
    return false;
  size_t n = std::min(len, size - 1);
  memcpy(buf, text, n);
  buf[n] = '\0';
  return n == len;
}

bool sys_error_text(uint32_t code, char *buf, size_t size) {
  if (code > INT_MAX)
    return false;
  // strerrordesc_np gives the untranslated text and none for an unknown
  // number, where strerror would make up an "Unknown error" text of its own.
  const char *text = strerrordesc_np((int)code);
  if (text == nullptr)
    return false;
  copy_text(buf, size, text);
  return true;
}

void sys_temp_dir(char *buf, size_t size) {
  const char *dir = getenv("TMPDIR");
  std::string text = dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
  if (text.back() != '/')
    text += '/';
  copy_text(buf, size, text.c_str());
}

bool sys_full_path(char *buf, size_t size, const char *path) {
  if (path == nullptr || path[0] == '\0')
    return false;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec)
    return false;
  // Like the system's own full-path service: "." and ".." are resolved in the
  // text, links are not followed and the file need not exist.
  std::string text = full.lexically_normal().string();
  return copy_text(buf, size, text.c_str());
}

// The open flags of a stream mode, as fopen reads it: 'x' creates only a new
// file, 'e' closes on exec; 'b' and 't' mean nothing here.
static bool mode_flags(const char *mode, int *flags) {
  bool update = strchr(mode, '+') != nullptr;
  int access = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  if (strchr(mode, 'x') != nullptr && mode[0] != 'r')
    access |= O_EXCL;
  if (strchr(mode, 'e') != nullptr)
    access |= O_CLOEXEC;
  switch (mode[0]) {
  case 'r': *flags = access; return true;
  case 'w': *flags = access | O_CREAT | O_TRUNC; return true;
  case 'a': *flags = access | O_CREAT | O_APPEND; return true;
  default: return false;
  }
}

// The mode for fdopen: the access of the stream and nothing else.
static void stream_mode(const char *mode, char (&fdmode)[3]) {
  fdmode[0] = mode[0];
  fdmode[1] = strchr(mode, '+') != nullptr ? '+' : '\0';
  fdmode[2] = '\0';
}

// Closes fd and gives none, keeping the errno of the failure.
static FILE *fail_open(int fd, int err) {
  close(fd);
  errno = err;
  return nullptr;
}

namespace {

// A binary read stream of a regular file, read through a window of the file.
// The C library's own file stream asks the system at every seek, even one
// inside its buffer, and after a seek out of the buffer reads a whole aligned
// buffer again: random access through an archive (a member's symbol table at
// its end, then back to its sections) reads the file several times over.
//
// The window is a ring: a read just past it reads on, over the oldest bytes,
// so the bytes shortly before the position stay held and a return to the
// start of a member finds them; each such read goes twice as far ahead as the
// last, up to 128 KB. A read anywhere else starts the window afresh there
// with one page: jumps about a member too big for the ring cost no more than
// the C library's stream would.
//
// The ring is page-aligned, so that every byte sits at its file offset's place
// in a page: the system's copy into it is much slower when the two are a few
// bytes apart.
constexpr size_t ring_size = size_t(512) << 10;
constexpr size_t most_fill = size_t(128) << 10;
constexpr size_t page_size = 4096;
constexpr size_t least_fill = page_size;

// The stream's own buffer, which the C library empties at every seek and
// refills from the window: small, since the window holds the bytes anyway.
constexpr size_t stream_buffer_size = 2048;

}  // namespace

struct sys_window_t {
  int fd;
  FILE *fp;
  uint64_t pos;    // the stream's position (a linput reading in place keeps its own)
  uint64_t start;  // file offset of the oldest byte held
  size_t held;     // bytes held, from start on; byte x at ring[x % ring_size]
  size_t fill;     // bytes the last read went ahead
  char *ring;
  alignas(64) char buffer[stream_buffer_size];
};

namespace {

std::vector<sys_window_t *> window_streams;

// Reads count bytes from offset into the ring, at their places, until the
// end of the file: the number read, or -1.
ssize_t read_into_ring(sys_window_t *w, uint64_t offset, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t at = size_t((offset + done) % ring_size);
    size_t first = std::min(count - done, ring_size - at);
    iovec parts[2] = {{w->ring + at, first}, {w->ring, count - done - first}};
    ssize_t n = preadv(w->fd, parts, parts[1].iov_len != 0 ? 2 : 1, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += size_t(n);
  }
  return ssize_t(done);
}

// Brings pos into the window; false on a read error. At the end of the file
// the window may still not hold pos.
bool move_window(sys_window_t *w, uint64_t pos) {
  uint64_t end = w->start + w->held;
  bool onward = w->held != 0 && pos >= end && pos - end <= ring_size - most_fill;
  if (onward) {
    w->fill = std::min(2 * w->fill, most_fill);
  } else {
    w->start = end = pos;
    w->held = 0;
    w->fill = least_fill;
  }
  ssize_t n = read_into_ring(w, end, size_t(pos + w->fill - end));
  if (n < 0) {
    w->held = 0;
    return false;
  }
  uint64_t new_end = end + uint64_t(n);
  w->start = std::max(w->start, new_end > ring_size ? new_end - ring_size : 0);
  w->held = size_t(new_end - w->start);
  return true;
}

bool holds(const sys_window_t *w, uint64_t pos) {
  return pos >= w->start && pos - w->start < w->held;
}

ssize_t window_read(void *cookie, char *buf, size_t count) {
  auto *w = static_cast<sys_window_t *>(cookie);
  size_t done = 0;
  while (done < count) {
    const char *at;
    ssize_t n = sys_window_bytes(w, w->pos, &at);
    if (n < 0)
      return done > 0 ? ssize_t(done) : -1;
    if (n == 0)
      break;
    size_t k = std::min(count - done, size_t(n));
    memcpy(buf + done, at, k);
    done += k;
    w->pos += k;
  }
  return ssize_t(done);
}

int window_seek(void *cookie, off64_t *offset, int whence) {
  auto *w = static_cast<sys_window_t *>(cookie);
  int64_t base = 0;
  struct stat st;
  switch (whence) {
  case SEEK_SET: break;
  case SEEK_CUR: base = int64_t(w->pos); break;
  case SEEK_END:
    if (fstat(w->fd, &st) != 0)
      return -1;
    base = st.st_size;
    break;
  default: errno = EINVAL; return -1;
  }
  if (*offset < -base) {
    errno = EINVAL;
    return -1;
  }
  w->pos = uint64_t(base + *offset);
  *offset = off64_t(w->pos);
  return 0;
}

int window_close(void *cookie) {
  auto *w = static_cast<sys_window_t *>(cookie);
  window_streams.erase(std::find(window_streams.begin(), window_streams.end(), w));
  int rc = close(w->fd);
  free(w->ring);
  delete w;
  return rc;
}

// The window stream over fd, or none when it cannot be made.
FILE *open_window_stream(int fd) {
  auto *w = new (std::nothrow) sys_window_t{fd, nullptr, 0, 0, 0, 0, nullptr, {}};
  if (w != nullptr)
    w->ring = static_cast<char *>(aligned_alloc(page_size, ring_size));
  if (w == nullptr || w->ring == nullptr) {
    delete w;
    return nullptr;
  }
  cookie_io_functions_t io{window_read, nullptr, window_seek, window_close};
  w->fp = fopencookie(w, "rb", io);
  if (w->fp == nullptr) {
    free(w->ring);
    delete w;
    return nullptr;
  }
  window_streams.push_back(w);
  // Should the library refuse, its default buffer reads the same bytes.
  setvbuf(w->fp, w->buffer, _IOFBF, sizeof w->buffer);
  return w->fp;
}

// A write stream of a regular file whose writes a thread of its own carries
// out, while the caller goes on: the system's copy of a pattern file into the
// page cache costs as much as making it. The stream has no buffer of the C
// library's: each write is copied into the chunk being filled, and a full
// chunk is handed to the thread when more bytes come, while the next one
// fills; a write waits only while the thread still writes the chunk before.
// The chunk's room in the file is reserved first (fallocate), so that a full
// disk or a file-size limit fails the very write that a buffer of the same
// size written at once would fail: the one that finds it full. Where that
// cannot be done, the chunk is written at once. A failure of the thread's own
// write (an I/O error) is reported at the next write, flush (sys_stream_sync)
// or close, with its errno.
constexpr size_t behind_chunk = size_t(1) << 20;

struct behind_t {
  int fd;
  FILE *fp;
  std::mutex lock;
  std::condition_variable changed;
  char *filling;   // the chunk that writes fill, filled bytes of it
  size_t filled;
  char *chunk;     // the chunk the thread writes while pending
  off_t end;       // where the filling chunk goes in the file
  bool fresh;      // nothing was written yet
  bool started;    // the thread was started (at the first full chunk)
  bool pending;    // the chunk is the thread's
  bool stop;       // the thread is to end once the chunk is written
  int failure;     // errno of a failed write, reported once
  bool threaded;   // the thread runs; else chunks are written at once
  pthread_t thread;
};

std::vector<behind_t *> behind_streams;

// Writes count bytes from data to fd: 0, or the errno of the failure.
int write_all(int fd, const char *data, size_t count) {
  while (count != 0) {
    ssize_t n = write(fd, data, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    data += n;
    count -= size_t(n);
  }
  return 0;
}

void *write_behind(void *arg) {
  auto *b = static_cast<behind_t *>(arg);
  std::unique_lock<std::mutex> hold(b->lock);
  for (;;) {
    b->changed.wait(hold, [b] { return b->pending || b->stop; });
    if (!b->pending)
      return nullptr;
    hold.unlock();
    int err = write_all(b->fd, b->chunk, behind_chunk);
    hold.lock();
    if (err != 0 && b->failure == 0)
      b->failure = err;
    b->pending = false;
    b->changed.notify_all();
  }
}

// Waits until the thread has written its chunk; the failure, once, as -1 with
// errno.
int behind_wait(behind_t *b) {
  std::unique_lock<std::mutex> hold(b->lock);
  b->changed.wait(hold, [b] { return !b->pending; });
  if (b->failure == 0)
    return 0;
  errno = b->failure;
  b->failure = 0;
  return -1;
}

// A fork happens with every stream's lock held, so that the child gets them
// in a known state. A child process has none of its parent's threads: its
// chunks are written at once, and a chunk its parent's thread was writing is
// the parent's.
void lock_behind_streams() {
  for (behind_t *b : behind_streams)
    b->lock.lock();
}

void unlock_behind_streams() {
  for (behind_t *b : behind_streams)
    b->lock.unlock();
}

void forget_behind_threads() {
  for (behind_t *b : behind_streams) {
    b->threaded = false;
    b->pending = false;
    b->lock.unlock();
  }
}

// Starts the stream's thread with every signal blocked, so that signals reach
// the thread that runs the tool; without it, chunks are written at once.
void start_behind_thread(behind_t *b) {
  static bool fork_handled =
      pthread_atfork(lock_behind_streams, unlock_behind_streams, forget_behind_threads) == 0;
  if (!fork_handled)
    return;
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  b->threaded = pthread_create(&b->thread, nullptr, write_behind, b) == 0;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// Writes the filled bytes, behind when they are a whole chunk whose room is
// reserved, else at once: 0, or -1 with errno.
int pass_filled(behind_t *b) {
  if (behind_wait(b) != 0)
    return -1;
  size_t count = b->filled;
  bool full = count == behind_chunk;
  if (full && !b->started) {
    b->started = true;
    start_behind_thread(b);
  }
  bool behind = full && b->threaded && fallocate(b->fd, 0, b->end, off_t(count)) == 0;
  b->end += off_t(count);
  b->filled = 0;
  if (!behind) {
    int err = write_all(b->fd, b->filling, count);
    errno = err;
    return err == 0 ? 0 : -1;
  }
  std::lock_guard<std::mutex> hold(b->lock);
  std::swap(b->filling, b->chunk);
  b->pending = true;
  b->changed.notify_all();
  return 0;
}

// As the C library's buffer of a chunk's size: a write fills what room there
// is, and only when more remains is the full chunk written, and then every
// whole chunk of the rest at once, as for the stream's first write, which
// finds no buffer yet. A failure returns 0 with errno, as a stream's write
// function must: the C library may take a negative count for bytes written.
ssize_t behind_write(void *cookie, const char *buf, size_t count) {
  auto *b = static_cast<behind_t *>(cookie);
  bool passed = b->fresh;
  b->fresh = false;
  for (size_t done = 0; done < count;) {
    if (b->filled == behind_chunk) {
      if (pass_filled(b) != 0)
        return 0;
      passed = true;
    }
    size_t part = std::min(count - done, behind_chunk - b->filled);
    memcpy(b->filling + b->filled, buf + done, part);
    b->filled += part;
    done += part;
    if (passed && b->filled == behind_chunk && pass_filled(b) != 0)
      return 0;
  }
  return ssize_t(count);
}

// Everything written so far, in the file: 0, or -1 with errno.
int behind_sync(behind_t *b) {
  if (b->filled != 0 && pass_filled(b) != 0)
    return -1;
  return behind_wait(b);
}

int behind_seek(void *cookie, off64_t *offset, int whence) {
  auto *b = static_cast<behind_t *>(cookie);
  if (behind_sync(b) != 0)
    return -1;
  off_t pos = lseek(b->fd, off_t(*offset), whence);
  if (pos < 0)
    return -1;
  b->end = pos;
  *offset = off64_t(pos);
  return 0;
}

void end_thread(behind_t *b) {
  if (!b->threaded)
    return;
  {
    std::lock_guard<std::mutex> hold(b->lock);
    b->stop = true;
    b->changed.notify_all();
  }
  pthread_join(b->thread, nullptr);
  b->threaded = false;
}

void free_behind(behind_t *b) {
  free(b->filling);
  free(b->chunk);
  delete b;
}

int behind_close(void *cookie) {
  auto *b = static_cast<behind_t *>(cookie);
  int rc = behind_sync(b);
  int err = errno;
  end_thread(b);
  behind_streams.erase(std::find(behind_streams.begin(), behind_streams.end(), b));
  if (close(b->fd) != 0 && rc == 0) {
    rc = -1;
    err = errno;
  }
  free_behind(b);
  errno = err;
  return rc;
}

behind_t *behind_of(FILE *fp) {
  for (behind_t *b : behind_streams)
    if (b->fp == fp)
      return b;
  return nullptr;
}

// The write-behind stream over fd, or none when it cannot be made.
FILE *open_behind_stream(int fd) {
  auto *b = new (std::nothrow) behind_t{};
  if (b == nullptr)
    return nullptr;
  b->fd = fd;
  b->fresh = true;
  b->end = lseek(fd, 0, SEEK_CUR);
  b->filling = static_cast<char *>(aligned_alloc(page_size, behind_chunk));
  b->chunk = static_cast<char *>(aligned_alloc(page_size, behind_chunk));
  cookie_io_functions_t io{nullptr, behind_write, behind_seek, behind_close};
  b->fp = b->filling != nullptr && b->chunk != nullptr ? fopencookie(b, "w", io) : nullptr;
  if (b->fp == nullptr) {
    free_behind(b);
    return nullptr;
  }
  behind_streams.push_back(b);
  return b->fp;
}

bool is_regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ssize_t sys_window_bytes(sys_window_t *w, uint64_t pos, const char **at) {
  if (!holds(w, pos) && !move_window(w, pos))
    return -1;
  if (!holds(w, pos))
    return 0;  // the end of the file
  size_t from = size_t(pos % ring_size);
  *at = w->ring + from;
  return ssize_t(std::min(size_t(w->start + w->held - pos), ring_size - from));
}

const char *sys_window_span(sys_window_t *w, uint64_t pos, size_t count) {
  if (count == 0 || count > most_fill || pos % ring_size + count > ring_size)
    return nullptr;
  if (!holds(w, pos) && !move_window(w, pos))
    return nullptr;
  // Reading on keeps pos: it lies less than count behind the end, and a
  // read adds at most most_fill to a ring four times as large.
  while (holds(w, pos) && pos + count > w->start + w->held) {
    uint64_t end = w->start + w->held;
    if (!move_window(w, end) || w->start + w->held == end)
      return nullptr;
  }
  if (!holds(w, pos))
    return nullptr;
  return w->ring + pos % ring_size;
}

sys_window_t *sys_stream_window(FILE *fp) {
  for (sys_window_t *w : window_streams)
    if (w->fp == fp)
      return w;
  return nullptr;
}

int sys_stream_fd(FILE *fp) {
  if (const sys_window_t *w = sys_stream_window(fp))
    return w->fd;
  if (const behind_t *b = behind_of(fp))
    return b->fd;
  return fileno(fp);
}

char *sys_stream_room(FILE *fp, size_t count) {
  errno = 0;
  // The first write goes through behind_write, which knows its rule.
  behind_t *b = behind_of(fp);
  if (b == nullptr || b->fresh)
    return nullptr;
  if (b->filled == behind_chunk && pass_filled(b) != 0)
    return nullptr;
  return behind_chunk - b->filled >= count ? b->filling + b->filled : nullptr;
}

void sys_stream_add(FILE *fp, size_t count) { behind_of(fp)->filled += count; }

int sys_stream_sync(FILE *fp) {
  behind_t *b = behind_of(fp);
  return b != nullptr ? behind_sync(b) : 0;
}

FILE *sys_fdopen_behind(int fd, char *buffer, size_t size) {
  FILE *fp = is_regular(fd) ? open_behind_stream(fd) : nullptr;
  if (fp != nullptr) {
    setvbuf(fp, nullptr, _IONBF, 0);
    return fp;
  }
  fp = fdopen(fd, "w");
  if (fp != nullptr)
    setvbuf(fp, buffer, _IOFBF, size);
  return fp;
}

int sys_empty_file(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return -1;
  return S_ISREG(st.st_mode) ? ftruncate(fd, 0) : 0;
}

int sys_open_shared(const char *path, int flags, int permission, share_t share) {
  int fd = open(path, flags & ~O_TRUNC, (mode_t)permission);
  if (fd < 0)
    return -1;
  if (sys_claim_share(fd, share) != 0 || ((flags & O_TRUNC) != 0 && sys_empty_file(fd) != 0)) {
    fail_open(fd, errno);
    return -1;
  }
  return fd;
}

// The stream over fd, or none with fd closed. A binary read stream of a
// regular file reads through the window when window is set.
static FILE *stream_of(int fd, const char *mode, bool window) {
  bool binary_read = mode[0] == 'r' && strchr(mode, '+') == nullptr && strchr(mode, 'b') != nullptr;
  FILE *fp = nullptr;
  if (window && binary_read && is_regular(fd))
    fp = open_window_stream(fd);
  char fdmode[3];
  stream_mode(mode, fdmode);
  if (fp == nullptr)
    fp = fdopen(fd, fdmode);
  return fp != nullptr ? fp : fail_open(fd, errno);
}

static FILE *open_stream(const char *path, const char *mode, share_t share, bool window) {
  int flags;
  if (!mode_flags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = sys_open_shared(path, flags, 0666, share);
  return fd < 0 ? nullptr : stream_of(fd, mode, window);
}

FILE *sys_fopen_shared(const char *path, const char *mode, share_t share) {
  return open_stream(path, mode, share, true);
}

FILE *sys_fopen(const char *path, const char *mode) {
  return open_stream(path, mode, share_deny_none, false);
}

FILE *sys_fopen_nowait(const char *path) {
  int fd = sys_open_shared(path, O_RDONLY | O_NONBLOCK, 0, share_deny_none);
  if (fd < 0)
    return nullptr;
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    return fail_open(fd, errno);
  return stream_of(fd, "rb", true);
}

// The name still names the file open as fd.
static bool names_file(const char *path, int fd) {
  struct stat by_name, by_fd;
  return stat(path, &by_name) == 0 && fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
         by_name.st_ino == by_fd.st_ino;
}

int sys_open_exclusive(const char *path, int flags, int permission) {
  for (;;) {
    int fd = sys_open_shared(path, flags & ~O_TRUNC, permission, share_deny_none);
    if (fd < 0)
      return -1;
    if (sys_hold_exclusive(fd) != 0) {
      fail_open(fd, errno);
      return -1;
    }
    if (names_file(path, fd))
      return fd;
    close(fd);
  }
}

FILE *sys_fopen_exclusive(const char *path, const char *mode) {
  int flags;
  if (!mode_flags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = sys_open_exclusive(path, flags, 0666);
  return fd < 0 ? nullptr : stream_of(fd, mode, false);
}

bool sys_debugger_present() {
  FILE *fp = fopen("/proc/self/status", "r");
  if (fp == nullptr)
    return false;
  char line[256];
  long tracer = 0;
  while (fgets(line, sizeof line, fp) != nullptr)
    if (strncmp(line, "TracerPid:", 10) == 0) {
      tracer = strtol(line + 10, nullptr, 10);
      break;
    }
  fclose(fp);
  return tracer != 0;
}

// The wildcards are '*' and '?' only: a '[' is an ordinary character.
static std::string literal_brackets(const char *pattern) {
  std::string text;
  for (const char *p = pattern; *p != '\0'; p++) {
    if (*p == '[')
      text += '\\';
    text += *p;
  }
  return text;
}

static bool is_regular(DIR *dir, const char *name) {
  struct stat st;
  return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

int sys_find_files(const char *pattern, void (*fn)(const char *name, void *ctx), void *ctx) {
  const char *base = qbasename(pattern);
  std::string dirname(pattern, (size_t)(base - pattern));
  std::string match = literal_brackets(base);
  DIR *dir = opendir(dirname.empty() ? "." : dirname.c_str());
  if (dir == nullptr)
    return 0;
  // All names are taken before the first call: the runs create pattern files
  // in this directory, and a name made on the way must not become a match.
  std::vector<std::string> names;
  while (const dirent *e = readdir(dir))
    if (e->d_name[0] != '.' && fnmatch(match.c_str(), e->d_name, 0) == 0 &&
        is_regular(dir, e->d_name))
      names.emplace_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names)
    fn(name.c_str(), ctx);
  return (int)names.size();
}

static bool has_wildcard(const std::string &text) { return text.find_first_of("*?") != std::string::npos; }

static bool is_folder(DIR *dir, const char *name) {
  struct stat st;
  return fstatat(dirfd(dir), name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The folders of dir whose names match part, each as dir + name + tail. As
// the shell has it, a name that begins with '.' matches only a part that
// does, and "." and ".." match no wildcard.
static void match_folders(const std::string &dir, const std::string &part, const std::string &tail,
                          std::vector<std::string> *out) {
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr)
    return;
  std::string match = literal_brackets(part.c_str());
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && fnmatch(match.c_str(), e->d_name, FNM_PERIOD) == 0 &&
        is_folder(d, e->d_name))
      out->push_back(dir + name + tail);
  }
  closedir(d);
}

// The folders that a folder part with wildcards names, one component at a
// time: a component without them is taken as it is written.
static std::vector<std::string> expand_folders(const std::string &folder) {
  std::vector<std::string> dirs{""};
  for (size_t at = 0; at < folder.size();) {
    size_t slash = std::min(folder.find('/', at), folder.size());
    std::string part = folder.substr(at, slash - at);
    std::string tail = folder.substr(slash, 1);
    std::vector<std::string> next;
    for (const std::string &dir : dirs) {
      if (has_wildcard(part))
        match_folders(dir, part, tail, &next);
      else
        next.push_back(dir + part + tail);
    }
    dirs.swap(next);
    at = slash + 1;
  }
  return dirs;
}

struct found_paths_t {
  const std::string *dir;
  std::vector<std::string> *paths;
};

static void add_path(const char *name, void *ctx) {
  found_paths_t *found = (found_paths_t *)ctx;
  found->paths->push_back(*found->dir + name);
}

int sys_find_paths(const char *pattern, void (*fn)(const char *path, void *ctx), void *ctx) {
  const char *base = qbasename(pattern);
  std::string folder(pattern, (size_t)(base - pattern));
  std::vector<std::string> dirs = has_wildcard(folder) ? expand_folders(folder)
                                                       : std::vector<std::string>{folder};
  // Every folder is searched before the first call, as in sys_find_files.
  std::vector<std::string> paths;
  for (const std::string &dir : dirs) {
    found_paths_t found{&dir, &paths};
    sys_find_files((dir + base).c_str(), add_path, &found);
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string &path : paths)
    fn(path.c_str(), ctx);
  return (int)paths.size();
}
