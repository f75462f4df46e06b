// Memory blocks from the standard heap and bounded string operations.
#include "support/promem.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "support/errors.h"

// Every refused allocation leaves the same record; the caller reports it.
static void *refused() {
  errno = ENOMEM;
  qerrno = 1;
  return nullptr;
}

void *qalloc(int32_t size) {
  if (size <= 0)
    return nullptr;
  void *block = malloc((size_t)size);
  return block != nullptr ? block : refused();
}

void qfree(void *block) { free(block); }

void *qrealloc(void *block, int32_t size) {
  if (size <= 0) {
    qfree(block);
    return nullptr;
  }
  void *grown = realloc(block, (size_t)size);
  return grown != nullptr ? grown : refused();
}

void *qcalloc(int32_t count, int32_t size) {
  // The product is taken in 64 bits: a 32-bit product that wrapped would give
  // a block smaller than the caller is about to fill.
  int64_t bytes = (int64_t)count * size;
  if (bytes <= 0)
    return nullptr;
  if (bytes > INT32_MAX)
    return refused();
  void *block = calloc((size_t)bytes, 1);
  return block != nullptr ? block : refused();
}

char *qstrdup(const char *text) {
  if (text == nullptr)
    return nullptr;
  size_t len = strlen(text);
  if (len >= INT32_MAX)
    return (char *)refused();
  char *copy = (char *)qalloc((int32_t)(len + 1));
  if (copy == nullptr)
    return nullptr;
  return qstrncpy(copy, text, (uint32_t)(len + 1));
}

void *qalloc_or_throw(int32_t size) {
  void *block = qalloc(size);
  if (block == nullptr)
    throw std::bad_alloc();
  return block;
}

void *qrealloc_or_throw(void *block, int32_t size) {
  void *grown = qrealloc(block, size);
  if (grown == nullptr)
    throw std::bad_alloc();
  return grown;
}

// Names are copied thousands of times per module: one length scan and one
// block move instead of a test per byte. A move rather than a copy, so that a
// destination at or before the source stays allowed.
char *qstpncpy(char *dst, const char *src, uint32_t size) {
  if (size == 0)
    return dst;
  size_t len = strnlen(src, size);
  if (len < size) {
    memmove(dst, src, len + 1);
    return dst + len;
  }
  memmove(dst, src, size - 1);
  dst[size - 1] = '\0';
  return dst + size - 1;
}

char *qstrncpy(char *dst, const char *src, uint32_t size) {
  qstpncpy(dst, src, size);
  return dst;
}

char *qstrncat(char *dst, const char *src, uint32_t size) {
  size_t end = strnlen(dst, size);
  if (end < size)
    qstrncpy(dst + end, src, size - (uint32_t)end);
  return dst;
}

char *stristr(const char *text, const char *pattern) {
  int first = toupper((unsigned char)pattern[0]);
  const char *rest = pattern[0] != '\0' ? pattern + 1 : pattern;
  size_t rest_len = strlen(rest);
  for (const char *p = text; *p != '\0'; p++) {
    if (toupper((unsigned char)*p) == first && strncasecmp(p + 1, rest, rest_len) == 0)
      return const_cast<char *>(p);
  }
  return nullptr;
}

void *memrev(void *buf, int32_t size) {
  uint8_t *lo = (uint8_t *)buf;
  for (int32_t i = 0, j = size - 1; i < j; i++, j--) {
    uint8_t t = lo[i];
    lo[i] = lo[j];
    lo[j] = t;
  }
  return buf;
}

char *strrpl(char *text, int from, int to) {
  if (text == nullptr || from == to)
    return text;
  for (char *p = text; *p != '\0'; p++) {
    if (*p == (char)from)
      *p = (char)to;
  }
  return text;
}

const char *strarray(const strarray_t *table, int32_t count, int32_t code) {
  if (table == nullptr || count <= 0)
    return "";
  for (int32_t i = 0; i < count; i++) {
    if (table[i].code == code)
      return table[i].text;
  }
  // A last entry with code 0 is the table's default.
  return table[count - 1].code == 0 ? table[count - 1].text : "";
}
