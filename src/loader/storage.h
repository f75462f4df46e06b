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

// size bytes aligned for any type; none when memory ran out.
void *module_alloc(size_t size);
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
