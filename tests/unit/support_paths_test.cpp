// Paths and file names: taking paths apart, putting them together, and the
// temporary and sanitized names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/tool_runner.h"
#include "support/profname.h"
#include "support/streams.h"
#include "support_fixture.h"

namespace {

// Runs with TMPDIR naming a fresh directory, and puts the old value back.
struct tmpdir_guard {
  temp_dir dir;
  tmpdir_env env{dir.path.c_str()};
};

TEST(SupportPaths, BaseNameAndExtension) {
  struct path_case {
    const char *path;
    const char *base;
    const char *ext;  // none: no extension
  };
  const std::vector<path_case> cases = {
      {"a/b\\c", "b\\c", nullptr},
      {"c:file", "file", nullptr},
      {"file", "file", nullptr},
      {"dir\\file.obj", "file.obj", "obj"},
      {"c:\\dir.d\\file", "file", nullptr},
      {"x.tar.gz", "x.tar.gz", "gz"},
      {".profile", ".profile", "profile"},
      {"name.", "name.", ""},
      {"dir/", "", nullptr},
      {"", "", nullptr},
  };
  for (const path_case &c : cases) {
    const char *base = qbasename(c.path);
    ASSERT_NE(base, nullptr) << c.path;
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_GE(base, c.path) << c.path;  // inside the path itself
    const char *ext = get_file_ext(c.path);
    if (c.ext == nullptr)
      EXPECT_EQ(ext, nullptr) << c.path;
    else
      EXPECT_STREQ(ext, c.ext) << c.path;
  }
  EXPECT_EQ(qbasename(nullptr), nullptr);
  EXPECT_EQ(get_file_ext(nullptr), nullptr);
}

TEST(SupportPaths, SetExtension) {
  struct ext_case {
    const char *path;
    const char *ext;
    size_t size;
    const char *result;
  };
  const std::vector<ext_case> cases = {
      {"libc", "lib", 64, "libc.lib"},
      {"a.b.c", "x", 64, "a.b.x"},
      {"dir.d\\file", "pat", 64, "dir.d\\file.pat"},
      {"dir.d/file", "pat", 64, "dir.d/file.pat"},
      {".profile", "txt", 64, ".profile.txt"},
      {"file.", "x", 64, "file.x"},
      {"file.c", "", 64, "file."},
      {"libc", ".pat", 64, "libc.pat"},
      {"libc.lib", "pat", 64, "libc.pat"},
      {"abcdef", "pat", 8, "abcdef."},
      {"abcdef", "pat", 6, "abcde"},
      {"abcdef", "pat", 9, "abcdef.p"},
      {"ab.cdef", "pat", 5, "ab.p"},  // the cut copy "ab.c" has its extension replaced
  };
  for (const ext_case &c : cases) {
    char buf[80];  // room after the size given, to see nothing is written there
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(set_file_ext(buf, c.size, c.path, c.ext), buf);
    EXPECT_STREQ(buf, c.result) << c.path << " " << c.ext << " " << c.size;
    EXPECT_EQ(buf[c.size], 'x') << c.path << ": written past the buffer";

    // The path may be the buffer itself.
    char same[64];
    strcpy(same, c.path);
    if (strlen(c.path) < c.size) {
      set_file_ext(same, c.size, same, c.ext);
      EXPECT_STREQ(same, c.result) << c.path << " in place";
    }
  }
  EXPECT_EQ(set_file_ext(nullptr, 8, "a", "b"), nullptr);
  char untouched[2] = "x";
  EXPECT_EQ(set_file_ext(untouched, 0, "abc", "lib"), untouched);
  EXPECT_STREQ(untouched, "x");
}

std::string makepath(size_t size, std::vector<const char *> parts) {
  char buf[80];
  memset(buf, 'x', sizeof buf);
  parts.resize(6, nullptr);
  _qmakepath(buf, size, parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], nullptr);
  EXPECT_EQ(buf[size], 'x') << "written past the buffer";
  return buf;
}

TEST(SupportPaths, JoinComponentsWithSingleBackslashes) {
  EXPECT_EQ(makepath(64, {"c:\\temp\\", "\\name"}), "c:\\temp\\name");
  EXPECT_EQ(makepath(64, {"a", "b", "c"}), "a\\b\\c");
  EXPECT_EQ(makepath(64, {"a\\\\", "\\\\b\\", "c"}), "a\\b\\c");
  EXPECT_EQ(makepath(64, {"a"}), "a");
  EXPECT_EQ(makepath(64, {"a/", "b"}), "a/\\b");  // only '\\' is a separator here
  EXPECT_EQ(makepath(64, {"", "b"}), "\\b");
  // A root keeps its separator, and joining after it adds no second one.
  EXPECT_EQ(makepath(64, {"c:\\"}), "c:\\");
  EXPECT_EQ(makepath(64, {"c:\\", "name"}), "c:\\name");
  EXPECT_EQ(makepath(64, {"\\", "\\name"}), "\\name");
  EXPECT_EQ(makepath(64, {"\\"}), "\\");
  // Cut at the end of the buffer, always terminated.
  EXPECT_EQ(makepath(5, {"abcdef"}), "abcd");
  EXPECT_EQ(makepath(5, {"ab", "cdef"}), "ab\\c");
  EXPECT_EQ(makepath(3, {"ab", "cd"}), "ab");
}

