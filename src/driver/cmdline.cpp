// The entry point and the command line: switches (also from response files,
// environment variables and quoted arguments), banner, usage, the -v report,
// the input name's default extension and the wildcard run.
#include "driver/cmdline.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/diag.h"
#include "core/options.h"
#include "core/patfile.h"
#include "core/patname.h"
#include "core/state.h"
#include "driver/run.h"
#include "support/errors.h"
#include "support/platform.h"
#include "support/profname.h"
#include "support/promem.h"
#include "support/streams.h"

namespace {

constexpr size_t name_size = 260;        // input names and wildcard paths
constexpr size_t quoted_size = 1024;     // a quoted switch's text
constexpr int32_t line_size = 1023;      // a response-file line, with its NUL
constexpr int32_t max_nesting = 64;      // response files and variables inside one another
constexpr int32_t max_pattern_len = 65535;

// The switches that take no value. -h and -V are answered only as whole
// arguments of the command line; anywhere else they are bad switches.
constexpr char flag_letters[] = "adsvZhV";

// Response files and variables being applied; a cycle ends at the limit.
int32_t nesting;

const char *const usage_lines[] = {
    "Usage: tarsel [-sw or @file or $env_var] file [pattern-file]\n",
    "\t(wildcards are allowed)\n",
    "where\n",
    "\t-a    append to output file\n",
    "\t-c... ctype name (default: __ctype)\n",
    "\t-d    debug\n",
    "\t-g... specify coff magic (default: 0514)\n",
    "\t-h    print this text and exit (also --help)\n",
    "\t-l... (see morvane for explanations)\n",
    "\t-m... startup module name (from library)\n",
    "\t-M##  minimal number of defined bytes in a pattern (default: 4)\n",
    "\t-n... startup function name. pattern will start at it\n",
    "\t-o... startup entry point offset (hex). pattern will start at it\n",
    "\t-p##  pattern length (default: 32)\n",
    "\t-r... reloc type T:O:L unknown to the machine: mask L bytes at offset O\n",
    "\t-s    skip (don't process) non-COFF modules\n",
    "\t-v    verbose\n",
    "\t-V    print the version and exit (also --version)\n",
    "\t-w... ctype, element width is 2 bytes (default: 1 byte, __ctype)\n",
    "\t-Z    preserve underfined and zero bytes at pattern beginning\n",
    "\t--    end of switches: the next argument is the input file\n",
};

char *copy_value(const char *value) {
  char *copy = qstrdup(value);
  if (copy == nullptr)
    nomem("command line switches");
  return copy;
}

void replace_value(char **slot, const char *value) {
  char *copy = copy_value(value);
  qfree(*slot);
  *slot = copy;
}

// A decimal number as the runtime's atoi reads it: leading blanks and a sign,
// no digits give 0, and a value beyond 32 bits stops at the nearest limit.
int32_t decimal_value(const char *value) {
  long v = std::strtol(value, nullptr, 10);
  if (v > INT32_MAX)
    return INT32_MAX;
  if (v < INT32_MIN)
    return INT32_MIN;
  return int32_t(v);
}

void add_lname(const char *value) {
  if (lnames == nullptr) {
    lnames = copy_value(value);
    return;
  }
  uint64_t size = uint64_t(std::strlen(lnames)) + std::strlen(value) + 2;
  char *joined = size <= INT32_MAX ? static_cast<char *>(qrealloc(lnames, int32_t(size))) : nullptr;
  if (joined == nullptr)
    nomem("command line switches");
  std::strcat(joined, ":");
  std::strcat(joined, value);
  lnames = joined;
}

void set_ctype(const char *value) { replace_value(&ctype_name, value[0] != '\0' ? value : "__ctype"); }

void set_coff_magic(const char *value) {
  short magic;
  if (std::sscanf(value, "%hi", &magic) != 1)
    fatal("bad coff magic\n");
  coff_magic = magic;
}

void set_start_func(const char *value) {
  if (start_offset != 0)
    fatal("don't specify both -o and -n switches\n");
  replace_value(&start_func, value);
}

void set_start_offset(const char *value) {
  if (start_func != nullptr)
    fatal("don't specify both -o and -n switches\n");
  unsigned short offset;
  if (std::sscanf(value, "%hx", &offset) == 1)
    start_offset = offset;
}

// A switch that takes no value: text after its letter is most often another
// switch glued to it, which would otherwise be dropped without a word.
void check_no_value(char letter, const char *value) {
  if (value[0] != '\0')
    fatal("switch -%c takes no value ('%s'): give each switch as its own argument or on its own "
          "line of an @file\n",
          letter, value);
}

// A value without a digit names no number: "-p 16" gives -p an empty value.
// Any digit keeps the runtime's reading, so -p8xyz reads 8.
int32_t number_value(char letter, const char *value) {
  if (std::strpbrk(value, "0123456789") == nullptr)
    fatal("switch -%c needs a number\n", letter);
  return decimal_value(value);
}

void set_pattern_len(const char *value) {
  pattern_len = number_value('p', value);
  if (pattern_len > max_pattern_len)
    fatal("bad pattern length\n");
}

// Digits of one number of a -r value, moving p past them; false when there
// are none or the number exceeds limit. Leading zeros are skipped first:
// past 16 further digits the 64-bit scan could wrap, and such a number
// exceeds every limit anyway.
bool read_number(const char *&p, int32_t radix, uint32_t limit, uint32_t *out) {
  const char *start = p;
  while (*p == '0')
    ++p;
  const char *end;
  uint64_t v = llong_scan(p, radix, &end);
  bool fits = end - p <= 16 && v <= limit;
  p = end;
  *out = uint32_t(v);
  return p != start && fits;
}

// -rT:O:L: type T (decimal, or hexadecimal after 0x), L bytes masked from
// O bytes after the relocated address, O + L at most 8 (a 64-bit field).
bool parse_reloc_declaration(const char *value, declared_reloc_t *d) {
  constexpr uint32_t field_limit = 8;
  const char *p = value;
  int32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint32_t type, offset, length;
  if (!read_number(p, base, 0xFFFF, &type) || *p++ != ':')
    return false;
  if (!read_number(p, 10, field_limit, &offset) || *p++ != ':')
    return false;
  if (!read_number(p, 10, field_limit, &length) || *p != '\0' || offset + length > field_limit)
    return false;
  *d = {uint16_t(type), uint8_t(offset), uint8_t(length)};
  return true;
}

void set_declared_reloc(const char *value) {
  declared_reloc_t d;
  if (!parse_reloc_declaration(value, &d))
    fatal("bad relocation type declaration '-r%s': expected -rT:O:L (type T, decimal or 0x "
          "hexadecimal; L bytes masked from O bytes after the address; O + L at most 8)\n",
          value);
  if (!declare_reloc(d))
    nomem("command line switches");
}

void apply_switch(char letter, const char *value) {
  if (letter != '\0' && std::strchr(flag_letters, letter) != nullptr)
    check_no_value(letter, value);
  switch (letter) {
  case 'a': append_mode = true; break;
  case 'c': set_ctype(value); break;
  case 'd': debug = 1; verbose = true; break;
  case 'g': set_coff_magic(value); break;
  case 'l': add_lname(value); break;
  case 'M': min_defined = number_value('M', value); break;
  case 'm': replace_value(&wanted_module, value); break;
  case 'n': set_start_func(value); break;
  case 'o': set_start_offset(value); break;
  case 'p': set_pattern_len(value); break;
  case 'r': set_declared_reloc(value); break;
  case 's': skip_noncoff = true; break;
  case 'v': verbose = true; break;
  case 'w':
    ctype_width = 2;
    if (ctype_name == nullptr)
      set_ctype(value);
    break;
  case 'Z': strip_leading = false; break;
  // A lone "-" has no letter to name.
  case '\0': fatal("bad switch -\n");
  default: fatal("bad switch -%c\n", letter);
  }
}

// The text after the opening quote, up to the last double quote; without a
// closing quote the text is taken as it is.
const char *unquote(const char *text) {
  static char quoted[quoted_size];
  if (text[1] != '-')
    fatal("ill-formed switch '%s'", text);
  qstrncpy(quoted, text + 1, sizeof quoted);
  if (char *close = std::strrchr(quoted, '"'))
    *close = '\0';
  return quoted;
}

void enter_nested(const char *text) {
  if (nesting >= max_nesting)
    fatal("indirect files or environment variables nested too deeply at '%s'", text);
  nesting++;
}

// The variable's value is one argument: it is not split at blanks.
void apply_variable(const char *text) {
  const char *name = text + 1;
  const char *value = name[0] != '\0' ? std::getenv(name) : nullptr;
  if (value == nullptr)
    fatal("can not get environment variable '%s'", name);
  enter_nested(text);
  parse_switch(value);
  nesting--;
}

// Response files are text files: a line may end in CR LF as well as LF.
void strip_line_end(char *line) {
  size_t len = std::strlen(line);
  if (len != 0 && line[len - 1] == '\n') {
    line[--len] = '\0';
    if (len != 0 && line[len - 1] == '\r')
      line[len - 1] = '\0';
  }
}

// One piece of a response-file line as a text stream gives it: a CR LF pair
// is one line feed, also when the buffer fills up right between the two.
char *read_piece(char *line, int32_t size, FILE *fp) {
  if (qfgets(line, size, fp) == nullptr)
    return nullptr;
  size_t len = std::strlen(line);
  if (len != 0 && line[len - 1] == '\r') {
    int c = qfgetc(fp);
    if (c == '\n')
      line[len - 1] = '\n';
    else if (c != EOF)
      std::ungetc(c, fp);
  }
  return line;
}

void apply_response_file(const char *text) {
  const char *name = text + 1;
  FILE *fp = qfopen(name, "r");
  if (fp == nullptr)
    fatal("can not open indirect file '%s': %s\n", name, std::strerror(errno));
  enter_nested(text);
  char line[line_size];
  while (read_piece(line, sizeof line, fp) != nullptr) {
    if (line[0] == ';')
      continue;
    strip_line_end(line);
    parse_switch(line);
  }
  nesting--;
  qfclose(fp);
}

void print_banner() { std::printf("tarsel: COFF parser, version " TARSEL_VERSION "\n"); }

void print_usage() {
  for (const char *line : usage_lines)
    std::fputs(line, stdout);
}

// -h, --help, -V and --version, as whole arguments of the command line:
// answered on standard output at once, and the run ends with status 0.
bool answer_query(const char *arg) {
  bool help = std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
  bool version = std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0;
  if (help || version)
    print_banner();
  if (help)
    print_usage();
  return help || version;
}

// A name is never cut to fit its buffer: what is left names another file.
void check_fits(const std::string &name, size_t size) {
  if (name.size() >= size)
    fatal("%s: name too long (at most %d characters)\n", name.c_str(), int(size - 1));
}

// The name that set_file_ext gives, uncut.
std::string with_ext(const char *path, const char *ext) {
  std::string name(std::strlen(path) + std::strlen(ext) + 2, '\0');
  set_file_ext(name.data(), name.size(), path, ext);
  return name.c_str();
}

// The pattern file's name fits the run state before the run opens anything.
void check_pattern_name(const char *input, const char *output) {
  check_fits(pattern_file_name(input, output), sizeof pat_name);
}

// A name without an extension gets "lib" only when it does not exist as it
// is given; a wildcard pattern always gets it.
std::string input_file_name(const char *arg) {
  if (get_file_ext(arg) != nullptr || (std::strpbrk(arg, "?*") == nullptr && qfileexist(arg)))
    return arg;
  return with_ext(arg, "lib");
}

// The pattern-file name before anything is opened: one that looks like a
// switch came too late (unless "--" came before the input), and one that is
// an input would be overwritten, most often as the second name of a wildcard
// that the shell expanded.
void check_output_name(const char *output, bool after_dashes) {
  if (output[0] == '-' && !after_dashes)
    fatal("'%s' after the input name looks like a switch: switches come first\n", output);
  if (is_input_file(output))
    fatal("'%s' is an input file, not a pattern-file name: give one input per run, or quote a "
          "wildcard so that tarsel expands it itself\n",
          output);
}

// The shell expands an unquoted wildcard into many names: the second would be
// taken as the pattern file and the rest would never be processed.
void check_no_extra_args(int arg, int argc, char **argv) {
  if (arg + 2 < argc)
    fatal("unexpected argument '%s' after the pattern-file name: quote a wildcard so that "
          "tarsel expands it itself\n",
          argv[arg + 2]);
}

void collect_match(const char *name, void *ctx) {
  static_cast<std::vector<std::string> *>(ctx)->emplace_back(name);
}

// Matches from different folders may share a base name: in one folder their
// pattern files would replace one another.
void check_distinct_names(const std::vector<std::string> &matches, const char *output) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string &path : matches)
    names.emplace_back(pattern_file_name(path.c_str(), output), path);
  std::sort(names.begin(), names.end());
  for (size_t k = 1; k < names.size(); k++)
    if (names[k].first == names[k - 1].first)
      fatal("'%s' and '%s' would both write '%s'\n", names[k - 1].second.c_str(),
            names[k].second.c_str(), names[k].first.c_str());
}

}  // namespace

