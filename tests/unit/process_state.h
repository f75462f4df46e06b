// The process-wide state that tests change: every option setting, the run
// state, the recognition state and the module state.
#pragma once
#include <memory>
#include <string>

// Sets all of it to the values the process starts with: the switches' start
// values, no input, no pattern file, no module. The pattern file's name is
// emptied too, so that a fatal report inside a test removes no real file.
void reset_process_state();

// Saves the whole state and resets it; the saved state comes back when the
// record goes. As the first member of a fixture it spans SetUp and TearDown.
class process_state_t {
 public:
  process_state_t();
  ~process_state_t();
  process_state_t(const process_state_t &) = delete;
  process_state_t &operator=(const process_state_t &) = delete;

  struct values_t;

 private:
  std::unique_ptr<values_t> saved_;
};

// Everything written to the pattern file so far, as stored; the stream is
// left at its end.
std::string written();
