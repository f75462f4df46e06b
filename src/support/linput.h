// Buffered random-access input: a fixed table of 16 slots, each a local file
// read through a binary stream or a remote file cached in 1024-byte blocks.
// The input is not expected to change while it is read: a local file's size
// is taken once.
#pragma once
#include <cstdint>
#include <cstdio>

enum : uint32_t { li_free = 0, li_local = 1, li_remote = 2 };

struct sys_window_t;

// A local input whose stream reads through a window of the file reads the
// window in place at a position of its own, li_at, without the stream's
// buffer and its copy. The stream is brought to li_at whenever it is handed
// out (qlfile, qlgets, unmake_linput), and li_at is taken back from the
// stream at the next operation, so that both stay one position.
struct linput_t {
  uint32_t li_type;
  FILE *li_fp;          // local: the stream
  sys_window_t *li_window;  // local: the stream's window, or none
  uint64_t li_at;       // local with a window: current position
  bool li_lent;         // local with a window: the stream holds the position
  int32_t li_handle;    // remote: the provider's handle
  uint32_t li_size;     // file size (local: once li_sized)
  uint32_t li_pos;      // remote: current position
  uint8_t *li_loaded;   // remote: one bit per block held in li_cache
  uint8_t *li_cache;    // remote: li_size bytes
  bool li_sized;        // local: li_size holds the stream's length
};

extern "C" {

linput_t *open_linput(const char *path, bool remote);
void close_linput(linput_t *li);
int32_t qlread(linput_t *li, void *buf, uint32_t count);
int32_t qlseek(linput_t *li, int32_t offset, int32_t whence);
int32_t qlsize(linput_t *li);

linput_t *make_linput(FILE *fp);
void unmake_linput(linput_t *li);
FILE *qlfile(linput_t *li);
int32_t qlgetc(linput_t *li);
char *qlgets(char *buf, int32_t length, linput_t *li);
char *qlgetz(linput_t *li, int32_t position, char *buf, int32_t size);
int32_t lreadbytes(linput_t *li, void *buf, uint32_t size, bool swap);
int32_t efilelength(FILE *fp);
void eseek(FILE *fp, int32_t position);

}

// The count bytes at the position, in place, with the position moved past
// them; none, and nothing moved, when the input cannot give them so (a
// remote input, a stream without a window, bytes not held in one piece): the
// caller then reads them. They stay valid until the next operation on li.
const void *qlview(linput_t *li, uint32_t count);
