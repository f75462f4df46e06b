// On a terminal the fatal path prompts and waits for Enter: every test reads
// its standard input from /dev/null so that a fatal report inside a death test
// ends at once, with its message line.
#include <gtest/gtest.h>
#include <cstdio>

int main(int argc, char **argv) {
  if (!std::freopen("/dev/null", "r", stdin))
    return 1;
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
