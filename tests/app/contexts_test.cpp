// The contexts cannot be built without the machine's facilities: a forgotten wire is a compile
// error, never the real machine or a null pointer at run time.
#include <type_traits>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "checks/context.h"
#include "docs/fetch.h"
#include "install/context.h"
#include "remediate/codex_config.h"

namespace qo::app {
namespace {

template <class Context>
concept BuiltWithoutFiles = requires {
  Context{.config = {}};
};

// A context whose files may be left out, as they could before.
struct LooseContext {
  int config = 0;
  std::shared_ptr<const platform::Files> files;
};
static_assert(BuiltWithoutFiles<LooseContext>);

TEST(Contexts, NoneIsBuiltWithoutItsFacilities) {
  static_assert(!std::is_default_constructible_v<checks::CheckContext>);
  static_assert(!std::is_default_constructible_v<docs::DocsContext>);
  static_assert(!std::is_default_constructible_v<remediate::CodexConfigContext>);
  static_assert(!BuiltWithoutFiles<checks::CheckContext>);
  static_assert(!BuiltWithoutFiles<docs::DocsContext>);
  static_assert(!BuiltWithoutFiles<remediate::CodexConfigContext>);
  static_assert(!std::is_constructible_v<Wired<const platform::Files>, std::nullptr_t>);

  // What is handed over is what the context holds.
  auto files = std::make_shared<platform::MemoryFiles>();
  const remediate::CodexConfigContext ctx{
      .config = {}, .home = std::nullopt, .clock = platform::host_clock(), .files = files};
  EXPECT_EQ(ctx.files.get(), files.get());
}

}  // namespace
}  // namespace qo::app