bool is_switch_arg(char c) { return c == '-' || c == '@' || c == '$'; }

const char *expand_arg(const char *text) {
  switch (text[0]) {
  case '-':
    return text;
  case '"':
    return unquote(text);
  case '$':
    apply_variable(text);
    return nullptr;
  case '@':
    apply_response_file(text);
    return nullptr;
  default:
    fatal("ill-formed switch '%s'", text);
  }
}

void parse_switch(const char *text) {
  const char *sw = expand_arg(text);
  if (sw == nullptr)
    return;
  char letter = sw[1];
  apply_switch(letter, letter != '\0' ? sw + 2 : sw + 1);
}

void run_wildcards(const char *pattern, const char *output) {
  // Every match is known before the first run creates its pattern file, and
  // every name is checked before the first run opens anything.
  std::vector<std::string> matches;
  if (sys_find_paths(pattern, collect_match, &matches) == 0)
    fatal("%s: no such files found\n", pattern);
  for (const std::string &path : matches) {
    check_fits(path, name_size);
    check_pattern_name(path.c_str(), output);
  }
  // A folder receives a file for each match; a device takes each run's
  // lines as they come. One pattern file for all the matches is committed
  // after the last of them: all of them or none.
  bool to_folder = output != nullptr && is_folder_name(output);
  bool one_file = output != nullptr && !to_folder && !is_device_name(output);
  if (to_folder)
    check_distinct_names(matches, output);
  for (size_t m = 0; m < matches.size(); m++)
    run_input(matches[m].c_str(), output, !one_file || m == 0,
              !one_file || m + 1 == matches.size());
}

