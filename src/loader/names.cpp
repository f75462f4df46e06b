// Public and referenced names: which symbols a section defines, and the name
// lists with their merging rules.
#include "loader/names.h"

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string_view>

#include "core/diag.h"
#include "core/options.h"
#include "loader/symtab.h"
#include "objfmt/modhdr.h"
#include "support/promem.h"

namespace {

enum class sc_action : uint8_t {
  nothing,
  global,   // external, weak external and the like: public unless undefined or special
  statik,   // static: public for functions and some pointers
  label,    // public unless absolute
  unknown,  // a class the tool does not know: the symbol table cannot be read safely
};

struct sc_range {
  uint8_t first, last;
  sc_action action;
};

// Storage classes not listed here give nothing.
constexpr sc_range sc_ranges[] = {
    {2, 2, sc_action::global},       {3, 3, sc_action::statik},
    {6, 6, sc_action::label},        {14, 14, sc_action::unknown},
    {19, 99, sc_action::unknown},    {105, 105, sc_action::global},
    {106, 106, sc_action::unknown},  {107, 107, sc_action::global},
    {110, 128, sc_action::unknown},  {133, 133, sc_action::unknown},
    {138, 142, sc_action::unknown},  {145, 254, sc_action::unknown},
};

constexpr std::array<sc_action, 256> make_sc_table() {
  std::array<sc_action, 256> t{};
  for (const sc_range &r : sc_ranges)
    for (uint32_t c = r.first; c <= r.last; c++)
      t[c] = r.action;
  return t;
}
constexpr std::array<sc_action, 256> sc_table = make_sc_table();

bool is_global_class(uint8_t sclass) { return sclass == 2 || sclass == 105 || sclass == 107; }

// Section numbers -4 to -1 are the special ones (absolute, debugging, ...).
bool is_undefined_or_special(int32_t scnum) { return scnum >= -4 && scnum <= 0; }

// A static symbol is public when it is a function, or a pointer to anything
// but an enumeration, an unsigned char or an unsigned long (basic types 10,
// 12 and 15).
bool is_public_static(uint16_t type) {
  uint32_t derived = (type >> 4) & 3;
  uint32_t basic = type & 15;
  if (derived == 2)
    return true;
  return derived == 1 && basic != 10 && basic != 12 && basic != 15;
}

// Most sections have a handful of names, found faster by comparing them all
// than through a hash; a list longer than this has an index over every text.
constexpr size_t indexed_from = 16;

// The index is open addressing over the items' texts: a power of two of
// slots, at most half of them taken, -1 in an empty one. No allocation per
// name, and growing it is one pass over the items, whose hashes it keeps.
size_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

void index_item(namelist_t *list, size_t k) {
  size_t mask = list->index.size() - 1;
  size_t h = list->items[k].hash & mask;
  while (list->index[h] != -1)
    h = (h + 1) & mask;
  list->index[h] = int32_t(k);
}

// Adds the list's newest entry, whose text hashes to hash, to its index, or
// builds the index afresh once the list has outgrown the search or the
// index its room; a list indexed first has its older entries' hashes taken.
void index_names(namelist_t *list, size_t hash) {
  size_t n = list->items.size();
  if (n <= indexed_from)
    return;
  if (list->index.empty())
    for (size_t k = 0; k + 1 < n; k++)
      list->items[k].hash = text_hash(name_text(list->items[k]));
  list->items[n - 1].hash = hash;
  if (2 * n <= list->index.size()) {
    index_item(list, n - 1);
    return;
  }
  try {
    list->index.assign(std::bit_ceil(4 * n), -1);
  } catch (const std::bad_alloc &) {
    nomem("name_t");
  }
  for (size_t k = 0; k < n; k++)
    index_item(list, k);
}

// 1 for an ASCII letter, else 0: setting bit 5 folds an upper-case letter
// onto its lower-case one.
uint32_t letter_count(char c) { return uint8_t((uint8_t(c) | 0x20) - 'a') < 26 ? 1 : 0; }

bool has_two_letters(const char *text, uint32_t len) {
  uint32_t letters = 0;
  uint32_t i = 0;
  // Most names have their two letters among the first four characters.
  if (len >= 4) {
    letters = letter_count(text[0]) + letter_count(text[1]) + letter_count(text[2]) +
              letter_count(text[3]);
    i = 4;
  }
  for (; i < len && letters < 2; i++)
    letters += letter_count(text[i]);
  return letters >= 2;
}

constexpr char imp_prefix[] = "__imp__";
constexpr uint32_t imp_prefix_len = sizeof imp_prefix - 1;

// Import thunks are named "__imp__" + name, often with "@" and the argument
// size appended; the pattern wants the bare name: the text after the prefix,
// up to its first '@'.
name_view_t without_imp_prefix(name_view_t name) {
  if (name.len < imp_prefix_len || memcmp(name.text, imp_prefix, imp_prefix_len) != 0)
    return name;
  const char *rest = name.text + imp_prefix_len;
  uint32_t len = name.len - imp_prefix_len;
  const void *at = memchr(rest, '@', len);
  if (at == nullptr)
    return {rest, len, name.terminated};
  return {rest, uint32_t(static_cast<const char *>(at) - rest), false};
}

// An entry of known length holds its text: only one without a length needs
// the full test.
[[gnu::always_inline]] inline bool has_text(const name_t &n, std::string_view text) {
  if (n.len == text.size() && n.len != 0)
    return memcmp(n.text, text.data(), n.len) == 0;
  return n.len == 0 && name_text(n) == text;
}

// The entry with the text, which hashes to hash when the list is indexed.
name_t *find_text(const namelist_t *list, std::string_view text, size_t hash) {
  // The caller may update the entry's local flag.
  auto &items = const_cast<namelist_t *>(list)->items;
  if (list->index.empty()) {
    for (name_t &n : items)
      if (has_text(n, text))
        return &n;
    return nullptr;
  }
  size_t mask = list->index.size() - 1;
  for (size_t h = hash & mask; list->index[h] != -1; h = (h + 1) & mask) {
    name_t &n = items[size_t(list->index[h])];
    if (has_text(n, text))
      return &n;
  }
  return nullptr;
}

// A name after the two-letter test and the import rule, ready to enter a
// list; none when the test refused it.
struct prepared_t {
  const char *text;   // none: refused
  uint32_t len;
  bool terminated;
};

prepared_t prepare(name_view_t name) {
  if (!has_two_letters(name.text, name.len))
    return {nullptr, 0, false};
  name_view_t text = without_imp_prefix(name);
  return {text.text, text.len, text.terminated};
}

// The common insertion. A text that lives in the module's tables, ended by
// its NUL there, is held in place; any other is copied into the module's
// storage, and the copy is held from then on.
void add_prepared(namelist_t *list, uint32_t offset, int32_t local, prepared_t *text) {
  if (text->text == nullptr)
    return;
  // A name seen again keeps its first offset; a global occurrence makes it global.
  std::string_view view(text->text, text->len);
  // Wanted by the index of a list that has one or gets one with this entry.
  size_t hash = list->items.size() >= indexed_from ? text_hash(view) : 0;
  if (name_t *found = find_text(list, view, hash)) {
    if (found->local != 0)
      found->local = local;
    return;
  }
  try {
    // Most lists stay this short: one allocation instead of four.
    if (list->items.capacity() == 0)
      list->items.reserve(8);
    list->items.push_back(name_t{offset, nullptr, local, text->len});
  } catch (const std::bad_alloc &) {
    nomem("name_t");
  }
  name_t &entry = list->items.back();
  if (!text->terminated) {
    text->text = module_strdup(text->text, text->len);
    if (text->text == nullptr)
      nomem("name");
    text->terminated = true;
  }
  entry.text = text->text;
  index_names(list, hash);
}

void add_text(namelist_t *list, uint32_t offset, int32_t local, name_view_t name) {
  prepared_t text = prepare(name);
  add_prepared(list, offset, local, &text);
}

// The module's symbols as prepared names, by slot, and a bit per slot that
// says it holds one; none without a cache. Only the bits are cleared for a
// module: a symbol table may be far larger than the names it gives.
prepared_t *name_cache;
uint64_t *name_cached;

name_view_t coff_symbol_text(uint32_t symndx) { return symbol_text(&symtab[symndx], name_capacity); }

prepared_t *prepared_symbol(uint32_t symndx, prepared_t *scratch, symbol_text_fn text_of) {
  if (name_cache == nullptr) {
    *scratch = prepare(text_of(symndx));
    return scratch;
  }
  prepared_t *p = &name_cache[symndx];
  uint64_t bit = uint64_t(1) << (symndx & 63);
  if ((name_cached[symndx >> 6] & bit) == 0) {
    *p = prepare(text_of(symndx));
    name_cached[symndx >> 6] |= bit;
  }
  return p;
}

// The section that a public symbol names.
namelist_t *publics_of(const symrec_t *sym) {
  uint32_t scnum = uint32_t(sym->scnum);
  if (scnum == 0 || scnum > cur_hdr.nscns)
    fatal("bad scnnum %u", scnum);
  return &segdata[scnum - 1].publics;
}

// The name is taken only for a public symbol: most symbols of a table are not.
void act_on_symbol(uint32_t symndx) {
  const symrec_t *sym = &symtab[symndx];
  bool wanted = false;
  switch (sc_table[sym->sclass]) {
  case sc_action::nothing: break;
  case sc_action::global: wanted = !is_undefined_or_special(sym->scnum); break;
  case sc_action::statik: wanted = is_public_static(sym->type); break;
  case sc_action::label: wanted = sym->scnum != -1; break;
  case sc_action::unknown: fatal("unknown storage class %d.", int(sym->sclass));
  }
  if (wanted) {
    namelist_t *list = publics_of(sym);
    add_symbol_name(list, symndx, sym->value, is_local_class(sym), coff_symbol_text);
  }
}

// A caller's text may not outlive the call: it is copied.
name_view_t caller_text(const char *text) { return {text, uint32_t(strlen(text)), false}; }

}  // namespace

