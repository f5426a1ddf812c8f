#pragma once

// The help texts built into the program: the last place a help text is looked for, so the help
// panel works with no network, no cache and no deploy-time folder. The tables are generated from
// resources/docs at build time (cmake/gen_docs.cmake).

#include <span>
#include <string_view>

namespace qo::docs {

struct BuiltinIndex {
  std::string_view lang;
  std::string_view text;
};

struct BuiltinDoc {
  std::string_view lang;
  std::string_view path;
  std::string_view text;
};

// One index per language: "zh-CN", then "en".
extern const std::span<const BuiltinIndex> BUILTIN_INDEXES;
// Every document an index lists: the "zh-CN" ones, then the "en" ones, each in index order.
extern const std::span<const BuiltinDoc> BUILTIN_DOCS;

}  // namespace qo::docs
