// The module run: each module or archive member loaded, written and released.
#pragma once
#include <cstdint>

// One object module from its header to its pattern lines.
void process_module(uint32_t start, const char *name);
// Every module member of the archive at offset, or only the one named with -m.
void process_archive(uint32_t offset);
// The archive walk's callback: the module run for a wanted member. user
// points to a bool that is true for a thin archive; none is a stored archive.
int32_t archive_member_cb(void *user, uint32_t data_offset, const uint8_t *header,
                          uint32_t size, const char *name);
