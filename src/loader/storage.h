// Storage for what the module run holds until the module is released: its
// section records, section bytes and masks, tables and names. Taken from
// large blocks by moving a pointer and given back all at once, so that a
// library of thousands of small members costs no allocation per section, per
// name or per record. The blocks are kept for the next module: the storage
// grows to the largest module's needs, not with the input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <sanitizer/asan_interface.h>

// The free part of the block being taken from, for module_alloc's inline
// path; the rest is in storage.cpp.
extern char *storage_next;
extern char *storage_end;
constexpr size_t storage_alignment = alignof(std::max_align_t);
constexpr size_t storage_block_size = size_t(256) << 10;
// Larger requests get blocks of their own, freed at the release.
constexpr size_t storage_own_from = storage_block_size / 4;
void *module_alloc_slow(size_t size);

// size bytes aligned for any type; none when memory ran out.
inline void *module_alloc(size_t size) {
  size_t need = (size + storage_alignment - 1) & ~(storage_alignment - 1);
  // A size of 0, or one that wraps when rounded, takes the slow path too.
  if (size - 1 < storage_own_from - storage_alignment &&
      need <= size_t(storage_end - storage_next)) {
    char *p = storage_next;
    storage_next += need;
    ASAN_UNPOISON_MEMORY_REGION(p, size);
    return p;
  }
  return module_alloc_slow(size);
}
// As qalloc: none for a size of 0 or less, or when memory ran out.
void *module_qalloc(int32_t size);
// A NUL-terminated copy of the len bytes at text; none when memory ran out.
char *module_strdup(const char *text, size_t len);
// Gives back everything taken since the last release.
void release_module_storage();

// For the containers of a module's records: a release gives their storage
// back, so they are only ever emptied, never freed one by one.
template <class T>
struct module_allocator {
  using value_type = T;
  module_allocator() = default;
  template <class U>
  module_allocator(const module_allocator<U> &) {}
  T *allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    void *p = module_alloc(n * sizeof(T));
    if (p == nullptr)
      throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *, size_t) {}
  template <class U>
  bool operator==(const module_allocator<U> &) const { return true; }
};
