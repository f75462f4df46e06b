// The module's storage: blocks of block_size bytes taken in turn, and blocks
// of their own for requests too large to share one.
#include "loader/storage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sanitizer/asan_interface.h>
#include <vector>

#include "support/errors.h"

namespace {

constexpr size_t block_size = size_t(256) << 10;
constexpr size_t own_block_from = block_size / 4;
constexpr size_t alignment = alignof(std::max_align_t);

std::vector<char *> blocks;    // kept across modules
size_t current;                // the block being taken from
size_t used;                   // bytes taken from it
std::vector<void *> own;       // freed at the release

size_t rounded(size_t size) { return (size + alignment - 1) & ~(alignment - 1); }

void *take_own(size_t size) {
  try {
    own.reserve(own.size() + 1);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  void *p = malloc(size);
  if (p != nullptr)
    own.push_back(p);
  return p;
}

// Moves on to the next block, made when it is not there yet.
bool next_block() {
  size_t next = blocks.empty() ? 0 : current + 1;
  if (next == blocks.size()) {
    try {
      blocks.reserve(blocks.size() + 1);
    } catch (const std::bad_alloc &) {
      return false;
    }
    char *b = static_cast<char *>(aligned_alloc(alignment, block_size));
    if (b == nullptr)
      return false;
    ASAN_POISON_MEMORY_REGION(b, block_size);
    blocks.push_back(b);
  }
  current = next;
  used = 0;
  return true;
}

}  // namespace

void *module_alloc(size_t size) {
  size_t need = rounded(size != 0 ? size : 1);
  if (need < size || need >= own_block_from)
    return take_own(size);
  if ((blocks.empty() || used + need > block_size) && !next_block())
    return nullptr;
  char *p = blocks[current] + used;
  used += need;
  ASAN_UNPOISON_MEMORY_REGION(p, size);
  return p;
}

void *module_qalloc(int32_t size) {
  if (size <= 0)
    return nullptr;
  void *p = module_alloc(size_t(size));
  if (p == nullptr) {
    errno = ENOMEM;
    qerrno = 1;
  }
  return p;
}

char *module_strdup(const char *text, size_t len) {
  char *copy = static_cast<char *>(module_alloc(len + 1));
  if (copy != nullptr) {
    memcpy(copy, text, len);
    copy[len] = '\0';
  }
  return copy;
}

void release_module_storage() {
  for (void *p : own)
    free(p);
  own.clear();
  for (size_t k = 0; k < blocks.size() && k <= current; k++)
    ASAN_POISON_MEMORY_REGION(blocks[k], block_size);
  current = 0;
  used = 0;
}