TEST(SupportPaths, JoinInPlaceAndRefusals) {
  char buf[64] = "dir\\";
  EXPECT_EQ(_qmakepath(buf, sizeof buf, buf, "file.obj", nullptr), buf);
  EXPECT_STREQ(buf, "dir\\file.obj");
  EXPECT_EQ(_qmakepath(nullptr, 8, "a", nullptr), nullptr);
  char untouched[2] = "x";
  _qmakepath(untouched, 0, "abc", nullptr);
  EXPECT_STREQ(untouched, "x");
}

TEST(SupportPaths, DirectoryPart) {
  struct dir_case {
    const char *path;
    bool result;
    const char *dir;
  };
  const std::vector<dir_case> cases = {
      {"c:\\x", true, "c:\\"}, {"a\\b\\c", true, "a\\b"}, {"\\x", true, ""},
      {"name", false, "."},    {"c:name", true, "c:"},    {"a/b\\c", true, "a"},
      {"/usr/lib/x.a", true, "/usr/lib"},
  };
  for (const dir_case &c : cases) {
    char buf[64];
    EXPECT_EQ(qdirname(buf, sizeof buf, c.path), c.result) << c.path;
    EXPECT_STREQ(buf, c.dir) << c.path;
    EXPECT_EQ(qdirname(nullptr, 0, c.path), c.result) << c.path;
    char same[64];
    strcpy(same, c.path);
    qdirname(same, sizeof same, same);
    EXPECT_STREQ(same, c.dir) << c.path << " in place";
  }
  char buf[8] = "zzzzzzz";
  EXPECT_TRUE(qdirname(buf, 4, "abcdef\\x"));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(qdirname(buf, 1, "a\\b"));
  EXPECT_FALSE(qdirname(buf, sizeof buf, nullptr));
}

TEST(SupportPaths, SplitPathInPlace) {
  struct split_case {
    const char *path;
    const char *dir;
    const char *file;
  };
  const std::vector<split_case> cases = {
      {"c:\\dir\\file", "c:\\dir", "file"},
      {"\\file", "\\", "file"},
      {"c:\\file", "c:\\", "file"},
      {"c:file", "c:", "file"},
      {"file", ".", "file"},
      {"a/b/c", "a/b", "c"},
      {"/c", "/", "c"},
  };
  for (const split_case &c : cases) {
    char buf[64] = {};  // one spare byte for the moved text
    strcpy(buf, c.path);
    char *dir = nullptr, *file = nullptr;
    char *given = qsplitpath(buf, &dir, &file);
    EXPECT_EQ(given, file) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(file, c.file) << c.path;
  }
  char buf[16] = "a\\b";
  EXPECT_STREQ(qsplitpath(buf, nullptr, nullptr), "b");
}

TEST(SupportPaths, MakeFileFromBaseAndExtension) {
  struct file_case {
    const char *base;
    const char *ext;
    size_t size;
    const char *result;
  };
  const std::vector<file_case> cases = {
      {"name", "ext", 64, "name.ext"}, {"name", ".ext", 64, "name.ext"},
      {"name.", "ext", 64, "name.ext"}, {"a.b", "c", 64, "a.b.c"},
      {"", "x", 64, ".x"},             {"name", nullptr, 64, "name"},
      {"name", "ext", 7, "name.e"},    {"name", "", 64, "name."},
  };
  for (const file_case &c : cases) {
    char buf[80];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(qmakefile(buf, c.size, c.base, c.ext), buf);
    EXPECT_STREQ(buf, c.result) << c.base;
    EXPECT_EQ(buf[c.size], 'x') << c.base;
  }
  char buf[16] = "base";
  EXPECT_STREQ(qmakefile(buf, sizeof buf, buf, "lib"), "base.lib");
  EXPECT_EQ(qmakefile(nullptr, 8, "a", "b"), nullptr);
}

