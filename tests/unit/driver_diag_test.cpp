// The reports and the console handler: titles, help-header stripping, which
// kinds end the process, the fatal prefix and wait, and the CR LF output
// wrappers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/diag.h"
#include "core/state.h"
#include "loader/module.h"
#include "process_state.h"
#include "report_patterns.h"
#include "support/errors.h"

namespace {

int32_t message(int32_t kind, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = console_handler(ev_message, kind, format, &va);
  va_end(va);
  return r;
}

int32_t print(const char *format, ...) {
  va_list va;
  va_start(va, format);
  int32_t r = console_handler(ev_print, format, &va);
  va_end(va);
  return r;
}

// Standard output goes to standard error, where a death test can see it.
void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

// Standard output goes to standard error, fully buffered as into a file or
// pipe: what is printed stays in the buffer until something flushes it.
void stdout_buffered_to_stderr() {
  stdout_to_stderr();
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

// Standard output is dropped: what a death test sees came to standard error.
void stdout_to_null() {
  std::fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  dup2(fd, 1);
}

std::string captured_stdout() {
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::string captured_stderr() { return ::testing::internal::GetCapturedStderr(); }

// The run and module names for one test.
class DriverDiag : public ::testing::Test {
protected:
  static void names(const char *input, const char *module) {
    std::strcpy(input_name, input);
    std::strcpy(mod_name, module);
  }
  process_state_t state;
};

// A warning is a diagnostic and goes to standard error; the notes for a host
// stay on standard output.
TEST_F(DriverDiag, MessageKindsThatGoOnPrintTitleAndText) {
  const struct {
    int32_t kind;
    std::string title;
    bool diagnostic;
  } cases[] = {
      {mk_info, "Info", false}, {mk_warning, "Warning", true}, {mk_feedback, "Feedback", false},
      {mk_wait, "wait", false}, {mk_hide, "hide", false},
  };
  for (const auto &c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int32_t r = message(c.kind, "text %d %s", 5, "x");
    std::string out = captured_stdout(), err = captured_stderr();
    std::string line = c.title + ": text 5 x\n";
    EXPECT_EQ(out, c.diagnostic ? "" : line) << c.title;
    EXPECT_EQ(err, c.diagnostic ? line : "") << c.title;
    EXPECT_EQ(r, 0);
  }
}

TEST_F(DriverDiag, HelpHeadersAreStripped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HELP\none line of help\nENDHELP\nReal text %d", "Real text 5"},
      {"ICON QUESTION\nAUTOHIDE NONE\nHELP\nh\nENDHELP\nmsg %d", "msg 5"},
      {"@0:1234\nmsg %d", "msg 5"},
      {"AUTOHIDE REGISTRY\n@0:1\nmsg %d", "msg 5"},
      // Headers without their end stay.
      {"ICON x %d", "ICON x 5"},
      {"HELP\nno end %d", "HELP\nno end 5"},
      // Only the front of the text is looked at.
      {"msg %d\nHELP\nx\nENDHELP\n", "msg 5\nHELP\nx\nENDHELP\n"},
  };
  for (const auto &[format, text] : cases) {
    ::testing::internal::CaptureStderr();
    message(mk_warning, format.c_str(), 5);
    EXPECT_EQ(captured_stderr(), "Warning: " + text + "\n") << format;
  }
}

TEST_F(DriverDiag, MessageTextIsCutAt10239Characters) {
  std::string big(20000, 'y');
  ::testing::internal::CaptureStdout();
  message(mk_info, "%s", big.c_str());
  EXPECT_EQ(captured_stdout(), "Info: " + std::string(10239, 'y') + "\n");
}

TEST_F(DriverDiag, PrintEventGivesTheCharactersPrinted) {
  ::testing::internal::CaptureStdout();
  int32_t r = print("%s-%d", "ab", 7);
  EXPECT_EQ(captured_stdout(), "ab-7");
  EXPECT_EQ(r, 4);
}

TEST_F(DriverDiag, OtherEventsDoNothing) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(console_handler(22, "ignored"), 0);
  EXPECT_EQ(console_handler(0), 0);
  EXPECT_EQ(captured_stdout(), "");
}

TEST_F(DriverDiag, ProcessEndingKindsExitWithStatus1) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {mk_internal, "Internal"},       {mk_error, "Error"},           {mk_nomem, "No memory"},
      {mk_readerror, "readerror"},     {mk_writeerror, "writeerror"}, {mk_filestruct, "filestruct"},
  };
  // The report goes to standard error, after what standard output held.
  for (const auto &[kind, title] : cases) {
    EXPECT_EXIT((stdout_to_null(), message(kind, "boom %d", 3)), ::testing::ExitedWithCode(1),
                exactly(title + ": boom 3\n"));
    EXPECT_EXIT((stdout_buffered_to_stderr(), std::printf("listing\n"), message(kind, "boom %d", 3)),
                ::testing::ExitedWithCode(1), exactly("listing\n" + title + ": boom 3\n"));
  }
}

TEST_F(DriverDiag, NoMemoryNamesWhatWasAllocated) {
  EXPECT_EXIT((stdout_to_null(), nomem("bytes")), ::testing::ExitedWithCode(1),
              exactly("No memory: bytes\n"));
  EXPECT_EXIT((stdout_to_null(), nomem("symbol table (%x)", 16u)), ::testing::ExitedWithCode(1),
              exactly("No memory: symbol table (10)\n"));
}

TEST_F(DriverDiag, ErrorReportThroughTheHookEndsTheProcess) {
  EXPECT_EXIT((stdout_to_null(), error_report("can't %s", "go on")), ::testing::ExitedWithCode(1),
              exactly("Error: can't go on\n"));
}

