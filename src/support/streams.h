// Files and streams of the support library: descriptors, streams, the
// fixed-mode and fatal openers and the fixed-size byte readers.
#pragma once
#include <cstdint>
#include <cstdio>

struct linput_t;

extern "C" {

// Stream level: a none stream sets qerrno 1 and errno EBADF.
FILE *qfopen(const char *path, const char *mode);
int32_t qfread(FILE *fp, void *buf, int32_t count);
int32_t qfwrite(FILE *fp, const void *buf, int32_t count);
int32_t qftell(FILE *fp);
int32_t qfseek(FILE *fp, int32_t offset, int32_t whence);
int32_t qfclose(FILE *fp);
int32_t qflush(FILE *fp);
int32_t qfputc(int32_t chr, FILE *fp);
int32_t qfgetc(FILE *fp);
char *qfgets(char *buf, int32_t size, FILE *fp);
char *qgets(char *buf, int32_t size);
int32_t qfputs(const char *text, FILE *fp);
FILE *qtmpfile(void);

// Descriptor level.
int32_t qopen(const char *path, int32_t flags);
int32_t qcreate(const char *path, int32_t permission);
int32_t qread(int32_t fd, void *buf, int32_t count);
int32_t qwrite(int32_t fd, const void *buf, int32_t count);
int32_t qtell(int32_t fd);
int32_t qseek(int32_t fd, int32_t offset, int32_t whence);
int32_t qchsize(int32_t fd, uint32_t size);
int32_t qclose(int32_t fd);
int32_t qmkdir(const char *path, int32_t mode);
bool qfileexist(const char *path);
bool qisdir(const char *path);

// Fixed openers.
FILE *fopenA(const char *path);
FILE *fopenRB(const char *path);
FILE *fopenM(const char *path);
FILE *fopenRT(const char *path);
FILE *fopenWT(const char *path);
FILE *fopenWB(const char *path);

// Fatal openers: a failure is reported through verror.
FILE *openR(const char *path);
FILE *openRT(const char *path);
FILE *openM(const char *path);
FILE *ecreateT(const char *path);
FILE *ecreate(const char *path);

int32_t freadbytes(FILE *fp, void *dst, int32_t size, int32_t reverse);
int32_t fwritebytes(FILE *fp, const void *src, int32_t size, int32_t reverse);
void lread(linput_t *li, void *buf, int32_t count);

}

// The tool's own, not exported.

// A seek from the start to an unsigned 32-bit position: the positions of 2 to
// 4 GB that qfseek's signed offset cannot reach.
int32_t qfseek_at(FILE *fp, uint32_t position);
// qfopen for a file that one holder at a time may have: waits for the file's
// exclusive lock, which every opener through this function takes, and holds
// it until the stream is closed. Mode "w" creates a missing file but leaves
// an existing one as it is: the holder empties it with qfempty.
FILE *qfopen_exclusive(const char *path, const char *mode);
// fopenRB that does not wait for a FIFO's writer or a device: the opener can
// look at the file's kind before it reads.
FILE *qfopen_nowait(const char *path);
// Empties the file of a stream not yet written, as mode "w" would.
int32_t qfempty(FILE *fp);