void collect_names() {
  // 64 bits: a last numaux must not wrap the index back into the table.
  for (uint64_t i = 0; i < cur_hdr.nsyms; i += uint64_t(symtab[i].numaux) + 1)
    act_on_symbol(uint32_t(i));
}

void add_public(const symrec_t *sym, const char *name) {
  add_text(publics_of(sym), sym->value, is_local_class(sym), caller_text(name));
}

void add_ref(segdata_t *rec, const char *name, uint32_t offset, int32_t local) {
  add_name(&rec->refs, offset, local, name);
}

void add_ref_symbol(segdata_t *rec, uint32_t symndx, uint32_t offset) {
  add_symbol_name(&rec->refs, symndx, offset, is_local_class(&symtab[symndx]), coff_symbol_text);
}

// Called for most symbols of every module: what it calls is compiled into it.
[[gnu::flatten]] void add_symbol_name(namelist_t *list, uint32_t symndx, uint32_t offset,
                                      int32_t local, symbol_text_fn text_of) {
  prepared_t scratch{};
  add_prepared(list, offset, local, prepared_symbol(symndx, &scratch, text_of));
}

// Without memory for it the names are resolved where they are used, as
// well: the cache changes nothing but the time.
void start_name_cache() {
  size_t n = cur_hdr.nsyms;
  size_t bit_bytes = (n + 63) / 64 * sizeof(uint64_t);
  name_cache = static_cast<prepared_t *>(module_alloc(n * sizeof(prepared_t)));
  name_cached = static_cast<uint64_t *>(module_alloc(bit_bytes));
  if (name_cache == nullptr || name_cached == nullptr)
    end_name_cache();
  else
    memset(name_cached, 0, bit_bytes);
}

