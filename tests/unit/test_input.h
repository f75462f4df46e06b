// Bytes as an input: a temporary file holding them, opened as a linput at its
// start. li is none when the file could not be made.
#pragma once
#include <cstdio>
#include <string>

#include "support/linput.h"

struct test_input {
  FILE *fp = nullptr;
  linput_t *li = nullptr;

  explicit test_input(const std::string &b) {
    fp = std::tmpfile();
    if (fp != nullptr) {
      fwrite(b.data(), 1, b.size(), fp);
      rewind(fp);
      li = make_linput(fp);
    }
  }
  ~test_input() {
    unmake_linput(li);
    if (fp != nullptr)
      fclose(fp);
  }
  test_input(const test_input &) = delete;
  test_input &operator=(const test_input &) = delete;
};
