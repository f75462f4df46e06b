// The operating-system services the support library needs, in the form it
// expects them: message texts, the temporary directory, full paths, share
// modes, debugger detection and the wildcard search.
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
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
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

// The open flags of a stream mode; 'b' and 't' mean nothing here. The
// truncation of "w" is left to the caller, who applies it after the lock.
static bool mode_flags(const char *mode, int *flags) {
  bool update = strchr(mode, '+') != nullptr;
  int access = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
  switch (mode[0]) {
  case 'r': *flags = access; return true;
  case 'w': *flags = access | O_CREAT; return true;
  case 'a': *flags = access | O_CREAT | O_APPEND; return true;
  default: return false;
  }
}

// Closes fd and gives none, keeping the errno of the failure.
static FILE *fail_open(int fd, int err) {
  close(fd);
  errno = err;
  return nullptr;
}

FILE *sys_fopen_shared(const char *path, const char *mode, share_t share) {
  int flags;
  if (!mode_flags(mode, &flags)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = open(path, flags, 0666);
  if (fd < 0)
    return nullptr;
  // A file another process holds against our mode must stay untouched, so
  // "w" truncates only once the lock is ours.
  if (share != share_deny_none) {
    int lock = share == share_deny_rw ? LOCK_EX : LOCK_SH;
    if (flock(fd, lock | LOCK_NB) != 0)
      return fail_open(fd, errno == EWOULDBLOCK ? EACCES : errno);
  }
  if (mode[0] == 'w' && ftruncate(fd, 0) != 0)
    return fail_open(fd, errno);
  char fdmode[8];
  size_t n = 0;
  for (const char *p = mode; *p != '\0' && n < sizeof fdmode - 1; p++)
    if (*p != 't')
      fdmode[n++] = *p;
  fdmode[n] = '\0';
  FILE *fp = fdopen(fd, fdmode);
  return fp != nullptr ? fp : fail_open(fd, errno);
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
