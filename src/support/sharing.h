// Share modes between processes, as far as Linux allows: advisory byte-range
// locks of the open file description, so that every opener of the library
// sees what every other one does and denies, in this process or another.
// A program that opens the file without the library takes no lock and is
// not kept out.
#pragma once

enum share_t { share_deny_none, share_deny_write, share_deny_rw };

// Claims the open fd for what its access mode does (read, write) and for
// what share denies. Fails with EACCES, holding nothing, when fd would read a
// file another holder denies reading, or write one it denies writing, or deny
// an access another holder has. A file whose system keeps no locks is not
// protected: the claim succeeds. 0, or -1 with errno.
int sys_claim_share(int fd, share_t share);

// Waits until no other open of fd's file holds its exclusive lock, then holds
// it, until fd's open file description is closed. fd must be open for
// writing. 0, or -1 with errno.
int sys_hold_exclusive(int fd);
