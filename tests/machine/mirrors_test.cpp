#include "machine/mirrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "checks/check_fixture.h"

namespace qo::machine {
namespace {

using namespace std::chrono_literals;
using checks::testing::block;
using checks::testing::CheckSandbox;
using checks::testing::LogCapture;

MirrorProbe reachable(const std::string& url, uint64_t ms) {
  return {"", url, true, ms, 200, std::nullopt};
}

TEST(ChooseMirrorTest, FastestUnlessOfficialIsClose) {
  const std::vector<config::MirrorEntry> entries{{"official", "o", ""}, {"mirror", "m", ""}};
  EXPECT_EQ(choose_mirror(entries, {reachable("o", 180), reachable("m", 60)})->id, "official");
  EXPECT_EQ(choose_mirror(entries, {reachable("o", 230), reachable("m", 60)})->id, "mirror");
  EXPECT_EQ(choose_mirror(entries, {reachable("o", 210), reachable("m", 60)})->id,
            "official");  // 60 + 150
  // Nothing answers: the first entry all the same.
  MirrorProbe down{"", "o", false, std::nullopt, std::nullopt, "connect"};
  EXPECT_EQ(choose_mirror(entries, {down})->id, "official");
  EXPECT_EQ(choose_mirror({}, {}), std::nullopt);
  // Ties go to the earlier entry.
  const std::vector<config::MirrorEntry> two{{"a", "a", ""}, {"b", "b", ""}};
  EXPECT_EQ(choose_mirror(two, {reachable("b", 50), reachable("a", 50)})->id, "a");
  // Only the first probe of a URL counts; one without a latency makes the entry unreachable.
  MirrorProbe no_latency = reachable("a", 0);
  no_latency.latencyMs.reset();
  EXPECT_EQ(choose_mirror(two, {no_latency, reachable("a", 1), reachable("b", 900)})->id, "b");
  // Saturating addition.
  EXPECT_EQ(
      choose_mirror(entries, {reachable("o", UINT64_MAX), reachable("m", UINT64_MAX - 1)})->id,
      "official");
}

TEST(SelectMirrorsTest, ProbesBothListsAtOnceAndChoosesInEach) {
  CheckSandbox box;
  test::TestServer server(test::TestServer::Mode::Http);
  // The two that answer hold their answers until both probes have arrived, so both lists are
  // probed at once; the two others refuse the connection, so which one wins does not depend on
  // how fast the machine is (the 150 ms preference is the choice's own test above).
  auto arrived = std::make_shared<std::atomic<int>>(0);
  auto together = std::make_shared<std::atomic<int>>(0);
  for (const std::string path : {"/official/", "/fast/"}) {
    server.on(path, [arrived, together](const test::RecordedRequest&) {
      ++*arrived;
      return test::Reply{.status = 200, .release = [arrived, together] {
                           if (*arrived < 2) return false;
                           ++*together;
                           return true;
                         }};
    });
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::closed_port());
  config::Mirrors mirrors;
  mirrors.probeTimeoutMs = 30000;
  mirrors.npmRegistries = {{"official", server.url("/official/"), ""},
                           {"npmmirror", refused + "/npm/", ""}};
  mirrors.nodeDist = {{"official", refused + "/node/", "page"},
                      {"npmmirror", server.url("/fast/"), "page2"}};
  auto ctx = box.context();
  LogCapture logs;
  MirrorSelection chosen =
      block(box.rt, select_mirrors(box.rt, *ctx.http, *ctx.clock, mirrors, std::nullopt));
  EXPECT_EQ(together->load(), 2) << "the two lists were probed one after the other";
  EXPECT_EQ(chosen.npmRegistry.id, "official");
  EXPECT_EQ(chosen.nodeDist.id, "npmmirror");
  ASSERT_EQ(chosen.probes.size(), 4u);
  EXPECT_EQ(chosen.probes[0].url, server.url("/official/"));
  EXPECT_EQ(chosen.probes[2].url, refused + "/node/");
  EXPECT_FALSE(chosen.probes[2].reachable);
  EXPECT_TRUE(logs.contains("mirror choice: npm=official node=npmmirror (avoiding None)"));

  mirrors.nodeDist.clear();  // the avoid rule concerns the registries alone
  MirrorSelection avoided = block(
      box.rt, select_mirrors(box.rt, *ctx.http, *ctx.clock, mirrors, std::string("npmmirror")));
  EXPECT_EQ(avoided.npmRegistry.id, "official");
  EXPECT_TRUE(logs.contains("(avoiding Some(\"npmmirror\"))"));
  MirrorSelection avoid_official = block(
      box.rt, select_mirrors(box.rt, *ctx.http, *ctx.clock, mirrors, std::string(" official ")));
  EXPECT_EQ(avoid_official.npmRegistry.id, "npmmirror");
  EXPECT_TRUE(logs.contains("(avoiding Some(\" official \"))"));

  // Empty lists: the built-in official entries, no probe.
  MirrorSelection empty = block(
      box.rt, select_mirrors(box.rt, *ctx.http, *ctx.clock, config::Mirrors{}, std::string("  ")));
  EXPECT_TRUE(empty.probes.empty());
  EXPECT_EQ(empty.npmRegistry.id, "official");
  EXPECT_EQ(empty.npmRegistry.url, checks::testing::shipped_config().mirrors.npmRegistries[0].url);
  EXPECT_EQ(empty.nodeDist.id, "official");
  EXPECT_FALSE(empty.nodeDist.downloadPage.empty());
  EXPECT_TRUE(logs.contains("(avoiding Some(\"  \"))"));
}

}  // namespace
}  // namespace qo::machine