int tarsel_main(int argc, char **argv) {
  int arg = 1;
  // "--" ends the switches: the next argument is the input, whatever it looks like.
  bool after_dashes = false;
  while (arg < argc && is_switch_arg(argv[arg][0])) {
    if (std::strcmp(argv[arg], "--") == 0) {
      after_dashes = true;
      arg++;
      break;
    }
    if (answer_query(argv[arg]))
      return 0;
    parse_switch(argv[arg++]);
  }
  if (verbose || arg == argc)
    print_banner();
  if (arg == argc) {
    print_usage();
    return 2;
  }
  if (verbose) {
    std::printf("Pattern length: %d\n", int(pattern_len));
    std::printf("Minimal pattern defined bytes: %d\n", int(min_defined));
  }
  check_no_extra_args(arg, argc, argv);
  std::string input = input_file_name(argv[arg]);
  check_fits(input, name_size);
  const char *output = arg + 1 < argc ? argv[arg + 1] : nullptr;
  if (output != nullptr)
    check_output_name(output, after_dashes);
  catch_signals();
  if (std::strpbrk(input.c_str(), "?*") != nullptr) {
    run_wildcards(input.c_str(), output);
  } else {
    check_pattern_name(input.c_str(), output);
    run_input(input.c_str(), output, true, true);
  }
  return 0;
}
