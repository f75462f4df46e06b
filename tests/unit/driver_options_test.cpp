// Switch parsing applied in-process: the option settings each switch leaves,
// the forms of argument expansion and the switch errors.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/options.h"
#include "driver/cmdline.h"
#include "process_state.h"
#include "report_patterns.h"
#include "support/errors.h"
#include "support/promem.h"

namespace {

// A fatal report off a terminal: the message without the line feeds it ends
// in, and one line feed.
std::string fatal_re(const std::string &message) {
  return exactly(message.substr(0, message.find_last_not_of('\n') + 1) + "\n");
}

class DriverOptions : public ::testing::Test {
protected:
  void TearDown() override { reset(); }
  // Frees the texts the switches allocated and starts again from the start
  // values.
  static void reset() {
    for (char *text : {ctype_name, lnames, wanted_module, start_func})
      qfree(text);
    reset_process_state();
  }
  static void apply(const std::vector<std::string> &args) {
    for (const std::string &a : args) parse_switch(a.c_str());
  }
  process_state_t state;
};

TEST_F(DriverOptions, SwitchArgumentsStartWithDashAtOrDollar) {
  for (char c : {'-', '@', '$'}) EXPECT_TRUE(is_switch_arg(c)) << c;
  for (char c : {'"', 'a', '/', '\0'}) EXPECT_FALSE(is_switch_arg(c)) << c;
}

TEST_F(DriverOptions, FlagSwitchesSetTheirFlag) {
  apply({"-a", "-s", "-v", "-Z"});
  EXPECT_TRUE(append_mode);
  EXPECT_TRUE(skip_noncoff);
  EXPECT_TRUE(verbose);
  EXPECT_FALSE(strip_leading);
  EXPECT_EQ(debug, 0);
  apply({"-d"});
  EXPECT_EQ(debug, 1);
}

// Text after a switch that takes no value ends the run: it is most often a
// second switch that would be dropped.
TEST_F(DriverOptions, FlagSwitchWithAValueIsFatal) {
  const struct {
    const char *arg;
    char letter;
    std::string value;
  } cases[] = {
      {"-axyz", 'a', "xyz"}, {"-dx", 'd', "x"},   {"-sp16", 's', "p16"}, {"-v -p16", 'v', " -p16"},
      {"-Z1", 'Z', "1"},     {"-hx", 'h', "x"},   {"-Vfoo", 'V', "foo"}, {"\"-sp16\"", 's', "p16"},
  };
  for (const auto &[arg, letter, value] : cases) {
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1),
                fatal_re(std::string("switch -") + letter + " takes no value ('" + value +
                         "'): give each switch as its own argument or on its own line of an @file\n"))
        << arg;
  }
  // Without text, -h and -V outside the command line stay bad switches.
  for (const char *arg : {"-h", "-V"})
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1),
                fatal_re(std::string("bad switch ") + arg + "\n"))
        << arg;
}

TEST_F(DriverOptions, DebugSetsVerbose) {
  apply({"-d"});
  EXPECT_EQ(debug, 1);
  EXPECT_TRUE(verbose);
}

TEST_F(DriverOptions, CoffMagicReadsAnyRadixCutTo16Bits) {
  const std::vector<std::pair<std::string, int16_t>> cases = {
      {"-g0x166", 0x0166}, {"-g0546", 0x0166}, {"-g358", 0x0166},
      {"-g0xFFFF", -1},    {"-g0x12345", 0x2345}, {"-g7 and more", 7},
  };
  for (const auto &[sw, magic] : cases) {
    apply({sw});
    EXPECT_EQ(coff_magic, magic) << sw;
  }
}

TEST_F(DriverOptions, DecimalSwitchesReadLikeTheRuntime) {
  // A value with a digit anywhere is read as the runtime reads it.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"12", 12},   {"  12", 12}, {"-3", -3},         {"+5", 5},
      {"12abc", 12}, {"abc7", 0}, {"- 1", 0},         {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const auto &[value, number] : cases) {
    apply({"-M" + value});
    EXPECT_EQ(min_defined, number) << value;
  }
  apply({"-p16"});
  EXPECT_EQ(pattern_len, 16);
  apply({"-p65535"});
  EXPECT_EQ(pattern_len, 65535);
  apply({"-p-1"});
  EXPECT_EQ(pattern_len, -1);
}

TEST_F(DriverOptions, NumberSwitchWithoutADigitIsFatal) {
  for (const char *sw : {"p", "M"})
    for (const char *value : {"", "abc", " ", "-", "+x"}) {
      std::string arg = std::string("-") + sw + value;
      EXPECT_EXIT(parse_switch(arg.c_str()), ::testing::ExitedWithCode(1),
                  fatal_re(std::string("switch -") + sw + " needs a number\n"))
          << arg;
    }
}

TEST_F(DriverOptions, PatternLengthAbove16BitsIsFatal) {
  EXPECT_EXIT(apply({"-p65536"}), ::testing::ExitedWithCode(1), fatal_re("bad pattern length\n"));
}

