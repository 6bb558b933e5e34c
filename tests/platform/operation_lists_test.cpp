// The operation lists of platform.h: each line names an operation's
// parameters twice, once declared and once as the arguments its wrappers
// pass on. Two swapped arguments of one type would compile; this reads
// both lists and requires the same names in the same order.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct Operation {
  const char* name;
  const char* params;
  const char* args;
};

#define ZP_OPERATION_TEXT(result, name, params, args) {#name, #params, #args},
const Operation OPERATIONS[] = {
    ZP_FILES_OPERATIONS(ZP_OPERATION_TEXT) ZP_PROFILE_OPERATIONS(ZP_OPERATION_TEXT)
        ZP_PROCESS_OPERATIONS(ZP_OPERATION_TEXT) ZP_SESSIONS_OPERATIONS(ZP_OPERATION_TEXT)
            ZP_MESSAGES_OPERATIONS(ZP_OPERATION_TEXT) ZP_WINDOWS_OPERATIONS(ZP_OPERATION_TEXT)};
#undef ZP_OPERATION_TEXT

// The comma-separated items between the outer parentheses, trimmed.
std::vector<std::string> Items(std::string list) {
  std::vector<std::string> items;
  if (list.size() < 2 || list.front() != '(' || list.back() != ')') return {"<" + list + ">"};
  list = list.substr(1, list.size() - 2);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    size_t first = item.find_first_not_of(" \t\n");
    size_t last = item.find_last_not_of(" \t\n");
    if (first != std::string::npos) items.push_back(item.substr(first, last - first + 1));
    start = comma + 1;
  }
  return items;
}

// The name a declaration gives its parameter: its last identifier.
std::string DeclaredName(const std::string& declaration) {
  size_t end = declaration.size();
  size_t begin = end;
  while (begin > 0 && (std::isalnum(static_cast<unsigned char>(declaration[begin - 1])) ||
                       declaration[begin - 1] == '_'))
    --begin;
  return declaration.substr(begin, end - begin);
}

TEST(OperationLists, EachPassesItsParametersOnInTheOrderItDeclaresThem) {
  for (const Operation& op : OPERATIONS) {
    std::vector<std::string> declared;
    for (const std::string& p : Items(op.params)) declared.push_back(DeclaredName(p));
    EXPECT_EQ(declared, Items(op.args)) << op.name << " declares " << op.params << " but passes "
                                        << op.args;
  }
}

TEST(OperationLists, TheCheckTellsSwappedArgumentsApart) {
  EXPECT_NE(Items("(first, last)"), Items("(last, first)"));
  EXPECT_EQ(DeclaredName("const char** value"), "value");
  EXPECT_EQ(Items("()"), std::vector<std::string>{});
}

}  // namespace
