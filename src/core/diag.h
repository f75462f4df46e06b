// Every message of the tool leaves through here: the fatal, warning and
// no-memory reports, formatted output wrappers and the console handler.
#pragma once
#include <cstdint>
#include <cstdio>

#define TARSEL_PRINTF(f, a) __attribute__((format(printf, f, a)))

[[noreturn]] void fatal(const char *format, ...) TARSEL_PRINTF(1, 2);
void warn(const char *format, ...) TARSEL_PRINTF(1, 2);
[[noreturn]] void nomem(const char *format, ...) TARSEL_PRINTF(1, 2);
void warn_hook(const char *format, ...) TARSEL_PRINTF(1, 2);
void err_printf(const char *format, ...) TARSEL_PRINTF(1, 2);
// Formatted text to a stream; a line feed in the text is stored as CR LF,
// since the pattern file is a text file of the target platform.
void out_printf(FILE *fp, const char *format, ...) TARSEL_PRINTF(2, 3);
// The same for text that is already formatted.
void out_write(FILE *fp, const char *text, size_t len);

extern "C" int32_t console_handler(int32_t event, ...);
