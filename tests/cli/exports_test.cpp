// The executable exports the support library by name, and nothing of the
// tool's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names of src/support/exports.list ("{ name; name; ... };").
std::set<std::string> listed_names() {
  std::ifstream f(std::string(TARSEL_SOURCE_DIR) + "/src/support/exports.list");
  std::string word, text;
  while (f >> word)
    text += word + " ";
  for (char &c : text) {
    if (c == '{' || c == '}' || c == ';')
      c = ' ';
  }
  std::istringstream in(text);
  std::set<std::string> names;
  while (in >> word)
    names.insert(word);
  return names;
}

// Defined dynamic symbols of the built tool: name to nm's type letter.
std::map<std::string, char> exported_symbols() {
  std::map<std::string, char> symbols;
  std::string cmd = std::string("nm -D --defined-only '") + TARSEL_BINARY + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr)
    return symbols;
  char line[1024];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::istringstream in(line);
    std::string value, type, name;
    // Lines are "value type name"; a symbol without a value has two fields.
    if (!(in >> value >> type))
      continue;
    if (!(in >> name)) {
      name = type;
      type = value;
    }
    name = name.substr(0, name.find('@'));
    symbols[name] = type[0];
  }
  pclose(p);
  return symbols;
}

const char *const data_words[] = {"callui", "debug",   "dbg",     "qerrno",  "under_debugger",
                                  "auto_display", "errprm1", "errprm2", "errprm3", "errprm4",
                                  "errval1", "errval2", "errval3", "errval4"};

TEST(SupportExports, ListNamesTheLibrary) {
  std::set<std::string> names = listed_names();
  for (const char *name : {"qalloc", "qstrncpy", "qvsnprintf", "verror", "print", "qlread"})
    EXPECT_EQ(names.count(name), 1u) << name;
  for (const char *name : data_words)
    EXPECT_EQ(names.count(name), 1u) << name;
}

TEST(SupportExports, EveryListedNameIsExported) {
  std::map<std::string, char> symbols = exported_symbols();
  ASSERT_FALSE(symbols.empty()) << "nm -D gave nothing for " << TARSEL_BINARY;
  std::set<std::string> data(std::begin(data_words), std::end(data_words));
  for (const std::string &name : listed_names()) {
    auto it = symbols.find(name);
    if (it == symbols.end()) {
      ADD_FAILURE() << name << " is not exported";
      continue;
    }
    // Data words live in the data or zero-filled sections, functions in text.
    std::string want = data.count(name) ? "BDGS" : "T";
    EXPECT_NE(want.find(it->second), std::string::npos) << name << " has type " << it->second;
  }
}

TEST(SupportExports, ToolNamesAreNotExported) {
  std::map<std::string, char> symbols = exported_symbols();
  ASSERT_FALSE(symbols.empty());
  for (std::string name : {"fatal", "warn", "nomem", "process_module", "run_input",
                           "tarsel_main", "console_handler", "write_patterns"}) {
    // Plain, or as the prefix of the mangled name of a global function.
    std::string mangled = "_Z" + std::to_string(name.size()) + name;
    for (const auto &[symbol, type] : symbols) {
      EXPECT_NE(symbol, name);
      EXPECT_NE(symbol.rfind(mangled, 0), 0u) << symbol;
    }
  }
}

}  // namespace
