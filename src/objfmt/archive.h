// The archive walker: signature, member headers, long names, -m name match.
#pragma once
#include <cstdint>

struct linput_t;

// Walk results; a callback's own non-zero value also ends the walk.
// ar_bad_name: a BSD name longer than its member.
enum : int32_t {
  ar_end = 0, ar_short = 2, ar_bad_header = 3, ar_nomem = 4, ar_stopped = 5, ar_bad_name = 6
};

// A resolved member name holds at most ar_name_cap - 1 characters.
constexpr uint32_t ar_name_cap = 1024;

// The signature line in front of the first member header.
constexpr uint32_t ar_sig_size = 8;

typedef int32_t (*ar_member_fn)(void *user, uint32_t data_offset, const uint8_t *header,
                                uint32_t size, const char *name);

// Any archive signature, the thin one included.
bool is_archive(linput_t *li, uint32_t offset);
bool is_thin_archive(linput_t *li, uint32_t offset);
// A thin archive's members are not stored: the callback gets the end of the
// member's header and the size that the header gives to the file it names.
int32_t enum_ar_members(linput_t *li, bool thin, ar_member_fn fn, void *user);
char *trim_ar_name(const char *src, char *dst, uint32_t capacity);
// table_len bounds the long-name table; a reference never reads outside it.
char *get_ar_name(const char *table, uint32_t table_len, char *dst, const char *name,
                  uint32_t capacity);
bool match_module_name(const char *member, const char *pattern);
