// The module's storage: blocks of storage_block_size bytes taken in turn,
// and blocks of their own for requests too large to share one.
#include "loader/storage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/errors.h"

char *storage_next;
char *storage_end;

namespace {

std::vector<char *> blocks;    // kept across modules
size_t current;                // the block being taken from, when there is one
std::vector<void *> own;       // freed at the release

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
  size_t next = storage_next == nullptr ? 0 : current + 1;
  if (next == blocks.size()) {
    try {
      blocks.reserve(blocks.size() + 1);
    } catch (const std::bad_alloc &) {
      return false;
    }
    char *b = static_cast<char *>(aligned_alloc(storage_alignment, storage_block_size));
    if (b == nullptr)
      return false;
    ASAN_POISON_MEMORY_REGION(b, storage_block_size);
    blocks.push_back(b);
  }
  current = next;
  storage_next = blocks[current];
  storage_end = storage_next + storage_block_size;
  return true;
}

}  // namespace

void *module_alloc_slow(size_t size) {
  size_t need = (size + storage_alignment - 1) & ~(storage_alignment - 1);
  if (size == 0)
    need = storage_alignment;
  if (need < size || need >= storage_own_from)
    return take_own(size);
  if (need > size_t(storage_end - storage_next) && !next_block())
    return nullptr;
  return module_alloc(need);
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
  if (storage_next == nullptr)
    return;
  for (size_t k = 0; k <= current; k++)
    ASAN_POISON_MEMORY_REGION(blocks[k], storage_block_size);
  current = 0;
  storage_next = blocks[0];
  storage_end = storage_next + storage_block_size;
}
