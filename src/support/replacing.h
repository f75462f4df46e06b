// What replacing a file by a new one beside it takes: the file a chain of
// symbolic links leads to, a new file in the same directory, a copy of the old data that keeps
// its holes, and the rename that puts the new file in place.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>

// The name that path's chain of symbolic links ends in: path itself when it
// is not a link. The end may not exist (a dangling link). 0, or -1 with errno
// (ELOOP after 40 links, as the system counts them).
int sys_follow_links(const char *path, std::string *end);

// Creates a new file beside path named "." + path's last component + tag +
// six random letters and digits (the component cut so that the name fits),
// open for writing with permission (less the umask); its name goes to buf.
// The descriptor, or -1 with errno. Only open(2) is called to create it.
int sys_create_beside(const char *path, const char *tag, char *buf, size_t size, int permission);

// Copies the first size bytes of from into to, which is empty: a clone of
// the whole file where the file system shares blocks, otherwise the data
// between holes with copy_file_range (or read and write), so that a sparse
// file stays sparse. 0, or -1 with errno.
int sys_copy_data(int from, int to, off_t size);

// Renames from to to. Under no_replace only while to does not exist (EEXIST
// otherwise), where the file system can tell; where it cannot, as plainly.
// 0, or -1 with errno.
int sys_rename(const char *from, const char *to, bool no_replace);
