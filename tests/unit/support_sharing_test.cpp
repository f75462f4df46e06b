// Share modes between processes: every opener of the library as holder
// against every opener as newcomer in a child process, the exclusive lock
// that one holder at a time may have, and check-and-take as one step.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/tool_runner.h"
#include "support/errors.h"
#include "support/streams.h"

namespace {

// An open file of either level.
struct handle_t {
  FILE *fp = nullptr;
  int fd = -1;
  bool open() const { return fp != nullptr || fd >= 0; }
};

void put(const handle_t &h, const std::string &text) {
  if (h.fp != nullptr) {
    fputs(text.c_str(), h.fp);
    fflush(h.fp);
  } else if (write(h.fd, text.data(), text.size()) != ssize_t(text.size())) {
    ADD_FAILURE() << "short write";
  }
}

void close_handle(const handle_t &h) {
  if (h.fp != nullptr)
    fclose(h.fp);
  else if (h.fd >= 0)
    close(h.fd);
}

handle_t stream(FILE *fp) { return handle_t{fp}; }
handle_t descriptor(int fd) { return handle_t{nullptr, fd}; }

// What the contract says an opener does: reads, writes, denies reading,
// denies writing, empties the file.
enum : unsigned { r = 1, w = 2, deny_r = 4, deny_w = 8, empties = 16 };

struct opener_t {
  const char *name;
  handle_t (*open)(const char *path);
  unsigned facts;
  bool has(unsigned fact) const { return (facts & fact) != 0; }
};

const opener_t openers[] = {
    {"fopenA", [](const char *p) { return stream(fopenA(p)); }, w},
    {"fopenRB", [](const char *p) { return stream(fopenRB(p)); }, r},
    {"fopenM", [](const char *p) { return stream(fopenM(p)); }, r | w | deny_w},
    {"fopenRT", [](const char *p) { return stream(fopenRT(p)); }, r},
    {"fopenWT", [](const char *p) { return stream(fopenWT(p)); }, w | deny_w | empties},
    {"fopenWB", [](const char *p) { return stream(fopenWB(p)); }, w | deny_r | deny_w | empties},
    {"qfopen r", [](const char *p) { return stream(qfopen(p, "r")); }, r},
    {"qfopen r+", [](const char *p) { return stream(qfopen(p, "r+")); }, r | w},
    {"qfopen w", [](const char *p) { return stream(qfopen(p, "w")); }, w | empties},
    {"qfopen a", [](const char *p) { return stream(qfopen(p, "a")); }, w},
    {"qopen read", [](const char *p) { return descriptor(qopen(p, O_RDONLY)); }, r},
    {"qopen write", [](const char *p) { return descriptor(qopen(p, O_WRONLY)); }, w},
    {"qopen both", [](const char *p) { return descriptor(qopen(p, O_RDWR)); }, r | w},
    {"qcreate", [](const char *p) { return descriptor(qcreate(p, 0644)); }, r | w | empties},
};

// The rule of share modes: a newcomer may not do what a holder denies, nor
// deny what a holder does.
bool refused(const opener_t &holder, const opener_t &newcomer) {
  return (newcomer.has(r) && holder.has(deny_r)) || (newcomer.has(w) && holder.has(deny_w)) ||
         (newcomer.has(deny_r) && holder.has(r)) || (newcomer.has(deny_w) && holder.has(w));
}

enum : int { child_opened = 0, child_refused = 1, child_failed = 2 };

// The newcomer's open in a child process: opened, refused (EACCES with
// qerrno 1), or failed otherwise.
int open_in_child(const opener_t &o, const std::string &path) {
  pid_t pid = fork();
  if (pid == 0) {
    qerrno = 0;
    errno = 0;
    handle_t h = o.open(path.c_str());
    if (h.open())
      _exit(child_opened);
    _exit(errno == EACCES && qerrno == 1 ? child_refused : child_failed);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : child_failed;
}

TEST(SupportSharing, EveryDenyIsHonouredAndNoRefusedOpenChangesTheFile) {
  temp_dir dir;
  std::string path = dir.file("f");
  int refusals = 0;
  for (const opener_t &h : openers) {
    for (const opener_t &n : openers) {
      SCOPED_TRACE(std::string(h.name) + " holding, " + n.name + " opening");
      dir.write("f", "keep");
      handle_t held = h.open(path.c_str());
      ASSERT_TRUE(held.open());
      // A holder that emptied the file writes its own bytes.
      if (h.has(empties))
        put(held, "held");
      std::string before = dir.read("f");
      bool expect_refused = refused(h, n);
      EXPECT_EQ(open_in_child(n, path), expect_refused ? child_refused : child_opened);
      EXPECT_EQ(dir.read("f"), !expect_refused && n.has(empties) ? "" : before);
      refusals += expect_refused;
      close_handle(held);
    }
  }
  // 59 of the 196 pairs conflict.
  EXPECT_EQ(refusals, 59);
}

// Named cases, independent of the rule above.
TEST(SupportSharing, NamedCases) {
  temp_dir dir;
  std::string path = dir.file("f");
  const struct {
    const char *holder, *newcomer;
    int outcome;
  } cases[] = {
      {"fopenM", "fopenM", child_refused},   {"fopenM", "fopenA", child_refused},
      {"fopenM", "fopenWT", child_refused},  {"fopenM", "fopenRB", child_opened},
      {"fopenWB", "fopenRB", child_refused}, {"fopenWB", "qfopen r", child_refused},
      {"fopenWT", "fopenRT", child_opened},  {"fopenRB", "fopenWT", child_opened},
      {"fopenRB", "fopenWB", child_refused}, {"qfopen w", "fopenM", child_refused},
      {"qfopen a", "qfopen a", child_opened}, {"qcreate", "fopenWT", child_refused},
  };
  auto find = [](const char *name) -> const opener_t & {
    for (const opener_t &o : openers)
      if (std::string(o.name) == name)
        return o;
    throw std::runtime_error(name);
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.holder) + " holding, " + c.newcomer + " opening");
    dir.write("f", "keep");
    handle_t held = find(c.holder).open(path.c_str());
    ASSERT_TRUE(held.open());
    EXPECT_EQ(open_in_child(find(c.newcomer), path), c.outcome);
    close_handle(held);
  }
}

