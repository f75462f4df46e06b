// Memory blocks and bounded strings of the support library.
#pragma once
#include <cstdint>
#include <cstddef>

extern "C" {

// Blocks come from the standard heap and go back through qfree. A refused
// allocation sets errno to ENOMEM and qerrno to 1; callers report it.
void *qalloc(int32_t size);
void qfree(void *block);
void *qrealloc(void *block, int32_t size);
void *qcalloc(int32_t count, int32_t size);
char *qstrdup(const char *text);
void *qalloc_or_throw(int32_t size);
void *qrealloc_or_throw(void *block, int32_t size);

// Bounded copies: never write past size bytes, always terminate when size > 0.
char *qstrncpy(char *dst, const char *src, uint32_t size);
char *qstpncpy(char *dst, const char *src, uint32_t size);
char *qstrncat(char *dst, const char *src, uint32_t size);

char *stristr(const char *text, const char *pattern);
void *memrev(void *buf, int32_t size);
char *strrpl(char *text, int from, int to);

struct strarray_t {
  int32_t code;
  const char *text;
};
const char *strarray(const strarray_t *table, int32_t count, int32_t code);

}