TEST(SupportPaths, SplitFileAtTheLastDot) {
  char buf[16] = "a.b\\c";
  char *name = nullptr, *ext = nullptr;
  EXPECT_EQ(qsplitfile(buf, &name, &ext), buf);
  EXPECT_STREQ(name, "a");
  EXPECT_STREQ(ext, "b\\c");
  char plain[16] = "noext";
  EXPECT_EQ(qsplitfile(plain, &name, &ext), plain);
  EXPECT_STREQ(name, "noext");
  EXPECT_EQ(ext, nullptr);
}

TEST(SupportPaths, AbsolutePaths) {
  EXPECT_TRUE(qisabspath("/usr"));
  EXPECT_TRUE(qisabspath("\\dir"));
  EXPECT_TRUE(qisabspath("c:\\dir"));
  EXPECT_TRUE(qisabspath("Z:/dir"));
  EXPECT_FALSE(qisabspath("c:dir"));
  EXPECT_FALSE(qisabspath("dir/x"));
  EXPECT_FALSE(qisabspath("1:\\x"));
  EXPECT_FALSE(qisabspath(""));
}

std::string counter_digits(const std::string &name) { return name.substr(name.size() - 9, 5); }

TEST(SupportPaths, TemporaryNamesAvoidExistingFiles) {
  tmpdir_guard tmp;
  char first[260];
  ASSERT_EQ(qtmpnam(first, sizeof first), first);
  std::string name = first;
  std::string prefix = tmp.dir.path + "/zun";
  ASSERT_EQ(name.substr(0, prefix.size()), prefix);
  ASSERT_EQ(name.size(), prefix.size() + 9);
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  std::string digits = counter_digits(name);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;

  // Not advanced while no file is made.
  char second[260];
  qtmpnam(second, sizeof second);
  EXPECT_EQ(name, second);

  // Taken: the next number (as its first five digits, should it reach six).
  tmp.dir.write(name.substr(tmp.dir.path.size() + 1), "");
  char next[6];
  snprintf(next, sizeof next, "%05u", (unsigned)std::stoul(digits) + 1);
  qtmpnam(second, sizeof second);
  EXPECT_EQ(counter_digits(second), next);
  EXPECT_FALSE(qfileexist(second));

  // No buffer: the library's own.
  const char *own = qtmpnam(nullptr, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_STREQ(own, second);
}

TEST(SupportPaths, TemporaryNameThatDoesNotFitIsNoName) {
  tmpdir_guard tmp;
  char buf[64];
  size_t whole = tmp.dir.path.size() + 1 + strlen("zun12345.tmp") + 1;
  ASSERT_LT(whole, sizeof buf);
  memset(buf, 'x', sizeof buf);
  qtmpnam(buf, whole - 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(buf[whole - 1], 'x');
  qtmpnam(buf, whole);
  EXPECT_EQ(strlen(buf), whole - 1);
}

TEST(SupportPaths, FullPath) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  char buf[4096];
  EXPECT_STREQ(qmake_full_path(buf, sizeof buf, "a/./b/../c.lib"), (here + "/a/c.lib").c_str());
  EXPECT_STREQ(qmake_full_path(buf, sizeof buf, "/x/../y//z/"), "/y/z/");
  // Too long for the buffer: the path as given, cut to the buffer.
  char small[6];
  EXPECT_STREQ(qmake_full_path(small, sizeof small, "x.lib"), "x.lib");
  EXPECT_STREQ(qmake_full_path(small, sizeof small, "/tmp/../abcdefgh"), "/tmp/");
}

TEST(SupportPaths, SanitizedFileNames) {
  struct sanitize_case {
    const char *name;
    const char *result;
  };
  const std::vector<sanitize_case> cases = {
      {"dir/what?.txt", "what_.txt"},
      {"dir/\t", "dir"},
      {"a\\b*c", "b_c"},
      {"x/y/", "y"},
      {"tab\there", "tab_here"},
      {"\xe4\xf6.txt", "\xe4\xf6.txt"},
      {"/dir\\file", "dir\\file"},  // the last '/' wins
  };
  for (const sanitize_case &c : cases) {
    char buf[64];
    strcpy(buf, c.name);
    EXPECT_TRUE(sanitize_file_name(buf, sizeof buf)) << c.name;
    EXPECT_STREQ(buf, c.result) << c.name;
  }
  char empty[64] = "";
  EXPECT_FALSE(sanitize_file_name(empty, 0));
  EXPECT_STREQ(empty, "");
}

TEST(SupportPaths, EmptyNameBecomesATemporaryOne) {
  tmpdir_guard tmp;
  char buf[260] = "/\t";
  EXPECT_TRUE(sanitize_file_name(buf, sizeof buf));
  std::string prefix = tmp.dir.path + "/zun";
  EXPECT_EQ(std::string(buf).substr(0, prefix.size()), prefix);
}

}  // namespace