TEST_F(DriverOptions, StartOffsetIsHexadecimal) {
  const std::vector<std::pair<std::string, uint16_t>> cases = {
      {"10", 0x10}, {"0x1F", 0x1F}, {"ffff", 0xFFFF}, {"12345", 0x2345},
  };
  for (const auto &[value, offset] : cases) {
    apply({"-o" + value});
    EXPECT_EQ(start_offset, offset) << value;
  }
  // A value that cannot be read leaves the offset as it was.
  apply({"-o5", "-ozz", "-o"});
  EXPECT_EQ(start_offset, 5);
}

TEST_F(DriverOptions, ZeroOffsetAllowsStartFunction) {
  apply({"-o0", "-nmain"});
  ASSERT_NE(start_func, nullptr);
  EXPECT_STREQ(start_func, "main");
  EXPECT_EQ(start_offset, 0);
}

TEST_F(DriverOptions, StartOffsetAndFunctionExcludeEachOther) {
  const std::vector<std::vector<std::string>> cases = {
      {"-nfoo", "-o10"}, {"-o10", "-nfoo"}, {"-n", "-o0"}};
  for (const auto &args : cases)
    EXPECT_EXIT(apply(args), ::testing::ExitedWithCode(1),
                fatal_re("don't specify both -o and -n switches\n"))
        << args[0] << " " << args[1];
}

TEST_F(DriverOptions, LnamesAccumulate) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-lA"}, "A"}, {{"-lA", "-lB"}, "A:B"}, {{"-lA", "-l"}, "A:"},
      {{"-l", "-lB"}, ":B"}, {{"-lone", "-ltwo", "-lthree"}, "one:two:three"},
  };
  for (const auto &[args, text] : cases) {
    reset();
    apply(args);
    ASSERT_NE(lnames, nullptr);
    EXPECT_STREQ(lnames, text.c_str());
  }
}

TEST_F(DriverOptions, CtypeSwitchesCombineByOrder) {
  struct ctype_case {
    std::vector<std::string> args;
    const char *name;
    int32_t width;
  };
  const std::vector<ctype_case> cases = {
      {{"-c"}, "__ctype", 1},         {{"-cTab"}, "Tab", 1},
      {{"-cOne", "-cTwo"}, "Two", 1}, {{"-w"}, "__ctype", 2},
      {{"-wWide"}, "Wide", 2},        {{"-cTab", "-wWide"}, "Tab", 2},
      {{"-wWide", "-cTab"}, "Tab", 2}, {{"-wOne", "-wTwo"}, "One", 2},
  };
  for (const ctype_case &c : cases) {
    reset();
    apply(c.args);
    ASSERT_NE(ctype_name, nullptr);
    EXPECT_STREQ(ctype_name, c.name) << c.args[0];
    EXPECT_EQ(ctype_width, c.width) << c.args[0];
  }
}

TEST_F(DriverOptions, LaterTextSwitchReplacesEarlier) {
  apply({"-ma.obj", "-mb.obj", "-nfirst", "-nsecond"});
  EXPECT_STREQ(wanted_module, "b.obj");
  EXPECT_STREQ(start_func, "second");
}

TEST_F(DriverOptions, QuotedSwitchEndsAtItsLastQuote) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\"-nmy func\" word", "-nmy func"},
      {"\"-na\"b\"c", "-na\"b"},
      {"\"-v\"", "-v"},
      {"\"-nopen", "-nopen"},
  };
  for (const auto &[arg, text] : cases) EXPECT_STREQ(expand_arg(arg.c_str()), text.c_str()) << arg;
  // At most 1023 characters are taken after the opening quote.
  std::string longer = "\"-n" + std::string(2000, 'x') + "\"";
  EXPECT_EQ(std::string(expand_arg(longer.c_str())), "-n" + std::string(1021, 'x'));
}

TEST_F(DriverOptions, DashArgumentIsItsOwnSwitchText) {
  const char *arg = "-p16";
  EXPECT_EQ(expand_arg(arg), arg);
}

TEST_F(DriverOptions, IllFormedArgumentsAreFatal) {
  for (const char *arg : {"", "abc", "\"x-v\"", "\""})
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1),
                fatal_re(std::string("ill-formed switch '") + arg + "'"))
        << arg;
}

TEST_F(DriverOptions, UnknownLetterIsFatal) {
  for (const char *arg : {"-x", "-A", "-z9", "\"-q\""}) {
    char letter = arg[0] == '"' ? arg[2] : arg[1];
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1),
                fatal_re(std::string("bad switch -") + letter + "\n"))
        << arg;
  }
  // A switch without a letter, also from a response file or a quoted text.
  for (const char *arg : {"-", "\"-\""})
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1), fatal_re("bad switch -\n")) << arg;
}

TEST_F(DriverOptions, BadCoffMagicIsFatal) {
  for (const char *arg : {"-g", "-gx", "-g "})
    EXPECT_EXIT(parse_switch(arg), ::testing::ExitedWithCode(1), fatal_re("bad coff magic\n")) << arg;
}

}  // namespace
