// Replacing a file by a new one beside it.
#include "support/replacing.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/platform.h"

namespace {

constexpr int max_links = 40;  // the system's own limit on a path's links

// The directory part of path, with its separator ("" for a bare name).
std::string dir_part(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Copies [at, end) from from to the same place in to.
int copy_range(int from, int to, off_t at, off_t end) {
  bool plain = false;
  char buf[1 << 16];
  while (at < end) {
    size_t want = size_t(end - at);
    ssize_t done = -1;
    if (!plain) {
      off_t in = at, out = at;
      done = copy_file_range(from, &in, to, &out, want, 0);
      // Across file systems, or where the system has no such call.
      if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                       errno == EOPNOTSUPP)) {
        plain = true;
        continue;
      }
    } else {
      done = pread(from, buf, want < sizeof buf ? want : sizeof buf, at);
      if (done > 0)
        done = pwrite(to, buf, size_t(done), at);  // a short write goes on from its end
    }
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0)
      return done == 0 ? (errno = EIO, -1) : -1;  // the file shrank under the copy
    at += done;
  }
  return 0;
}

}  // namespace

int sys_follow_links(const char *path, std::string *end) {
  std::string name = path;
  for (int links = 0;; links++) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *end = name;
      return 0;
    }
    if (links == max_links) {
      errno = ELOOP;
      return -1;
    }
    char to[4096];
    ssize_t len = readlink(name.c_str(), to, sizeof to);
    if (len < 0)
      return -1;
    if (size_t(len) == sizeof to) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::string link(to, size_t(len));
    name = link[0] == '/' ? link : dir_part(name) + link;
  }
}

int sys_create_beside(const char *path, const char *tag, char *buf, size_t size, int permission) {
  std::string dir = dir_part(path);
  std::string base = path + dir.size();
  constexpr size_t letters = 6, name_max = 255;
  size_t room = name_max - 1 - std::strlen(tag) - letters;
  if (base.size() > room)
    base.resize(room);
  static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int tries = 0; tries < 100; tries++) {
    unsigned char random[letters];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
      return -1;
    std::string name = dir + "." + base + tag;
    for (unsigned char r : random)
      name += digits[r % (sizeof digits - 1)];
    if (name.size() >= size) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(permission));
    if (fd >= 0) {
      std::memcpy(buf, name.c_str(), name.size() + 1);
      return fd;
    }
    if (errno != EEXIST)
      return -1;
  }
  return -1;
}

int sys_copy_data(int from, int to, off_t size) {
  if (ioctl(to, FICLONE, from) == 0)
    return ftruncate(to, size);
  // The holes come from the length: only the data between them is copied.
  if (ftruncate(to, size) != 0)
    return -1;
  for (off_t at = 0; at < size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO)
      return 0;  // only a hole up to the end
    off_t hole = data < 0 ? size : lseek(from, data, SEEK_HOLE);
    if (data < 0)
      data = at;  // no holes known here: all of it is data
    if (hole < 0 || hole > size)
      hole = size;
    if (copy_range(from, to, data, hole) != 0)
      return -1;
    at = hole;
  }
  return 0;
}

int sys_rename(const char *from, const char *to, bool no_replace) {
  if (!no_replace)
    return rename(from, to);
  int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
    rc = rename(from, to);
  return rc;
}
