// Share modes as open-file-description locks on lock bytes far past any data.
//
// Each of the four facts "reads", "writes", "denies read" and "denies write"
// has a range of lock bytes; a holder locks a byte in the range of every fact
// that is true of it, and a newcomer asks whether anyone else holds a byte in
// the ranges that would conflict. A read lock needs a descriptor open for
// reading and a write lock one open for writing, so a readable descriptor
// takes a shared lock on the range's first byte, and a write-only one an
// exclusive lock on a byte of its own among the others: either way a test
// for an exclusive lock over the range finds it. Locks of an open file
// description go with it when it is closed, and a second open of the file in
// the same process is another holder, as share modes have it.
#include "support/sharing.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>

namespace {

// The lock area, at the top of the 63-bit offsets where no file has data.
constexpr off_t slots = off_t(1) << 20;  // lock bytes per fact
constexpr off_t area = INT64_MAX - 8 * slots;

enum fact_t { reads, writes, denies_read, denies_write, fact_count };

constexpr off_t fact_start(int fact) { return area + fact * slots; }
constexpr off_t guard_byte = area + fact_count * slots;       // held while a claim checks and takes
constexpr off_t exclusive_byte = guard_byte + 1;              // one holder at a time

int lock(int fd, int cmd, short type, off_t start, off_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  int rc;
  do
    rc = fcntl(fd, cmd, &fl);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// Another open file description holds a byte of the fact's range: 1, 0, or -1.
int held_by_other(int fd, int fact) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = fact_start(fact);
  fl.l_len = slots;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return -1;
  return fl.l_type != F_UNLCK;
}

bool is_conflict(int err) { return err == EAGAIN || err == EACCES; }

// Locks a byte of the fact's range for fd: 0, or -1 with errno.
int take_fact(int fd, bool readable, int fact) {
  if (readable)
    return lock(fd, F_OFD_SETLK, F_RDLCK, fact_start(fact), 1);
  for (off_t k = 1; k < slots; k++) {
    if (lock(fd, F_OFD_SETLK, F_WRLCK, fact_start(fact) + k, 1) == 0)
      return 0;
    if (!is_conflict(errno))
      return -1;
  }
  errno = ENOLCK;
  return -1;
}

void drop_facts(int fd) { lock(fd, F_OFD_SETLK, F_UNLCK, area, fact_count * slots); }

// Errors of a file system that keeps no byte-range locks.
bool no_locks_here(int err) {
  return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS;
}

// The fact that conflicts with each fact of a newcomer.
constexpr int opposite[fact_count] = {denies_read, denies_write, reads, writes};

// Takes the claim's facts first and then looks for conflicting holders, so
// that of two newcomers that conflict the later to look sees the earlier:
// 1 for a conflict, 0, or -1 with errno.
int take_and_check(int fd, bool readable, const bool (&does)[fact_count]) {
  for (int f = 0; f < fact_count; f++)
    if (does[f] && take_fact(fd, readable, f) != 0)
      return is_conflict(errno) ? 1 : -1;
  for (int f = 0; f < fact_count; f++) {
    int held = does[f] ? held_by_other(fd, opposite[f]) : 0;
    if (held != 0)
      return held;
  }
  return 0;
}

}  // namespace

int sys_claim_share(int fd, share_t share) {
  int access = fcntl(fd, F_GETFL);
  if (access == -1)
    return -1;
  access &= O_ACCMODE;
  bool readable = access != O_WRONLY, writable = access != O_RDONLY;
  const bool does[fact_count] = {readable, writable, share == share_deny_rw,
                                 share != share_deny_none};
  // The guard makes check and take one step for every claim that can write;
  // a read-only claim takes it shared. Two read-only claims may overlap:
  // should they conflict, taking before checking refuses at least one.
  if (lock(fd, F_OFD_SETLKW, writable ? F_WRLCK : F_RDLCK, guard_byte, 1) != 0)
    return no_locks_here(errno) ? 0 : -1;
  int rc = take_and_check(fd, readable, does);
  int err = errno;
  if (rc != 0)
    drop_facts(fd);
  lock(fd, F_OFD_SETLK, F_UNLCK, guard_byte, 1);
  if (rc == 1)
    err = EACCES;
  else if (rc == -1 && no_locks_here(err))
    rc = 0;
  errno = err;
  return rc == 0 ? 0 : -1;
}

int sys_hold_exclusive(int fd) {
  if (lock(fd, F_OFD_SETLKW, F_WRLCK, exclusive_byte, 1) == 0 || no_locks_here(errno))
    return 0;
  return -1;
}
