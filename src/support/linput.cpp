// Buffered random-access input over a table of 16 slots. A local input reads
// through its binary stream, or in place in the stream's window of the file;
// a remote one fetches 1024-byte blocks from the
// host's provider on first use into a cache of the whole file.
#include "support/linput.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>

#include "support/errors.h"
#include "support/platform.h"
#include "support/promem.h"
#include "support/streams.h"

enum : uint32_t { block_size = 1024, slot_count = 16 };

static linput_t slots[slot_count];

static linput_t *take_slot(uint32_t type) {
  for (linput_t &li : slots)
    if (li.li_type == li_free) {
      li = linput_t{};
      li.li_type = type;
      return &li;
    }
  return nullptr;
}

static void free_slot(linput_t *li) { *li = linput_t{}; }

static void nomem_message(const char *format, ...) {
  va_list va;
  va_start(va, format);
  callui(ev_message, mk_nomem, format, &va);
  va_end(va);
}

// Taken in 64 bits: near 4 GiB the 32-bit sum would wrap to a tiny bitmap.
static uint32_t bitmap_size(uint32_t size) {
  uint64_t blocks = ((uint64_t)size + block_size - 1) / block_size;
  return (uint32_t)((blocks + 7) / 8);
}

static bool block_loaded(const linput_t *li, uint32_t b) {
  return (li->li_loaded[b / 8] >> (b % 8)) & 1;
}

static void mark_loaded(linput_t *li, uint32_t b) { li->li_loaded[b / 8] |= (uint8_t)(1u << (b % 8)); }

// The cache of a remote file of li_size bytes; false when memory ran out,
// after the no-memory message (which ends the tool).
static bool make_cache(linput_t *li) {
  if (li->li_size == 0)
    return true;
  // qalloc takes a signed size: a file of 2 GiB or more has no cache.
  int32_t size = li->li_size <= INT32_MAX ? (int32_t)li->li_size : 0;
  li->li_cache = (uint8_t *)qalloc(size);
  if (li->li_cache != nullptr)
    li->li_loaded = (uint8_t *)qalloc((int32_t)bitmap_size(li->li_size));
  if (li->li_loaded == nullptr) {
    nomem_message("linput::cache");
    return false;
  }
  memset(li->li_loaded, 0, bitmap_size(li->li_size));
  return true;
}

static linput_t *open_remote(linput_t *li, const char *path) {
  if (dbg == nullptr || dbg->remote_open == nullptr) {
    free_slot(li);
    return nullptr;
  }
  li->li_handle = dbg->remote_open(path, &li->li_size, 1);
  if (li->li_handle == -1) {
    free_slot(li);
    return nullptr;
  }
  // Should the host's handler return from the no-memory message, the open
  // fails like any other and leaves the slot free.
  if (!make_cache(li)) {
    close_linput(li);
    return nullptr;
  }
  return li;
}

linput_t *open_linput(const char *path, bool remote) {
  linput_t *li = take_slot(remote ? li_remote : li_local);
  if (li == nullptr) {
    errno = EMFILE;  // every slot is taken: the caller's report gives a reason
    return nullptr;
  }
  if (remote)
    return open_remote(li, path);
  // A random-access input cannot be a FIFO: the open does not wait for a
  // writer, and the caller refuses what it opened by its kind.
  li->li_fp = qfopen_nowait(path);
  if (li->li_fp == nullptr) {
    free_slot(li);
    return nullptr;
  }
  li->li_window = sys_stream_window(li->li_fp);
  return li;
}

void close_linput(linput_t *li) {
  if (li == nullptr)
    return;
  if (li->li_type == li_remote) {
    if (dbg != nullptr && dbg->remote_close != nullptr)
      dbg->remote_close(li->li_handle);
    qfree(li->li_cache);
    qfree(li->li_loaded);
  } else if (li->li_type == li_local) {
    qfclose(li->li_fp);
  }
  free_slot(li);
}

// Fetches the blocks first..end - 1 that are not yet cached, one provider
// call per run of adjacent missing blocks.
static bool fetch_blocks(linput_t *li, uint32_t first, uint32_t end) {
  for (uint32_t b = first; b < end; b++) {
    if (block_loaded(li, b))
      continue;
    uint32_t run_end = b + 1;
    while (run_end < end && !block_loaded(li, run_end))
      run_end++;
    uint64_t from = (uint64_t)b * block_size;
    uint64_t to = (uint64_t)run_end * block_size;
    uint32_t count = (uint32_t)((to < li->li_size ? to : li->li_size) - from);
    if (dbg->remote_read(li->li_handle, (uint32_t)from, li->li_cache + from, count) != (int32_t)count)
      return false;
    for (; b < run_end; b++)
      mark_loaded(li, b);
  }
  return true;
}

