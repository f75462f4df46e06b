// Integers decoded from and encoded into byte arrays with an explicit byte
// order. Object records are only 2-byte aligned inside archives, so nothing is
// ever read by casting a pointer into a buffer.
#pragma once
#include <cstdint>

inline uint16_t get16le(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t get16be(const uint8_t *p) { return uint16_t(p[1] | p[0] << 8); }
inline uint32_t get32le(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t get32be(const uint8_t *p) {
  return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline uint64_t get64le(const uint8_t *p) { return get32le(p) | uint64_t(get32le(p + 4)) << 32; }
inline uint64_t get64be(const uint8_t *p) { return get32be(p + 4) | uint64_t(get32be(p)) << 32; }
inline uint16_t get16(const uint8_t *p, bool big) { return big ? get16be(p) : get16le(p); }
inline uint32_t get32(const uint8_t *p, bool big) { return big ? get32be(p) : get32le(p); }
inline uint64_t get64(const uint8_t *p, bool big) { return big ? get64be(p) : get64le(p); }

inline void put16le(uint8_t *p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32le(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

// Reverse the bytes of a 16- or 32-bit field in place.
inline void swap16_at(uint8_t *p) { uint8_t t = p[0]; p[0] = p[1]; p[1] = t; }
inline void swap32_at(uint8_t *p) {
  uint8_t t = p[0]; p[0] = p[3]; p[3] = t;
  t = p[1]; p[1] = p[2]; p[2] = t;
}
