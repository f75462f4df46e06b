// Replacing a file by a new one beside it: the end of a chain of links, the
// new file's name, a copy that keeps holes and data in their places, and a
// rename that does not replace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/tool_runner.h"
#include "support/replacing.h"

namespace {

TEST(SupportReplacing, FollowsAChainOfLinksEachFromItsOwnDirectory) {
  temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/b", dir.file("a").c_str()), 0);
  ASSERT_EQ(symlink("../c", dir.file("sub/b").c_str()), 0);
  std::string end;
  ASSERT_EQ(sys_follow_links(dir.file("a").c_str(), &end), 0);
  EXPECT_EQ(end, dir.file("sub/../c"));  // dangling: the name the chain ends in
  ASSERT_EQ(symlink(dir.file("d").c_str(), dir.file("c").c_str()), 0);
  ASSERT_EQ(sys_follow_links(dir.file("a").c_str(), &end), 0);
  EXPECT_EQ(end, dir.file("d"));  // an absolute link starts again from the root
  ASSERT_EQ(sys_follow_links(dir.file("plain").c_str(), &end), 0);
  EXPECT_EQ(end, dir.file("plain"));
}

TEST(SupportReplacing, ALoopOfLinksEndsWithELOOP) {
  temp_dir dir;
  ASSERT_EQ(symlink("y", dir.file("x").c_str()), 0);
  ASSERT_EQ(symlink("x", dir.file("y").c_str()), 0);
  std::string end;
  errno = 0;
  EXPECT_EQ(sys_follow_links(dir.file("x").c_str(), &end), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST(SupportReplacing, TheNewFileIsHiddenBesideTheNameAndFitsTheSystemsLimit) {
  temp_dir dir;
  char name[4096];
  for (size_t base : {size_t(5), size_t(255)}) {
    std::string path = dir.file(std::string(base, 'n'));
    int fd = sys_create_beside(path.c_str(), ".tag-", name, sizeof name, 0600);
    ASSERT_GE(fd, 0) << base;
    close(fd);
    std::string made = name;
    ASSERT_EQ(made.rfind(dir.path + "/.n", 0), 0u) << made;
    std::string own = made.substr(dir.path.size() + 1);
    EXPECT_LE(own.size(), 255u);
    EXPECT_EQ(own.substr(own.size() - 11, 5), ".tag-") << own;
    if (base == 5) {
      EXPECT_EQ(own.size(), 1 + 5 + 5 + 6u) << own;
    }
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// Data at the start, in the middle and at the end, with holes between: each
// piece lands where it was, and the holes read as zeros.
TEST(SupportReplacing, ACopyKeepsDataInPlaceAndHolesEmpty) {
  temp_dir dir;
  const off_t size = off_t(64) << 20;
  const std::pair<off_t, std::string> pieces[] = {
      {0, "start"}, {off_t(20) << 20, "middle"}, {size - 3, "end"}};
  int from = open(dir.file("from").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(from, 0);
  ASSERT_EQ(ftruncate(from, size), 0);
  for (const auto &[at, text] : pieces)
    ASSERT_EQ(pwrite(from, text.data(), text.size(), at), ssize_t(text.size()));
  int to = open(dir.file("to").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(to, 0);
  // All of it, and all but the last byte.
  for (off_t length : {size, size - 1}) {
    ASSERT_EQ(ftruncate(to, 0), 0);
    ASSERT_EQ(sys_copy_data(from, to, length), 0) << length;
    struct stat st;
    ASSERT_EQ(fstat(to, &st), 0);
    EXPECT_EQ(st.st_size, length);
    EXPECT_LT(st.st_blocks * 512, off_t(4) << 20) << "the holes were filled";
    for (const auto &[at, text] : pieces) {
      std::string got(text.size(), '\0');
      ssize_t n = pread(to, got.data(), got.size(), at);
      EXPECT_EQ(got.substr(0, size_t(std::max<ssize_t>(n, 0))),
                text.substr(0, size_t(std::min<off_t>(off_t(text.size()), length - at))));
    }
    char zeros[16];
    ASSERT_EQ(pread(to, zeros, sizeof zeros, off_t(10) << 20), ssize_t(sizeof zeros));
    EXPECT_EQ(std::string(zeros, sizeof zeros), std::string(sizeof zeros, '\0'));
  }
  close(from);
  close(to);
}

TEST(SupportReplacing, ARenameThatMustNotReplaceFindsTheFileThere) {
  temp_dir dir;
  dir.write("new", "NEW");
  dir.write("old", "OLD");
  errno = 0;
  EXPECT_EQ(sys_rename(dir.file("new").c_str(), dir.file("old").c_str(), true), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(dir.read("old"), "OLD");
  EXPECT_EQ(sys_rename(dir.file("new").c_str(), dir.file("old").c_str(), false), 0);
  EXPECT_EQ(dir.read("old"), "NEW");
  EXPECT_FALSE(dir.exists("new"));
}

}  // namespace
