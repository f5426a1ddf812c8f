// The contexts cannot be built without the machine's facilities: a forgotten wire is a compile
// error, never the real machine or a null pointer at run time. What they mask with is what the
// application has learned, never a copy of it.
#include <type_traits>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/app_state.h"
#include "checks/context.h"
#include "docs/fetch.h"
#include "docs/remote_backoff.h"
#include "install/context.h"
#include "install/start_install.h"
#include "remediate/codex_config.h"
#include "secrets/secret_matcher.h"
#include "verify/context.h"

namespace qo::app {
namespace {

// A facility member that a context must be handed: it has no default and takes no null.
template <class Member>
constexpr bool wired =
    !std::is_default_constructible_v<Member> && !std::is_constructible_v<Member, std::nullptr_t> &&
    std::is_constructible_v<Member, std::shared_ptr<typename Member::element_type>>;

TEST(Contexts, NoneIsBuiltWithoutItsFacilities) {
  static_assert(!std::is_default_constructible_v<checks::CheckContext>);
  static_assert(!std::is_default_constructible_v<docs::DocsContext>);
  static_assert(!std::is_default_constructible_v<remediate::CodexConfigContext>);
  static_assert(!std::is_default_constructible_v<docs::RemoteBackoff>);

  static_assert(wired<decltype(checks::CheckContext::http)>);
  static_assert(wired<decltype(checks::CheckContext::registry)>);
  static_assert(wired<decltype(checks::CheckContext::folders)>);
  static_assert(wired<decltype(checks::CheckContext::files)>);
  static_assert(wired<decltype(checks::CheckContext::env)>);
  static_assert(wired<decltype(checks::CheckContext::runner)>);
  static_assert(wired<decltype(checks::CheckContext::clock)>);
  static_assert(wired<decltype(docs::DocsContext::http)>);
  static_assert(wired<decltype(docs::DocsContext::files)>);
  static_assert(wired<decltype(docs::DocsContext::clock)>);
  static_assert(wired<decltype(remediate::CodexConfigContext::clock)>);
  static_assert(wired<decltype(remediate::CodexConfigContext::files)>);
  static_assert(wired<decltype(remediate::CodexConfigContext::learned)>);
  static_assert(wired<decltype(install::InstallerFiles::files)>);
  static_assert(wired<decltype(install::InstallContext::jobs)>);
  static_assert(wired<decltype(install::InstallContext::downloads)>);
  // What a command learns from the machine goes to the application's secrets, never to a copy.
  static_assert(wired<decltype(checks::CheckContext::learned)>);
  static_assert(wired<decltype(install::InstallContext::learned)>);
  static_assert(wired<decltype(verify::VerifyContext::learned)>);
  // What the same member was before: it could be left out.
  static_assert(!wired<std::shared_ptr<const platform::Files>>);
  // What a context borrows it holds by reference: it cannot be absent either.
  static_assert(std::is_reference_v<decltype(checks::CheckContext::runtime)>);
  static_assert(std::is_reference_v<decltype(docs::DocsContext::runtime)>);
  static_assert(std::is_reference_v<decltype(docs::DocsContext::backoff)>);

  // What is handed over is what the context holds.
  auto files = std::make_shared<platform::MemoryFiles>();
  const remediate::CodexConfigContext ctx{.config = {},
                                          .home = std::nullopt,
                                          .clock = platform::host_clock(),
                                          .files = files,
                                          .learned = std::make_shared<LearnedSecrets>()};
  EXPECT_EQ(ctx.files.get(), files.get());
}

// Nor can a wire hold nothing at run time: an empty pointer is refused where it is handed over,
// and a wire moved from still holds its facility.
TEST(Contexts, AWireNeverHoldsNothing) {
  std::shared_ptr<const platform::Clock> none;
  EXPECT_DEATH(Wired<const platform::Clock> wire(none), "a facility was wired with nothing");

  Wired<const platform::Clock> wire = platform::host_clock();
  Wired<const platform::Clock> taken = std::move(wire);
  EXPECT_EQ(wire.get(), taken.get());  // NOLINT(bugprone-use-after-move): the point
  EXPECT_NE(wire.get(), nullptr);
}

// Every command masks its texts with the one matcher of what is learned: after a config.toml of
// many credentials is learned, the commands that show text (the status again, diagnoses, the
// report's hundreds of cells, refusals) build no matcher, however many texts they mask.
TEST(Contexts, TheyMaskWithTheMatcherOfWhatIsLearnedNeverACopy) {
  testing::TempApp app;
  std::string toml;
  for (int i = 0; i < 2000; ++i) {
    toml += "k" + std::to_string(i) + "_token = \"value-" + std::to_string(i * 7919) + "-x\"\n";
  }
  app.root.write(".codex/config.toml", toml);
  app.start();
  ASSERT_TRUE(app.call("codex_config_status").reply.ok);
  ASSERT_EQ(app.state->secrets->snapshot()->size(), 2000u);

  const std::size_t built = secret_matchers_built();
  for (int round = 0; round < 3; ++round) {
    const testing::Answer status = app.call("codex_config_status");
    ASSERT_TRUE(status.reply.ok);
    EXPECT_EQ(status.reply.value["currentRedacted"].get<std::string>().find("value-7919-x"),
              std::string::npos);
    const json::Value symptoms = {{{"kind", "app_blocked_by_os"}, {"app", "value-15838-x"}}};
    const testing::Answer diagnosed = app.call("diagnose", {{"request", {{"symptoms", symptoms}}}});
    ASSERT_TRUE(diagnosed.reply.ok) << json::dump(diagnosed.reply.value);
    EXPECT_EQ(diagnosed.reply.value[0]["params"]["app"], "[REDACTED]");
    const testing::Answer report =
        app.call("build_diagnostic_report", {{"diagnoses", diagnosed.reply.value}});
    ASSERT_TRUE(report.reply.ok) << json::dump(report.reply.value);
    EXPECT_EQ(app.call("value-23757-x").reply.value, "Command [REDACTED] not found");
  }
  EXPECT_EQ(secret_matchers_built(), built);
}

}  // namespace
}  // namespace qo::app
