// Paths and file names of the support library. Both '\\' and '/' separate
// directories; a path may begin with a drive prefix.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

const char *qbasename(const char *path);
const char *get_file_ext(const char *path);
char *set_file_ext(char *buf, size_t size, const char *path, const char *ext);
char *_qmakepath(char *buf, size_t size, const char *component, ...);
char *vqmakepath(char *buf, size_t size, const char *component, va_list va);
bool qdirname(char *dst, size_t size, const char *path);
char *qsplitpath(char *path, char **dir, char **file);
char *qmakefile(char *buf, size_t size, const char *base, const char *ext);
char *qsplitfile(char *path, char **name, char **ext);
bool qisabspath(const char *path);
char *qtmpnam(char *buf, size_t size);
char *qmake_full_path(char *buf, size_t size, const char *path);
bool sanitize_file_name(char *name, size_t size);

}
