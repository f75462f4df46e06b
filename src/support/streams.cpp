// Files and streams: thin wrappers of the standard operations that record a
// failure in qerrno, the openers with fixed modes and share rules, and the
// fixed-size byte readers and writers.
#include "support/streams.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/errors.h"
#include "support/linput.h"
#include "support/platform.h"
#include "support/promem.h"

// Positions are 32-bit and unsigned. 0xFFFFFFFF would read as the failure
// value -1, and one at 4 GiB or beyond has no 32-bit form at all.
static int32_t position32(off_t pos) {
  if (pos < 0) {
    qerrno = 1;
    return -1;
  }
  if (pos >= (off_t)UINT32_MAX) {
    errno = EOVERFLOW;
    qerrno = 1;
    return -1;
  }
  return (int32_t)(uint32_t)pos;
}

// The count of a transfer; a negative count moves nothing rather than
// becoming a huge unsigned one.
static size_t byte_count(int32_t count) { return count > 0 ? (size_t)count : 0; }

static bool refuse_none(const FILE *fp) {
  if (fp != nullptr)
    return false;
  qerrno = 1;
  errno = EBADF;
  return true;
}

static int32_t failed_if(bool failed, int32_t result) {
  if (failed)
    qerrno = 1;
  return result;
}

FILE *qfopen(const char *path, const char *mode) {
  FILE *fp = sys_fopen(path, mode);
  failed_if(fp == nullptr, 0);
  return fp;
}

int32_t qfread(FILE *fp, void *buf, int32_t count) {
  if (refuse_none(fp))
    return -1;
  int32_t got = (int32_t)fread(buf, 1, byte_count(count), fp);
  return failed_if(got <= 0, got);
}

int32_t qfwrite(FILE *fp, const void *buf, int32_t count) {
  if (refuse_none(fp))
    return -1;
  int32_t put = (int32_t)fwrite(buf, 1, byte_count(count), fp);
  if (put <= 0)
    qerrno = 1;
  else if (put < count)
    qerrno = 2;
  return put;
}

int32_t qftell(FILE *fp) {
  if (refuse_none(fp))
    return -1;
  return position32(ftello(fp));
}

int32_t qfseek(FILE *fp, int32_t offset, int32_t whence) {
  if (refuse_none(fp))
    return -1;
  int32_t rc = fseeko(fp, (off_t)offset, whence);
  return failed_if(rc != 0, rc);
}

int32_t qfseek_at(FILE *fp, uint32_t position) {
  if (refuse_none(fp))
    return -1;
  int32_t rc = fseeko(fp, (off_t)position, SEEK_SET);
  return failed_if(rc != 0, rc);
}

int32_t qfclose(FILE *fp) {
  if (refuse_none(fp))
    return -1;
  int32_t rc = fclose(fp);
  return failed_if(rc != 0, rc);
}

// A flush that also reaches the file: closing a duplicate of the descriptor
// reports errors the system kept back for the close.
int32_t qflush(FILE *fp) {
  if (refuse_none(fp))
    return 1;
  if (fflush(fp) == 0 && sys_stream_sync(fp) == 0) {
    int dup_fd = dup(sys_stream_fd(fp));
    if (dup_fd >= 0 && close(dup_fd) == 0)
      return 0;
  }
  qerrno = 1;
  return 1;
}

int32_t qfputc(int32_t chr, FILE *fp) {
  if (refuse_none(fp))
    return -1;
  return fputc(chr, fp);
}

int32_t qfgetc(FILE *fp) {
  if (refuse_none(fp))
    return -1;
  return fgetc(fp);
}

char *qfgets(char *buf, int32_t size, FILE *fp) {
  if (refuse_none(fp))
    return nullptr;
  return fgets(buf, size, fp);
}

char *qgets(char *buf, int32_t size) { return qfgets(buf, size, stdin); }

int32_t qfputs(const char *text, FILE *fp) {
  if (refuse_none(fp))
    return -1;
  return fputs(text, fp);
}

FILE *qtmpfile(void) {
  FILE *fp = tmpfile();
  failed_if(fp == nullptr, 0);
  return fp;
}

// Descriptor level: -1 from the system sets qerrno 1 and is given back.

// Opens an existing file only; streams and descriptors are binary here.
int32_t qopen(const char *path, int32_t flags) {
  int32_t fd = sys_open_shared(path, flags & ~(O_CREAT | O_TRUNC), 0, share_deny_none);
  return failed_if(fd == -1, fd);
}

int32_t qcreate(const char *path, int32_t permission) {
  int32_t fd = sys_open_shared(path, O_RDWR | O_CREAT | O_TRUNC, permission, share_deny_none);
  return failed_if(fd == -1, fd);
}

int32_t qread(int32_t fd, void *buf, int32_t count) {
  int32_t got = (int32_t)read(fd, buf, byte_count(count));
  return failed_if(got == -1, got);
}

