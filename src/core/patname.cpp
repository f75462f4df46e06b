// The pattern file's name, from the input's name and the pattern-file name
// of the command line.
#include "core/patname.h"

#include <sys/stat.h>

#include <cstring>

#include "support/profname.h"
#include "support/streams.h"

namespace {

// The name that set_file_ext gives, uncut.
std::string with_pat(const char *path) {
  std::string name(std::strlen(path) + 5, '\0');
  set_file_ext(name.data(), name.size(), path, "pat");
  return name.c_str();
}

}  // namespace

bool is_folder_name(const char *output) {
  size_t len = std::strlen(output);
  return (len != 0 && output[len - 1] == '/') || qisdir(output);
}

bool is_device_name(const char *output) {
  struct stat st;
  return stat(output, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode));
}

std::string pattern_file_name(const char *input, const char *output) {
  if (output == nullptr)
    return with_pat(input);
  if (is_folder_name(output)) {
    std::string folder = output;
    if (folder.back() != '/')
      folder += '/';
    return folder + with_pat(qbasename(input));
  }
  if (is_device_name(output))
    return output;
  return with_pat(output);
}
