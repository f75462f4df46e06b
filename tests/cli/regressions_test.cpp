// Replays the inputs that the fuzzer once found faults with. Each must end in
// an orderly way: a pattern file and status 0, or status 1 with no pattern
// file left behind, and never a crash or a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/tool_runner.h"

namespace {

std::vector<std::string> regression_inputs() {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(std::string(TARSEL_SOURCE_DIR) + "/fuzz/regressions"))
    if (e.is_regular_file()) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FuzzRegressions, EveryInputEndsInAnOrderlyWay) {
  auto inputs = regression_inputs();
  ASSERT_FALSE(inputs.empty());
  for (const auto &path : inputs) {
    for (const char *sw : {"-v", "-s"}) {
      SCOPED_TRACE(path + " " + sw);
      temp_dir dir;
      dir.write("input.obj", read_file(path));
      tool_result r = run_tool(dir, {sw, "input.obj"});
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
      if (r.status == 0)
        EXPECT_TRUE(ends_with(dir.read("input.pat"), "---\r\n"));
      else
        EXPECT_FALSE(dir.exists("input.pat"));
    }
  }
}

}  // namespace
