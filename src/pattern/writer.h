// The pattern line writer.
#pragma once
#include <cstdint>

struct segdata_t;

void write_patterns();
int32_t write_pattern_line(segdata_t *rec);
bool enough_defined(const segdata_t *rec, uint32_t start);
bool is_stub(const uint8_t *bytes, uint32_t size);
uint16_t crc16(const uint8_t *bytes, uint32_t count);
