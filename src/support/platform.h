// What the support library needs of the operating system and this machine
// lacks in the form the library expects: system message texts, the temporary
// directory, full path names, share modes, binary read streams that seek
// cheaply, debugger detection, wildcard search.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Message text of a system error code into buf; false for an unknown code.
bool sys_error_text(uint32_t code, char *buf, size_t size);

// The temporary-files directory with a trailing separator (TMPDIR, else /tmp).
void sys_temp_dir(char *buf, size_t size);

// The absolute, normalized form of path; false when it does not fit or fails.
bool sys_full_path(char *buf, size_t size, const char *path);

enum share_t { share_deny_none, share_deny_write, share_deny_rw };
// Opens like fopen and applies the share mode as an advisory lock on the file:
// deny write takes a shared lock, deny read and write an exclusive one; a lock
// held against the mode by another process makes the open fail.
// A regular file opened "rb" reads through a window of its own, where a seek
// costs nothing: the stream has no descriptor of the C library's, only the
// one sys_stream_fd gives.
FILE *sys_fopen_shared(const char *path, const char *mode, share_t share);

// The file descriptor under a stream, fileno's for any other.
int sys_stream_fd(FILE *fp);

bool sys_debugger_present();

// Ordinary files (no directories, no hidden names starting with '.') of the
// pattern's directory whose names match its last component ('*', '?'), in
// the order of their names (bytewise), so that runs are reproducible. All
// names are collected before fn is first called; fn gets each name without
// the directory. Gives the number of matches.
int sys_find_files(const char *pattern, void (*fn)(const char *name, void *ctx), void *ctx);