TEST_F(DriverDiag, WarningHookReturns) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  warn_hook("careful %d", 1);
  EXPECT_EQ(captured_stdout(), "");
  EXPECT_EQ(captured_stderr(), "Warning: careful 1\n");
}

TEST_F(DriverDiag, WarningNamesInputAndModule) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  warn("nothing %s", "here");
  names("lib.lib", "a.obj");
  warn("skipping %d", 2);
  EXPECT_EQ(captured_stdout(), "");
  EXPECT_EQ(captured_stderr(), "Warning [] (): nothing here\nWarning [lib.lib] (a.obj): skipping 2\n");
}

// A warning comes after the output written before it, also when both
// streams go to one file or terminal.
TEST_F(DriverDiag, WarningFollowsEarlierOutput) {
  auto warn_after_output = [] {
    stdout_buffered_to_stderr();
    std::printf("MODULE a.obj\n");
    warn("skipping");
    std::printf("a.lib: skipped 1, total 1\n");
    std::fflush(stdout);
    std::exit(0);
  };
  EXPECT_EXIT(warn_after_output(), ::testing::ExitedWithCode(0),
              exactly("MODULE a.obj\nWarning [] (): skipping\na.lib: skipped 1, total 1\n"));
}

TEST_F(DriverDiag, FatalPrefixNeedsBothNames) {
  struct prefix_case {
    const char *input, *module, *prefix;
  };
  for (const prefix_case &c : {prefix_case{"lib.lib", "m.obj", "Fatal [lib.lib] (m.obj): "},
                               prefix_case{"", "m.obj", ""}, prefix_case{"lib.lib", "", ""}}) {
    names(c.input, c.module);
    EXPECT_EXIT(fatal("bad %d\n", 5), ::testing::ExitedWithCode(1),
                exactly(std::string(c.prefix) + "bad 5\n"))
        << c.input << "/" << c.module;
  }
}

// Off a terminal the report ends with its message line, whether the message
// ends in a line feed or not; on a terminal a message that ends in one is
// followed by an empty line, then the prompt. Earlier output comes first.
TEST_F(DriverDiag, FatalReportEndsWithItsMessageLineOffATerminal) {
  const struct {
    const char *format;
    std::string off_terminal, on_terminal;
  } cases[] = {
      {"bad %d", "bad 5\n", "bad 5\npress enter to exit.\n"},
      {"bad %d\n", "bad 5\n", "bad 5\n\npress enter to exit.\n"},
      {"two\nlines %d\n", "two\nlines 5\n", "two\nlines 5\n\npress enter to exit.\n"},
  };
  for (const auto &c : cases) {
    auto off_terminal = [&] {
      stdout_buffered_to_stderr();
      std::printf("listing\n");
      fatal(c.format, 5);
    };
    EXPECT_EXIT(off_terminal(), ::testing::ExitedWithCode(1), exactly("listing\n" + c.off_terminal))
        << c.format;
    auto on_terminal = [&] {
      int master = posix_openpt(O_RDWR | O_NOCTTY);
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        _exit(3);
      int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
      if (slave < 0 || write(master, "\n", 1) != 1)
        _exit(3);
      dup2(slave, 0);
      alarm(5);
      fatal(c.format, 5);
    };
    EXPECT_EXIT(on_terminal(), ::testing::ExitedWithCode(1), exactly(c.on_terminal)) << c.format;
  }
}

// On a terminal Enter ends the wait while the terminal stays open; a wait
// that read on to the end of the input would run into the alarm.
TEST_F(DriverDiag, FatalWaitEndsAtEnter) {
  auto fatal_with_enter = [] {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      _exit(3);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0 || write(master, "\nmore\n", 6) != 6)
      _exit(3);
    dup2(slave, 0);
    alarm(5);
    fatal("stop");
  };
  EXPECT_EXIT(fatal_with_enter(), ::testing::ExitedWithCode(1), exactly("stop\npress enter to exit.\n"));
}

// Standard input that is not a terminal is not read at all: a pipe that
// stays open and empty does not hold the report up.
TEST_F(DriverDiag, FatalDoesNotWaitOnAPipe) {
  auto fatal_on_pipe = [] {
    int fds[2];
    if (pipe(fds) != 0)
      _exit(3);
    dup2(fds[0], 0);
    alarm(5);
    fatal("stop");
  };
  EXPECT_EXIT(fatal_on_pipe(), ::testing::ExitedWithCode(1), exactly("stop\n"));
}

TEST_F(DriverDiag, OutputWrappersStoreLineFeedsAsCrLf) {
  FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  out_printf(fp, "a\nb %d\n\n", 5);
  out_write(fp, "x\ny", 3);
  out_write(fp, "", 0);
  std::string big(9000, 'z');
  out_printf(fp, "%s\n", big.c_str());
  std::rewind(fp);
  std::string got;
  for (int c; (c = std::fgetc(fp)) != EOF;) got += char(c);
  std::fclose(fp);
  EXPECT_EQ(got, "a\r\nb 5\r\n\r\nx\r\ny" + big + "\r\n");
}

TEST_F(DriverDiag, FailedPatternWriteIsFatal) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  auto write_to_full = [] {
    std::strcpy(pat_name, "x.pat");
    pat_file = std::fopen("/dev/full", "w");
    std::setvbuf(pat_file, nullptr, _IONBF, 0);
    out_write(pat_file, "line\n", 5);
  };
  EXPECT_EXIT(write_to_full(), ::testing::ExitedWithCode(1),
              exactly("can't write output file 'x.pat': No space left on device\n"));
}

}  // namespace