void end_name_cache() {
  name_cache = nullptr;
  name_cached = nullptr;
}

void add_name(namelist_t *list, uint32_t offset, int32_t local, const char *name) {
  add_text(list, offset, local, caller_text(name));
}

name_t *find_name(const namelist_t *list, const char *text) {
  std::string_view view(text);
  return find_text(list, view, list->index.empty() ? 0 : text_hash(view));
}

void null_name() { fatal("internal error (null name)"); }

uint32_t next_name_offset(const namelist_t *list, uint32_t offset) {
  uint32_t next = 0xFFFFFFFF;
  for (const name_t &n : list->items) {
    if (n.text == nullptr)
      null_name();
    if (n.offset > offset && n.offset < next)
      next = n.offset;
  }
  return next;
}

int32_t is_local_class(const symrec_t *sym) { return is_global_class(sym->sclass) ? 0 : 1; }

bool has_two_letters(const char *text) { return has_two_letters(text, uint32_t(strlen(text))); }

const char *strip_imp_prefix(const char *text, char *buf, uint32_t capacity) {
  name_view_t name = caller_text(text);
  name_view_t rest = without_imp_prefix(name);
  if (rest.text == name.text || rest.terminated)
    return rest.text;
  qstrncpy(buf, rest.text, capacity);
  if (rest.len < capacity)
    buf[rest.len] = '\0';
  return buf;
}

// The texts belong to the module's tables and storage.
void free_names(namelist_t *list) {
  list->items.clear();
  list->index.clear();
}

bool holds_ctype(const segdata_t *rec) {
  return ctype_name != nullptr && find_name(&rec->publics, ctype_name) != nullptr;
}