int32_t qwrite(int32_t fd, const void *buf, int32_t count) {
  int32_t put = (int32_t)write(fd, buf, byte_count(count));
  if (put == -1)
    qerrno = 1;
  else if (put < count)
    qerrno = 2;
  return put;
}

int32_t qtell(int32_t fd) { return position32(lseek(fd, 0, SEEK_CUR)); }

// A position the result cannot give is not taken: the descriptor goes back.
int32_t qseek(int32_t fd, int32_t offset, int32_t whence) {
  off_t was = lseek(fd, 0, SEEK_CUR);
  off_t pos = was < 0 ? was : lseek(fd, (off_t)offset, whence);
  if (pos >= (off_t)UINT32_MAX)
    lseek(fd, was, SEEK_SET);
  return position32(pos);
}

int32_t qchsize(int32_t fd, uint32_t size) {
  int32_t rc = ftruncate(fd, (off_t)size);
  return failed_if(rc == -1, rc);
}

int32_t qclose(int32_t fd) {
  int32_t rc = close(fd);
  return failed_if(rc == -1, rc);
}

// The mode is accepted and not used: every directory gets the usual bits,
// narrowed by the process's umask.
int32_t qmkdir(const char *path, int32_t mode) {
  (void)mode;
  int32_t rc = mkdir(path, 0777);
  return failed_if(rc == -1, rc);
}

bool qfileexist(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool qisdir(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Fixed openers.

static FILE *open_shared(const char *path, const char *mode, share_t share) {
  FILE *fp = sys_fopen_shared(path, mode, share);
  failed_if(fp == nullptr, 0);
  return fp;
}

FILE *fopenA(const char *path) { return open_shared(path, "a", share_deny_none); }
FILE *fopenRB(const char *path) { return open_shared(path, "rb", share_deny_none); }
FILE *fopenM(const char *path) { return open_shared(path, "rb+", share_deny_write); }
FILE *fopenRT(const char *path) { return open_shared(path, "rt", share_deny_none); }
FILE *fopenWT(const char *path) { return open_shared(path, "wt", share_deny_write); }
FILE *fopenWB(const char *path) { return open_shared(path, "wb", share_deny_rw); }

FILE *qfopen_exclusive(const char *path, const char *mode) {
  FILE *fp = sys_fopen_exclusive(path, mode);
  failed_if(fp == nullptr, 0);
  return fp;
}

FILE *qfopen_nowait(const char *path) {
  FILE *fp = sys_fopen_nowait(path);
  failed_if(fp == nullptr, 0);
  return fp;
}

int32_t qfempty(FILE *fp) {
  if (refuse_none(fp))
    return -1;
  int32_t rc = sys_empty_file(sys_stream_fd(fp));
  return failed_if(rc != 0, rc);
}

// Fatal openers.

static FILE *open_or_report(FILE *fp, const char *path, const char *message) {
  if (fp == nullptr)
    error_report(message, path, qerrstr(-1));
  return fp;
}

FILE *openR(const char *path) {
  return open_or_report(fopenRB(path), path, "Can't open for read file '%s': %s");
}

FILE *openRT(const char *path) {
  return open_or_report(fopenRT(path), path, "Can't open for read file '%s': %s");
}

FILE *openM(const char *path) {
  return open_or_report(fopenM(path), path, "Can not open file '%s' for modification: %s");
}

FILE *ecreateT(const char *path) {
  return open_or_report(fopenWT(path), path, "Can not open file '%s' for modification: %s");
}

FILE *ecreate(const char *path) {
  return open_or_report(fopenWB(path), path, "Can not create file '%s': %s");
}

// Fixed-size byte readers and writers over a 32-byte work buffer.

enum : int32_t { max_fixed_bytes = 32 };

// A size the work buffer cannot hold is refused instead of overrunning it.
static bool bad_fixed_size(int32_t size) {
  if (size >= 0 && size <= max_fixed_bytes)
    return false;
  errno = EINVAL;
  qerrno = 1;
  return true;
}

int32_t freadbytes(FILE *fp, void *dst, int32_t size, int32_t reverse) {
  if (bad_fixed_size(size))
    return -1;
  uint8_t work[max_fixed_bytes];
  if (qfread(fp, work, size) < size) {
    qerrno = 3;
    return -1;
  }
  if (reverse)
    memrev(work, size);
  memcpy(dst, work, (size_t)size);
  return 0;
}

int32_t fwritebytes(FILE *fp, const void *src, int32_t size, int32_t reverse) {
  if (bad_fixed_size(size))
    return -1;
  uint8_t work[max_fixed_bytes];
  memcpy(work, src, (size_t)size);
  if (reverse)
    memrev(work, size);
  return qfwrite(fp, work, size) == size ? 0 : -1;
}

void lread(linput_t *li, void *buf, int32_t count) {
  if (qfread(qlfile(li), buf, count) != count)
    error_report("read error\n");
}