// A second open in the same process is another holder, and a closed holder
// denies nothing any more.
TEST(SupportSharing, SameProcessAndClosedHolders) {
  temp_dir dir;
  dir.write("f", "keep");
  std::string path = dir.file("f");
  FILE *held = fopenWB(path.c_str());
  ASSERT_NE(held, nullptr);
  errno = 0;
  EXPECT_EQ(fopenRB(path.c_str()), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(qopen(path.c_str(), O_RDONLY), -1);
  fclose(held);
  FILE *fp = fopenRB(path.c_str());
  EXPECT_NE(fp, nullptr);
  fclose(fp);
}

// Check and take are one step: of eight processes that open one file to
// write it denying everything at the same moment, exactly one gets it.
TEST(SupportSharing, OfRacingDeniersExactlyOneWins) {
  temp_dir dir;
  std::string path = dir.file("f");
  dir.write("f", "");
  constexpr int racers = 8;
  for (int round = 0; round < 10; round++) {
    int go[2], done[2], result[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    ASSERT_EQ(pipe(result), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < racers; i++) {
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        close(done[1]);
        char c;
        if (read(go[0], &c, 1) != 0)
          _exit(2);
        FILE *fp = fopenWB(path.c_str());
        char won = fp != nullptr ? 'y' : 'n';
        if (write(result[1], &won, 1) != 1)
          _exit(2);
        // Held until every racer has tried.
        if (read(done[0], &c, 1) != 0)
          _exit(2);
        _exit(0);
      }
      pids.push_back(pid);
    }
    close(go[0]);
    close(done[0]);
    close(result[1]);
    close(go[1]);  // all start at once
    int winners = 0;
    for (int i = 0; i < racers; i++) {
      char won = 'n';
      ASSERT_EQ(read(result[0], &won, 1), 1);
      winners += won == 'y';
    }
    close(done[1]);
    close(result[0]);
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

// The exclusive lock: a second holder waits for the first. The child's line
// comes second though it opens first.
TEST(SupportSharing, ExclusiveHoldersFollowOneAnother) {
  temp_dir dir;
  std::string path = dir.file("f");
  dir.write("f", "");
  FILE *first = qfopen_exclusive(path.c_str(), "a");
  ASSERT_NE(first, nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The inherited descriptor shares the first holder's lock.
    close(fileno(first));
    FILE *second = qfopen_exclusive(path.c_str(), "a");
    if (second == nullptr)
      _exit(2);
    fputs("second\n", second);
    _exit(fclose(second) == 0 ? 0 : 2);
  }
  usleep(200 * 1000);
  fputs("first\n", first);
  fclose(first);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("f"), "first\nsecond\n");
}

// A holder that removes the file before it lets go: the waiting opener opens
// the name again and creates a new file there. Mode "w" leaves an existing
// file as it is until qfempty.
TEST(SupportSharing, AWaiterOpensARemovedNameAgain) {
  temp_dir dir;
  std::string path = dir.file("f");
  dir.write("f", "old");
  FILE *first = qfopen_exclusive(path.c_str(), "w");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dir.read("f"), "old");
  EXPECT_EQ(qfempty(first), 0);
  EXPECT_EQ(dir.read("f"), "");
  pid_t pid = fork();
  if (pid == 0) {
    close(fileno(first));
    FILE *second = qfopen_exclusive(path.c_str(), "w");
    if (second == nullptr || qfempty(second) != 0)
      _exit(2);
    fputs("second", second);
    _exit(fclose(second) == 0 ? 0 : 2);
  }
  usleep(200 * 1000);
  fputs("first", first);
  fflush(first);
  unlink(path.c_str());
  fclose(first);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("f"), "second");
}

}  // namespace
