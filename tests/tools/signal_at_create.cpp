// Preloaded into the tool by the tests: every open that creates a file whose
// name holds ".pat" sends the process SIGTERM as soon as the file exists, the
// moment at which a run that has made its pattern file has not yet noted it.
// Nothing else changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>

#include <cstdarg>
#include <cstring>

namespace {

using open_fn = int (*)(const char *, int, ...);

int open_and_signal(const char *name, const char *path, int flags, va_list va) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode_t(va_arg(va, int)) : 0;
  static open_fn real[2];
  int which = std::strcmp(name, "open") == 0 ? 0 : 1;
  if (real[which] == nullptr)
    real[which] = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, name));
  int fd = real[which](path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) != 0 && std::strstr(path, ".pat") != nullptr)
    raise(SIGTERM);
  return fd;
}

}  // namespace

extern "C" int open(const char *path, int flags, ...) {
  va_list va;
  va_start(va, flags);
  int fd = open_and_signal("open", path, flags, va);
  va_end(va);
  return fd;
}

extern "C" int open64(const char *path, int flags, ...) {
  va_list va;
  va_start(va, flags);
  int fd = open_and_signal("open64", path, flags, va);
  va_end(va);
  return fd;
}