static int32_t remote_read(linput_t *li, void *buf, uint32_t count) {
  if (dbg == nullptr || dbg->remote_read == nullptr)
    return -1;
  // A seek may have put the position at or past the end: nothing to read,
  // nothing to fetch.
  if (li->li_pos >= li->li_size)
    return 0;
  uint32_t left = li->li_size - li->li_pos;
  uint32_t n = count < left ? count : left;
  if (n == 0)
    return 0;
  uint32_t first = li->li_pos / block_size;
  uint32_t end = (uint32_t)(((uint64_t)li->li_pos + n + block_size - 1) / block_size);
  if (!fetch_blocks(li, first, end))
    return -1;
  memcpy(buf, li->li_cache + li->li_pos, n);
  li->li_pos += n;
  return (int32_t)n;
}

// The position comes back from the stream that a caller was given.
static void take_back(linput_t *li) {
  if (!li->li_lent)
    return;
  li->li_lent = false;
  off_t pos = ftello(li->li_fp);
  if (pos >= 0)
    li->li_at = (uint64_t)pos;
}

// The stream, at the input's position.
static FILE *lend(linput_t *li) {
  if (li->li_window != nullptr && !li->li_lent) {
    fseeko(li->li_fp, (off_t)li->li_at, SEEK_SET);
    li->li_lent = true;
  }
  return li->li_fp;
}

// What qfread on the stream gives: the number read, and qerrno 1 when it is
// 0 (also for a count that is 0 or, as a signed number, negative).
static int32_t window_read(linput_t *li, void *buf, uint32_t count) {
  take_back(li);
  uint32_t done = 0;
  while ((int32_t)count > 0 && done < count) {
    const char *at;
    ssize_t n = sys_window_bytes(li->li_window, li->li_at, &at);
    if (n <= 0)
      break;
    uint32_t k = count - done < (uint64_t)n ? count - done : (uint32_t)n;
    memcpy((char *)buf + done, at, k);
    done += k;
    li->li_at += k;
  }
  if (done == 0)
    qerrno = 1;
  return (int32_t)done;
}

static int32_t failed_seek(int err) {
  errno = err;
  qerrno = 1;
  return -1;
}

// What the stream's seek does as qlseek asks for it (qfseek_at from the
// start, qfseek otherwise): a start offset is unsigned, the others signed; a
// position before the start or an unknown whence fails and leaves the
// position.
static int32_t window_seek(linput_t *li, int32_t offset, int32_t whence) {
  take_back(li);
  int64_t base = 0;
  struct stat st;
  switch (whence) {
  case SEEK_SET: base = 0; break;
  case SEEK_CUR: base = (int64_t)li->li_at; break;
  case SEEK_END:
    if (fstat(sys_stream_fd(li->li_fp), &st) != 0)
      return failed_seek(errno);
    base = st.st_size;
    break;
  default: return failed_seek(EINVAL);
  }
  int64_t pos = base + (whence == SEEK_SET ? (int64_t)(uint32_t)offset : (int64_t)offset);
  if (pos < 0)
    return failed_seek(EINVAL);
  li->li_at = (uint64_t)pos;
  return 0;
}

// What qftell gives: the position, -1 from 4 GB - 1 on, where it would read
// as the failure.
static int32_t window_tell(const linput_t *li) {
  if (li->li_at >= UINT32_MAX)
    return failed_seek(EOVERFLOW);
  return (int32_t)(uint32_t)li->li_at;
}

const void *qlview(linput_t *li, uint32_t count) {
  if (li == nullptr || li->li_type != li_local || li->li_window == nullptr)
    return nullptr;
  take_back(li);
  const char *at = sys_window_span(li->li_window, li->li_at, count);
  if (at != nullptr)
    li->li_at += count;
  return at;
}

int32_t qlread(linput_t *li, void *buf, uint32_t count) {
  if (li == nullptr)
    return -1;
  switch (li->li_type) {
  case li_local:
    if (li->li_window != nullptr)
      return window_read(li, buf, count);
    return qfread(li->li_fp, buf, (int32_t)count);
  case li_remote: return remote_read(li, buf, count);
  default: return -1;
  }
}

