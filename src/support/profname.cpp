// Paths and file names: taking a path apart, putting one together, and
// making temporary and safe names. Both '\\' and '/' separate directories
// and a path may begin with a drive prefix ("c:").
#include "support/profname.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <cstdlib>

#include "support/platform.h"
#include "support/promem.h"
#include "support/qprintf.h"
#include "support/streams.h"

// The last '/' wins, even before a later '\\'; a '\\' counts only in a text
// without any '/'.
static const char *last_separator(const char *path) {
  const char *sep = strrchr(path, '/');
  return sep != nullptr ? sep : strrchr(path, '\\');
}

static bool has_drive(const char *path) {
  return isalpha((unsigned char)path[0]) && path[1] == ':';
}

const char *qbasename(const char *path) {
  if (path == nullptr)
    return nullptr;
  const char *sep = last_separator(path);
  if (sep != nullptr)
    return sep + 1;
  return path[0] != '\0' && path[1] == ':' ? path + 2 : path;
}

const char *get_file_ext(const char *path) {
  if (path == nullptr)
    return nullptr;
  const char *dot = strrchr(qbasename(path), '.');
  return dot != nullptr ? dot + 1 : nullptr;
}

// Writes text at w up to the end of the buffer; a text that does not fit
// leaves the buffer's last byte as its terminator.
static void put_cut(char *w, char *end, const char *text) {
  for (; w < end; w++, text++) {
    *w = *text;
    if (*text == '\0')
      return;
  }
  end[-1] = '\0';
}

char *set_file_ext(char *buf, size_t size, const char *path, const char *ext) {
  // A buffer of no bytes holds nothing, not even the terminator.
  if (buf == nullptr || size == 0)
    return buf;
  if (path != buf)
    qstrncpy(buf, path, (uint32_t)size);
  char *base = (char *)qbasename(buf);
  char *e = buf + strlen(buf);
  char *end = buf + size;
  // A '.' that starts the base name (".profile") starts no extension.
  char *dot = e;
  while (dot > base + 1 && dot[-1] != '.')
    dot--;
  char *w;
  if (dot > base + 1)
    w = dot;
  else if (e < end) {
    *e = '.';
    w = e + 1;
  } else {
    w = end;
  }
  if (ext[0] == '.')
    ext++;
  put_cut(w, end, ext);
  return buf;
}

// A drive root ("c:\") or the root ("\") keeps its separator, so that the
// joined path still names the root.
static bool is_root_separator(const char *buf, const char *at) {
  return (at == buf) || (at == buf + 2 && has_drive(buf));
}

char *vqmakepath(char *buf, size_t size, const char *component, va_list va) {
  if (buf == nullptr || size == 0)
    return buf;
  char *w = buf;
  char *end = buf + size;
  for (const char *c = component; c != nullptr; c = va_arg(va, const char *)) {
    if (c != component) {
      while (*c == '\\')
        c++;
      if (w < end && (w == buf || w[-1] != '\\'))
        *w++ = '\\';
    }
    if (c == w)
      w += strnlen(w, (size_t)(end - w));
    else
      w = qstpncpy(w, c, (uint32_t)(end - w));
    while (w > buf && w[-1] == '\\' && !is_root_separator(buf, w - 1))
      w--;
  }
  if (w < end)
    *w = '\0';
  else
    end[-1] = '\0';
  return buf;
}

char *_qmakepath(char *buf, size_t size, const char *component, ...) {
  va_list va;
  va_start(va, component);
  vqmakepath(buf, size, component, va);
  va_end(va);
  return buf;
}

bool qdirname(char *dst, size_t size, const char *path) {
  if (path == nullptr || (dst != nullptr && size < 2))
    return false;
  const char *sep = last_separator(path);
  size_t len;
  if (sep != nullptr)
    len = sep == path + 2 && has_drive(path) ? 3 : (size_t)(sep - path);
  else if (has_drive(path))
    len = 2;
  else {
    if (dst != nullptr)
      qstrncpy(dst, ".", (uint32_t)size);
    return false;
  }
  if (dst == nullptr)
    return true;
  if (len > size - 1)
    len = size - 1;
  if (dst != path)
    memmove(dst, path, len);
  dst[len] = '\0';
  return true;
}

// Makes room for a NUL right after at by moving the rest of the text one
// place to the right; gives the moved text.
static char *open_gap(char *at) {
  memmove(at + 2, at + 1, strlen(at + 1) + 1);
  at[1] = '\0';
  return at + 2;
}

