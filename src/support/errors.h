// The message hook, error numbers, orderly exit, number operations and the
// exported data words of the support library.
#pragma once
#include <cstdarg>
#include <cstdint>

extern "C" {

// Events of the message hook.
enum : int32_t {
  ev_message = 21,  // (int32_t kind, const char *format, va_list *args)
  ev_print = 23,    // (const char *format, va_list *args)
};

// Message kinds passed with ev_message.
enum : int32_t {
  mk_internal = 0,
  mk_info = 1,
  mk_warning = 2,
  mk_error = 3,
  mk_nomem = 4,
  mk_feedback = 5,
  mk_readerror = 6,
  mk_writeerror = 7,
  mk_filestruct = 8,
  mk_wait = 9,
  mk_hide = 10,
};

// The hook takes the event and the event's arguments. An argument list travels
// as the address of a va_list, the one form that survives a variadic call on
// every ABI.
typedef int32_t (*callui_t)(int32_t event, ...);

// A host's provider of remote files (the tool never installs one).
struct remote_provider_t {
  // Gives a handle or -1 and stores the file's size.
  int32_t (*remote_open)(const char *path, uint32_t *size, int32_t flag);
  void (*remote_close)(int32_t handle);
  // Gives the number of bytes delivered.
  int32_t (*remote_read)(int32_t handle, uint32_t offset, void *dst, uint32_t count);
};

extern callui_t callui;            // the host's message handler, set at its start
extern int32_t debug;              // switch -d
extern remote_provider_t *dbg;     // remote-file provider, none in the tool
extern int32_t qerrno;             // last failure of the library: 1, 2 or 3
extern uint8_t under_debugger;     // set before main: a tracer is attached
extern uint8_t auto_display[64];   // not used
extern char errprm1[1024], errprm2[1024], errprm3[1024], errprm4[1024];  // not used
extern int32_t errval1, errval2, errval3, errval4;                        // not used

int32_t verror(const char *format, va_list va);
int32_t error_report(const char *format, ...);
void vinterr(const char *file, int32_t line, const char *format, va_list va);
const char *winerr(uint32_t code);
int32_t qerrcode(int32_t code);
const char *qerrstr(int32_t code);
void qatexit(void (*handler)(void));
[[noreturn]] void qexit(int32_t code);

uint64_t swap64(uint64_t value);
void swap128(void *value);
uint64_t llong_scan(const char *text, int32_t radix, const char **end);
char *print(uint64_t value, char *buf, int32_t size, int32_t radix, int32_t is_signed);

}