int32_t qlseek(linput_t *li, int32_t offset, int32_t whence) {
  if (li == nullptr)
    return -1;
  // A failed seek leaves the position, which is what is given. From the
  // start the offset is an unsigned position, as for a remote file.
  if (li->li_type == li_local && li->li_window != nullptr) {
    window_seek(li, offset, whence);
    return window_tell(li);
  }
  if (li->li_type == li_local) {
    if (whence == SEEK_SET)
      qfseek_at(li->li_fp, (uint32_t)offset);
    else
      qfseek(li->li_fp, offset, whence);
    return qftell(li->li_fp);
  }
  switch (whence) {
  case SEEK_SET: li->li_pos = (uint32_t)offset; break;
  case SEEK_CUR: li->li_pos += (uint32_t)offset; break;
  case SEEK_END: li->li_pos = li->li_size + (uint32_t)offset; break;
  default: break;
  }
  return (int32_t)li->li_pos;
}

// Asking the stream for its length moves it to the end and back, which
// costs its buffer; a local size is therefore asked once.
int32_t qlsize(linput_t *li) {
  if (li == nullptr)
    return -1;
  if (li->li_type == li_local && !li->li_sized) {
    li->li_size = (uint32_t)efilelength(li->li_fp);
    li->li_sized = true;
  }
  return (int32_t)li->li_size;
}

linput_t *make_linput(FILE *fp) {
  if (fp == nullptr)
    return nullptr;
  linput_t *li = take_slot(li_local);
  if (li != nullptr) {
    li->li_fp = fp;
    li->li_window = sys_stream_window(fp);
    li->li_lent = true;  // the stream may have been read already
  }
  return li;
}

void unmake_linput(linput_t *li) {
  if (li == nullptr)
    return;
  if (li->li_type == li_local)
    lend(li);
  free_slot(li);
}

FILE *qlfile(linput_t *li) { return li != nullptr && li->li_type == li_local ? lend(li) : nullptr; }

int32_t qlgetc(linput_t *li) {
  uint8_t c;
  return qlread(li, &c, 1) == 1 ? c : -1;
}

// A carriage return and line feed become one line feed, as a text stream
// would give them.
static char *remote_gets(char *buf, int32_t length, linput_t *li) {
  if (length <= 0)
    return nullptr;
  int32_t n = 0;
  while (n < length - 1) {
    int32_t c = qlgetc(li);
    if (c == -1)
      break;
    if (c == '\n') {
      if (n > 0 && buf[n - 1] == '\r')
        n--;
      buf[n++] = '\n';
      break;
    }
    buf[n++] = (char)c;
  }
  buf[n] = '\0';
  return buf;
}

char *qlgets(char *buf, int32_t length, linput_t *li) {
  if (li == nullptr || buf == nullptr)
    return nullptr;
  return li->li_type == li_local ? qfgets(buf, length, lend(li)) : remote_gets(buf, length, li);
}

char *qlgetz(linput_t *li, int32_t position, char *buf, int32_t size) {
  if (size <= 0)
    return buf;
  int32_t saved = 0;
  if (position != -1) {
    saved = qlseek(li, 0, SEEK_CUR);
    qlseek(li, position, SEEK_SET);
  }
  int32_t n = 0;
  int32_t c = 0;
  while (n < size - 1 && (c = qlgetc(li)) > 0)
    buf[n++] = (char)c;
  buf[n] = '\0';
  if (position != -1)
    qlseek(li, saved, SEEK_SET);
  return buf;
}

int32_t lreadbytes(linput_t *li, void *buf, uint32_t size, bool swap) {
  int32_t got = qlread(li, buf, size);
  if (got < 0 || (uint32_t)got != size)
    return -1;
  if (swap)
    memrev(buf, (int32_t)size);
  return 0;
}

static void report_seek(FILE *fp, uint32_t position) {
  error_report("Disk positioning error: %s (handler: %d, position: 0x%lX) ", qerrstr(-1),
               fp != nullptr ? sys_stream_fd(fp) : -1, (unsigned long)position);
}

// The way back goes to the unsigned position, which may lie past 2 GB.
int32_t efilelength(FILE *fp) {
  if (fp == nullptr)
    return -1;
  uint32_t pos = (uint32_t)qftell(fp);
  qfseek(fp, 0, SEEK_END);
  int32_t size = qftell(fp);
  if (qfseek_at(fp, pos) != 0)
    report_seek(fp, pos);
  return size;
}

void eseek(FILE *fp, int32_t position) {
  if (qfseek(fp, position, SEEK_SET) != 0)
    report_seek(fp, (uint32_t)position);
}
