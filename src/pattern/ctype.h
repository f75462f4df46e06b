// The character-class table record.
#pragma once
#include <cstdint>

struct segdata_t;

int32_t write_ctype_record(segdata_t *rec);
