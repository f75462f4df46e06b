// What the support library needs of the operating system and this machine
// lacks in the form the library expects: system message texts, the temporary
// directory, full path names, share modes, binary read streams that seek
// cheaply, debugger detection, wildcard search.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

#include "support/sharing.h"

// Message text of a system error code into buf; false for an unknown code.
bool sys_error_text(uint32_t code, char *buf, size_t size);

// The temporary-files directory with a trailing separator (TMPDIR, else /tmp).
void sys_temp_dir(char *buf, size_t size);

// The absolute, normalized form of path; false when it does not fit or fails.
bool sys_full_path(char *buf, size_t size, const char *path);

// Opens like open(2), then claims the share mode (sys_claim_share). O_TRUNC
// empties a regular file only once the claim is granted, so a refused open
// leaves the file as it was. The descriptor, or -1 with errno.
int sys_open_shared(const char *path, int flags, int permission, share_t share);

// Opens like fopen through sys_open_shared: a share mode held against this
// open by another opener makes it fail with EACCES. A regular file opened
// "rb" reads through a window of its own, where a seek costs nothing: the
// stream has no descriptor of the C library's, only the one sys_stream_fd
// gives.
FILE *sys_fopen_shared(const char *path, const char *mode, share_t share);
// The same with deny none, as a stream of the C library's own.
FILE *sys_fopen(const char *path, const char *mode);

// sys_fopen_shared(path, "rb", share_deny_none) that does not wait to open:
// a FIFO without a writer, or a device not ready, is opened at once, so that
// the opener can look at what it opened (fstat) before it reads. Reads then
// wait as on any stream.
FILE *sys_fopen_nowait(const char *path);

// sys_fopen for a file that one holder at a time may have: once open, waits
// for the file's exclusive lock (sys_hold_exclusive) and then makes sure that
// the name still names the file it holds: the holder before may have removed
// or replaced it, and then the name is opened again. Mode "w" creates a
// missing file but does not empty an existing one: the new holder does that
// with sys_empty_file once the file is its.
FILE *sys_fopen_exclusive(const char *path, const char *mode);
// The same as a descriptor: open(2) flags (O_TRUNC ignored) and permission
// for a created file. The descriptor, or -1 with errno.
int sys_open_exclusive(const char *path, int flags, int permission);

// A write stream over fd, as fdopen(fd, "w") gives one, with the size bytes
// at buffer as its buffer; a regular file's buffers its writes itself, is
// written by a thread of the stream's own while the caller goes on, and has
// no descriptor of the C library's (sys_stream_fd gives it). None, with fd
// still open, when it cannot be made.
FILE *sys_fdopen_behind(int fd, char *buffer, size_t size);
// Room for count bytes after what a stream from sys_fdopen_behind holds, to
// be filled there and added by sys_stream_add, which saves copying them
// there. None for any other stream, before the stream's first write, or
// when the room is not there in one piece (errno 0); or when handing over the
// full chunk before it failed (with its errno), as the next write would.
char *sys_stream_room(FILE *fp, size_t count);
// Adds count bytes put at the room, at most as many as it was asked for.
void sys_stream_add(FILE *fp, size_t count);
// Waits until the writes so far of a stream from sys_fdopen_behind are made:
// 0, or -1 with the errno of one that failed (which the next write,
// sys_stream_sync or fclose would otherwise report). 0 for any other stream.
int sys_stream_sync(FILE *fp);

// Empties fd's file as opening it with O_TRUNC would: a regular file becomes
// empty, any other kind is left as it is. 0, or -1 with errno.
int sys_empty_file(int fd);

// The window under a stream that sys_fopen_shared opened over one, or none.
// Its bytes can be read in place at any position, without the stream and
// without moving it.
struct sys_window_t;
sys_window_t *sys_stream_window(FILE *fp);
// Brings pos into the window and points at to the bytes held from pos on:
// gives their number (contiguous in memory, at least 1), 0 at the end of the
// file, -1 on a read error.
ssize_t sys_window_bytes(sys_window_t *w, uint64_t pos, const char **at);
// The count bytes from pos on held in one piece, reading on as far as they
// need; none when the window cannot hold them so (more than it reads ahead at
// once, across the end of its ring, past the end of the file, a read error).
// They stay in place until the next read of the window.
const char *sys_window_span(sys_window_t *w, uint64_t pos, size_t count);

// The file descriptor under a stream, fileno's for any other.
int sys_stream_fd(FILE *fp);

bool sys_debugger_present();

// Ordinary files (no directories, no hidden names starting with '.') of the
// pattern's directory whose names match its last component ('*', '?'), in
// the order of their names (bytewise), so that runs are reproducible. All
// names are collected before fn is first called; fn gets each name without
// the directory. Gives the number of matches.
int sys_find_files(const char *pattern, void (*fn)(const char *name, void *ctx), void *ctx);

// sys_find_files over the folders that the pattern's folder part names: a
// folder component may hold '*' and '?' too, and matches the folders of the
// folder before it (no deeper), a name that begins with '.' only when the
// component does. fn gets each whole path, in the bytewise order of the
// paths, all of them found before fn is first called. Gives the number of
// matches.
int sys_find_paths(const char *pattern, void (*fn)(const char *path, void *ctx), void *ctx);