char *qsplitpath(char *path, char **dir, char **file) {
  static char current_dir[] = ".";
  char *sep = (char *)last_separator(path);
  char *dpart = path;
  char *fpart;
  if (sep != nullptr && (sep == path || (sep == path + 2 && has_drive(path))))
    fpart = open_gap(sep);
  else if (sep != nullptr) {
    *sep = '\0';
    fpart = sep + 1;
  } else if (has_drive(path))
    fpart = open_gap(path + 1);
  else {
    dpart = current_dir;
    fpart = path;
  }
  if (dir != nullptr)
    *dir = dpart;
  if (file != nullptr)
    *file = fpart;
  return fpart;
}

char *qmakefile(char *buf, size_t size, const char *base, const char *ext) {
  if (buf == nullptr || size == 0)
    return buf;
  if (base != buf)
    qstrncpy(buf, base, (uint32_t)size);
  if (ext == nullptr)
    return buf;
  if (ext[0] == '.')
    ext++;
  size_t len = strlen(buf);
  if (len == 0 || buf[len - 1] != '.')
    qstrncat(buf, ".", (uint32_t)size);
  qstrncat(buf, ext, (uint32_t)size);
  return buf;
}

char *qsplitfile(char *path, char **name, char **ext) {
  char *dot = strrchr(path, '.');
  if (dot != nullptr)
    *dot++ = '\0';
  if (name != nullptr)
    *name = path;
  if (ext != nullptr)
    *ext = dot;
  return path;
}

bool qisabspath(const char *path) {
  if (has_drive(path))
    path += 2;
  return path[0] == '/' || path[0] == '\\';
}

enum : size_t { tmp_dir_size = 260 };

static uint32_t tmp_counter = UINT32_MAX;  // seeded by the first qtmpnam
static char tmp_dir[tmp_dir_size];         // refilled by every qtmpnam

// The temporary directory already ends with its separator, which here is
// '/': the name is appended to it rather than joined with a backslash.
// False when the whole path does not fit.
static bool put_tmp_path(char *buf, size_t size) {
  static const char tmp_template[] = "zun12345.tmp";
  char *w = buf == tmp_dir ? buf + strlen(buf) : qstpncpy(buf, tmp_dir, (uint32_t)size);
  if (size - (size_t)(w - buf) < sizeof tmp_template)
    return false;
  memcpy(w, tmp_template, sizeof tmp_template);
  return true;
}

char *qtmpnam(char *buf, size_t size) {
  sys_temp_dir(tmp_dir, tmp_dir_size);
  if (tmp_counter == UINT32_MAX)
    tmp_counter = ((uint32_t)time(nullptr) * 1000u + (uint32_t)(rand() % 1000)) % 100000u;
  if (buf == nullptr) {
    buf = tmp_dir;
    size = tmp_dir_size;
  }
  if (size == 0)
    return buf;
  // A cut path would name some other file; better no name than that one.
  if (!put_tmp_path(buf, size)) {
    buf[0] = '\0';
    return buf;
  }
  char *digits = buf + strlen(buf) - 9;  // "12345.tmp"
  for (;; tmp_counter++) {
    char field[6];
    _qsnprintf(field, sizeof field, "%05.5u", (unsigned)tmp_counter);
    memcpy(digits, field, 5);
    if (!qfileexist(buf))
      return buf;
  }
}

char *qmake_full_path(char *buf, size_t size, const char *path) {
  if (!sys_full_path(buf, size, path))
    qstrncpy(buf, path, (uint32_t)size);
  return buf;
}

// Only the base name remains; a trailing separator, or one followed only by
// control bytes, is cut off first ("dir/" names "dir").
static void keep_base_name(char *name) {
  for (char *sep; (sep = (char *)last_separator(name)) != nullptr; *sep = '\0') {
    const unsigned char *p = (const unsigned char *)sep + 1;
    while (*p != '\0' && *p < 32)
      p++;
    if (*p != '\0') {
      memmove(name, sep + 1, strlen(sep + 1) + 1);
      return;
    }
  }
}

bool sanitize_file_name(char *name, size_t size) {
  keep_base_name(name);
  if (name[0] == '\0') {
    if (size == 0)
      return false;
    qtmpnam(name, size);
  }
  for (unsigned char *p = (unsigned char *)name; *p != '\0'; p++)
    if (*p < 32 || *p == '?' || *p == '*')
      *p = '_';
  return true;
}
