// The format conversion for formats too long for the conversion's stack work
// area: the converted format is never held whole. It is made and used piece
// by piece, each piece text and at most one conversion, which is given the
// arguments it takes from the argument list. Positional arguments ("%1$d")
// are refused (EINVAL): a piece cannot know the types of the others.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// The conversion character of the next "%a" at or after p, or none. Flags,
// width, precision and '*' may come between '%' and 'a'; a doubled percent
// sign is text; any other conversion character (a length modifier included)
// ends its conversion, so "%la" is left as it is.
const char *next_address_conv(const char *p);

// vsnprintf, vfprintf, vsscanf and vfscanf of format after the conversion.
// A failure gives -1 (EOF) with errno.
int piecewise_print(char *buf, size_t size, const char *format, va_list *va);
int piecewise_fprint(FILE *fp, const char *format, va_list *va);
int piecewise_scan(const char *input, const char *format, va_list *va);
int piecewise_fscan(FILE *fp, const char *format, va_list *va);
