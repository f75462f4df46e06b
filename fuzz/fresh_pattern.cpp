// Preloaded into the tool (AFL_PRELOAD, LD_PRELOAD) for a campaign's -a
// instances. AFL++'s fork server starts every execution from one process
// that has already passed the program's start, and each successful -a run
// grows its pattern file; so that every execution appends to the same
// complete file, the main function is wrapped to copy TARSEL_FRESH_FROM over
// TARSEL_FRESH_TO first. Nothing of the tool's own code changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using main_t = int (*)(int, char **, char **);
using start_t = int (*)(main_t, int, char **, void (*)(), void (*)(), void (*)(), void *);

main_t tool_main;

void copy_fresh() {
  const char *from = std::getenv("TARSEL_FRESH_FROM");
  const char *to = std::getenv("TARSEL_FRESH_TO");
  if (from == nullptr || to == nullptr)
    return;
  int in = open(from, O_RDONLY);
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buf[4096];
  ssize_t n = 0;
  while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, size_t(n)) != n)
      n = -1;
  if (in < 0 || out < 0 || n < 0) {
    std::perror("fresh pattern file");
    std::abort();  // a broken set-up shows as a crash instead of passing unnoticed
  }
  close(in);
  close(out);
}

int fresh_main(int argc, char **argv, char **envp) {
  copy_fresh();
  return tool_main(argc, argv, envp);
}

}  // namespace

extern "C" int __libc_start_main(main_t main, int argc, char **argv, void (*init)(),
                                 void (*fini)(), void (*rtld_fini)(), void *stack_end) {
  auto next = reinterpret_cast<start_t>(dlsym(RTLD_NEXT, "__libc_start_main"));
  tool_main = main;
  return next(fresh_main, argc, argv, init, fini, rtld_fini, stack_end);
}
