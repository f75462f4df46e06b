// The character-class table record.
#pragma once
#include <cstdint>

struct segdata_t;

bool holds_ctype(const segdata_t *rec);
int32_t write_ctype_record(segdata_t *rec);
