// Shared setup of the support-library tests: a message hook that records what
// the library reports, and the TMPDIR setting of one test.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/errors.h"
#include "support/qprintf.h"

// What the recording hook saw of its last message.
struct message_t {
  int32_t calls;
  int32_t kind;
  std::string format;
  std::string text;
};
inline message_t last_message;

// Records messages and answers 42, so that a caller handing the hook's answer
// back can be told from one that makes its own.
inline int32_t recording_hook(int32_t event, ...) {
  va_list va;
  va_start(va, event);
  if (event == ev_message) {
    last_message.calls++;
    last_message.kind = va_arg(va, int32_t);
    const char *format = va_arg(va, const char *);
    va_list *args = va_arg(va, va_list *);
    char buf[2048];
    qvsnprintf(buf, sizeof buf, format, *args);
    last_message.format = format;
    last_message.text = buf;
  }
  va_end(va);
  return 42;
}

// Puts the recording hook in place, with nothing recorded yet, until it goes.
struct hook_guard {
  callui_t saved = callui;
  hook_guard() {
    last_message = message_t{};
    callui = recording_hook;
  }
  ~hook_guard() { callui = saved; }
  hook_guard(const hook_guard &) = delete;
  hook_guard &operator=(const hook_guard &) = delete;
};

// Sets TMPDIR to value, or removes it for none, and puts the old setting back.
class tmpdir_env {
 public:
  explicit tmpdir_env(const char *value) {
    const char *old = getenv("TMPDIR");
    had_old = old != nullptr;
    if (had_old)
      old_value = old;
    if (value != nullptr)
      setenv("TMPDIR", value, 1);
    else
      unsetenv("TMPDIR");
  }
  ~tmpdir_env() {
    if (had_old)
      setenv("TMPDIR", old_value.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  tmpdir_env(const tmpdir_env &) = delete;
  tmpdir_env &operator=(const tmpdir_env &) = delete;

 private:
  bool had_old;
  std::string old_value;
};
