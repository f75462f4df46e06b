// The module's storage: aligned blocks taken in turn, given back at once and
// taken again by the next module, requests too large to share a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "loader/storage.h"
#include "support/errors.h"

namespace {

bool aligned(const void *p) { return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0; }

TEST(LoaderStorage, BlocksAreAlignedDistinctAndTakenAgainAfterTheRelease) {
  release_module_storage();
  std::vector<char *> first;
  for (size_t size : {1, 7, 16, 33, 1000, 70000, 0}) {
    auto *p = static_cast<char *>(module_alloc(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(aligned(p)) << size;
    memset(p, 0x5A, size);
    for (char *q : first)
      EXPECT_NE(p, q);
    first.push_back(p);
  }
  release_module_storage();
  // The blocks stay: the next module starts where the last one did.
  EXPECT_EQ(module_alloc(1), first[0]);
  release_module_storage();
}

TEST(LoaderStorage, ManyBlocksOfRequests) {
  release_module_storage();
  std::vector<uint32_t *> taken;
  for (uint32_t i = 0; i < 100000; i++) {
    auto *p = static_cast<uint32_t *>(module_alloc(24));
    ASSERT_NE(p, nullptr);
    *p = i;
    taken.push_back(p);
  }
  for (uint32_t i = 0; i < taken.size(); i++)
    ASSERT_EQ(*taken[i], i);
  release_module_storage();
}

TEST(LoaderStorage, QallocRulesAndCopies) {
  qerrno = 0;
  EXPECT_EQ(module_qalloc(0), nullptr);
  EXPECT_EQ(module_qalloc(-5), nullptr);
  EXPECT_EQ(qerrno, 0);
  EXPECT_NE(module_qalloc(5), nullptr);
  char *copy = module_strdup("abcdef", 3);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  std::vector<int32_t, module_allocator<int32_t>> v;
  for (int32_t i = 0; i < 50000; i++)
    v.push_back(i);
  EXPECT_EQ(v[49999], 49999);
  release_module_storage();
}

}  // namespace
