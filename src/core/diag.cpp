// The tool's reports and the console handler behind the support library's
// message hook. Every path that ends the process with status 1 first undoes
// the unfinished pattern file (abandon_pattern_file).
#include "core/diag.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "core/patfile.h"
#include "core/state.h"
#include "support/errors.h"
#include "support/qprintf.h"

namespace {

// Titles of the message kinds, indexed by kind.
const char *const kind_titles[] = {
    "Internal", "Info", "Warning", "Error", "No memory", "Feedback",
    "readerror", "writeerror", "filestruct", "wait", "hide",
};
constexpr int32_t kind_count = int32_t(sizeof kind_titles / sizeof kind_titles[0]);

constexpr size_t message_size = 10240;

bool ends_process(int32_t kind) {
  switch (kind) {
  case mk_info: case mk_warning: case mk_feedback: case mk_wait: case mk_hide:
    return false;
  default:
    return true;
  }
}

// Errors and warnings are diagnostics; notes for a host stay with the output.
bool goes_to_stderr(int32_t kind) { return kind == mk_warning || ends_process(kind); }

[[noreturn]] void end_process() {
  abandon_pattern_file();
  qexit(1);
}

// The user reads the message before the console closes: Enter, or the end of
// input, lets the process go. Only a terminal is waited on (fatal asks), and
// it is read a byte at a time up to the line feed, so that nothing the user
// typed ahead for the next program is taken. A script's standard input is not
// touched: the names a loop reads from it after this run stay there.
void wait_for_enter() {
  for (;;) {
    char c;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got != 1 || c == '\n')
      return;
  }
}

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Messages may carry a help text for a graphical host in front of the
// message itself; the console shows only the message.
const char *skip_help_headers(const char *format) {
  for (;;) {
    const char *nl = std::strchr(format, '\n');
    if ((starts_with(format, "ICON ") || starts_with(format, "AUTOHIDE ") ||
         starts_with(format, "@0:")) && nl != nullptr) {
      format = nl + 1;
      continue;
    }
    const char *end = std::strstr(format, "ENDHELP\n");
    if (starts_with(format, "HELP\n") && end != nullptr) {
      format = end + std::strlen("ENDHELP\n");
      continue;
    }
    return format;
  }
}

int32_t show_message(int32_t kind, const char *format, va_list *args) {
  char text[message_size];
  va_list copy;
  va_copy(copy, *args);
  qvsnprintf(text, sizeof text, skip_help_headers(format), copy);
  va_end(copy);
  // A kind outside the table is taken as an internal error.
  const char *title = kind >= 0 && kind < kind_count ? kind_titles[kind] : kind_titles[0];
  if (goes_to_stderr(kind)) {
    // Earlier console output comes first.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", title, text);
  } else {
    std::printf("%s: %s\n", title, text);
  }
  if (ends_process(kind))
    end_process();
  return 0;
}

// The whole text, however long.
std::string vformat(const char *format, va_list va) {
  va_list copy;
  va_copy(copy, va);
  int32_t len = qvsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(size_t(len > 0 ? len : 0) + 1, '\0');
  qvsnprintf(text.data(), text.size(), format, va);
  text.pop_back();
  return text;
}

int32_t show_print(const char *format, va_list *args) {
  char text[message_size];
  va_list copy;
  va_copy(copy, *args);
  qvsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  return std::printf("%s", text);
}

}  // namespace

void fatal(const char *format, ...) {
  // Earlier console output comes first.
  std::fflush(stdout);
  va_list va;
  va_start(va, format);
  std::string text = vformat(format, va);
  va_end(va);
  // Off a terminal the report ends with its message line: the empty line
  // that a message ending in a line feed gets belongs to the prompt.
  bool on_terminal = isatty(STDIN_FILENO) != 0;
  if (!on_terminal)
    while (!text.empty() && text.back() == '\n')
      text.pop_back();
  if (input_name[0] != '\0' && mod_name[0] != '\0')
    err_printf("Fatal [%s] (%s): ", input_name, mod_name);
  err_printf("%s\n", text.c_str());
  abandon_pattern_file();
  if (on_terminal) {
    err_printf("press enter to exit.\n");
    wait_for_enter();
  }
  qexit(1);
}

void warn(const char *format, ...) {
  // Earlier console output comes first.
  std::fflush(stdout);
  err_printf("Warning [%s] (%s): ", input_name, mod_name);
  va_list va;
  va_start(va, format);
  qveprintf(format, va);
  va_end(va);
  err_printf("\n");
}

void nomem(const char *format, ...) {
  va_list va;
  va_start(va, format);
  callui(ev_message, mk_nomem, format, &va);
  va_end(va);
  // Only a host's handler comes back here.
  end_process();
}

void warn_hook(const char *format, ...) {
  va_list va;
  va_start(va, format);
  callui(ev_message, mk_warning, format, &va);
  va_end(va);
}

void err_printf(const char *format, ...) {
  va_list va;
  va_start(va, format);
  qveprintf(format, va);
  va_end(va);
}

void out_printf(FILE *fp, const char *format, ...) {
  va_list va;
  va_start(va, format);
  std::string text = vformat(format, va);
  va_end(va);
  out_write(fp, text.data(), text.size());
}

void out_write(FILE *fp, const char *text, size_t len) {
  bool ok = true;
  while (len != 0 && ok) {
    const char *nl = static_cast<const char *>(std::memchr(text, '\n', len));
    size_t part = nl != nullptr ? size_t(nl - text) : len;
    ok = std::fwrite(text, 1, part, fp) == part;
    // Two characters are cheaper put than written: a line is often short.
    if (ok && nl != nullptr)
      ok = putc('\r', fp) != EOF && putc('\n', fp) != EOF;
    size_t used = nl != nullptr ? part + 1 : part;
    text += used;
    len -= used;
  }
  // Console output errors are ignored; a lost line of the pattern file is not.
  if (!ok && fp == pat_file)
    pattern_write_failed();
}

// The support library's hook holds the console handler from process start:
// set before any other initializer of the process runs.
[[gnu::constructor(101)]] static void install_console_handler() { callui = console_handler; }

int32_t console_handler(int32_t event, ...) {
  va_list va;
  va_start(va, event);
  int32_t result = 0;
  if (event == ev_message) {
    int32_t kind = va_arg(va, int32_t);
    const char *format = va_arg(va, const char *);
    va_list *args = va_arg(va, va_list *);
    result = show_message(kind, format, args);
  } else if (event == ev_print) {
    const char *format = va_arg(va, const char *);
    va_list *args = va_arg(va, va_list *);
    result = show_print(format, args);
  }
  va_end(va);
  return result;
}
