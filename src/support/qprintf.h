// Formatted output and input of the support library (unit "snprintf").
// Formats are the standard ones plus "%a", a 32-bit address printed as
// upper-case hexadecimal; the argument for "%a" is a 32-bit unsigned value.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

int32_t qvsnprintf(char *buf, size_t size, const char *format, va_list va);
int32_t _qsnprintf(char *buf, size_t size, const char *format, ...);
int32_t _append_snprintf(char *buf, const char *end, const char *format, ...);
int32_t qvfprintf(FILE *fp, const char *format, va_list va);
int32_t qvprintf(const char *format, va_list va);
int32_t qveprintf(const char *format, va_list va);
int32_t qvsscanf(const char *input, const char *format, va_list va);
int32_t _qsscanf(const char *input, const char *format, ...);
int32_t qvfscanf(FILE *fp, const char *format, va_list va);

}
