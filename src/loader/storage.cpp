// The module's storage: blocks of storage_block_size bytes taken in turn,
// and blocks of their own for requests too large to share one. Both are
// chained through a header at their start, from plain pointers: a leak check
// at the process's end still finds them after the static destructors.
#include "loader/storage.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/errors.h"

char *storage_next;
char *storage_end;

namespace {

struct block_t {
  block_t *next;
};
// The header's room keeps what follows it aligned for any type.
constexpr size_t header_size = storage_alignment;
static_assert(sizeof(block_t) <= header_size);

block_t *first_block;     // kept across modules
block_t *current_block;   // the block being taken from, when there is one
block_t *own_blocks;      // freed at the release

char *data_of(block_t *b) { return reinterpret_cast<char *>(b) + header_size; }

void *take_own(size_t size) {
  if (size > SIZE_MAX - header_size)
    return nullptr;
  auto *b = static_cast<block_t *>(malloc(header_size + size));
  if (b == nullptr)
    return nullptr;
  b->next = own_blocks;
  own_blocks = b;
  return data_of(b);
}

// Moves on to the next block, made when it is not there yet.
bool next_block() {
  block_t **link = current_block == nullptr ? &first_block : &current_block->next;
  if (*link == nullptr) {
    auto *b = static_cast<block_t *>(aligned_alloc(storage_alignment, storage_block_size));
    if (b == nullptr)
      return false;
    b->next = nullptr;
    ASAN_POISON_MEMORY_REGION(data_of(b), storage_block_size - header_size);
    *link = b;
  }
  current_block = *link;
  storage_next = data_of(current_block);
  storage_end = reinterpret_cast<char *>(current_block) + storage_block_size;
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
  while (own_blocks != nullptr) {
    block_t *next = own_blocks->next;
    free(own_blocks);
    own_blocks = next;
  }
  for (block_t *b = first_block; b != nullptr && current_block != nullptr; b = b->next) {
    ASAN_POISON_MEMORY_REGION(data_of(b), storage_block_size - header_size);
    if (b == current_block)
      break;
  }
  current_block = nullptr;
  storage_next = nullptr;
  storage_end = nullptr;
}
