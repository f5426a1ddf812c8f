/*
 * Runs the installer release look-ups against loopback servers and checks the release chosen, its
 * digest, the requests sent, the log lines and the errors. Both fixtures build on the same
 * sandbox, which supplies the https server, the plain HTTP server, the log, the settings and the
 * runtime. A server test first registers its replies, then points a mirror or setting at the
 * server's URL, then blocks on the look-up and compares the result. The request lists grow through
 * a test, so their order and length show which documents were asked for and that nothing reached
 * the plain server. Parsing, scoring and digest reading are tested directly on strings, without a
 * server.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text.h"
#include "install/cc_switch_release.h"
#include "install/fetch_installer_release.h"
#include "install/install_fixture.h"
#include "install/node_release.h"
#include "support/basic_login.h"

namespace qo::install {
namespace {

using testing::AddressLogin;
using testing::block;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::InstallSandbox;
using ::testing::Not;

// The two digests differ in letter and in case, so a result shows both which checksum line it came
// from and that it was lower-cased: a match on kUpperDigest is expected as 64 times 'b'.
const std::string kDigest(64, 'a');
const std::string kUpperDigest(64, 'B');

// Keeps the server's order, so comparing with ElementsAre proves the sequence of requests and that
// there were no others.
std::vector<std::string> targets(const test::TestServer& server) {
  std::vector<std::string> seen;
  for (const auto& r : server.requests()) seen.push_back(r.target);
  return seen;
}

// A JSON index of exactly `size` bytes: one LTS entry, padded with blanks.
std::string index_of_size(std::size_t size) {
  std::string text = R"([{"version":"v20.1.0","lts":"Iron"}])";
  // The blanks go in before the closing bracket, where JSON allows them, so the text stays valid
  // at any length. The bare text is 36 bytes: a size of 40 inserts four blanks. A size below 36
  // would wrap the unsigned subtraction.
  text.insert(text.size() - 1, size - text.size(), ' ');
  return text;
}

class NodeRelease : public ::testing::Test, public InstallSandbox {
 protected:
  // The id comes back as the release's source and in the log line, which is why tests look for
  // "loopback".
  config::MirrorEntry mirror(std::string url) { return {.id = "loopback", .url = std::move(url)}; }

  // Looks up one given mirror without the probe that fetch_installer_release runs first, so the
  // server sees only the index and checksum requests.
  Result<InstallerRelease> fetch(const config::MirrorEntry& entry) {
    return block(rt, fetch_node_release(rt, *lookup, entry));
  }
};

TEST_F(NodeRelease, PicksTheNewestLtsAndItsDigestWithSingleSlashes) {
  // Only entries whose lts is a name are candidates: v24.0.0 has true and v23.0.0 false, so both
  // drop out although they are newer. Of the two left, v22.12.0 wins because 12 is compared with 9
  // as a number; compared as text, v22.9.0 would come out on top.
  server.on("/dist/index.json", test::Reply{.body = R"([{"version":"v23.0.0","lts":false},
                                    {"version":"v22.9.0","lts":"Jod"},
                                    {"version":"v24.0.0","lts":true},
                                    {"version":"v22.12.0","lts":"Jod"},
                                    {"version":"v18.0.0"}])"});
  // The x86 line comes first with another digest, so a match on anything less than the full file
  // name would give 'a's. The comment line, the CRLF ends and the asterisk before the name must
  // not disturb the match.
  server.on("/dist/v22.12.0/SHASUMS256.txt",
            test::Reply{.body = "# sums\r\n" + kDigest + "  node-v22.12.0-x86.msi\r\n" +
                                kUpperDigest + " *node-v22.12.0-x64.msi\r\n"});
  // Blanks around the address and its repeated trailing slashes must go before paths are joined
  // on, or the server would see a target other than the ones registered.
  auto release = fetch(mirror("  " + server.url("/dist///") + "  "));
  ASSERT_TRUE(release.ok()) << release.error().message();
  EXPECT_EQ(json::dump(json::write(*release)),
            R"({"target":"node","version":"v22.12.0","assetName":"node-v22.12.0-x64.msi",)"
            R"("downloadUrl":")" +
                server.url("/dist/v22.12.0/node-v22.12.0-x64.msi") + R"(","sha256":")" +
                std::string(64, 'b') + R"(","source":"loopback","requiresAdmin":true})");
  EXPECT_THAT(targets(server), ElementsAre("/dist/index.json", "/dist/v22.12.0/SHASUMS256.txt"));
  EXPECT_TRUE(
      log.contains("node lts v22.12.0 from loopback: node-v22.12.0-x64.msi (sha256 known)"));
}

TEST(NewestLts, TakesTheGreatestTripleAndTheLaterOfEquals) {
  // All three versions read as the triple (20, 0, 0). The third comes last but its lts is a
  // number, so it does not count, and the later of the other two, "b", is taken.
  auto entries = parse_dist_index(R"([{"version":"v20.0.0","lts":"a"},
                                      {"version":"20.0.0","lts":"b"},
                                      {"version":"v20.0.0-rc.1","lts":1}])");
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(newest_lts(*entries)->lts, "b");
  EXPECT_FALSE(newest_lts({{.version = "v1.0.0", .lts = true}}).has_value());
  // One entry without a version fails the whole index instead of being skipped.
  EXPECT_FALSE(parse_dist_index(R"([{"lts":"a"}])").ok());
}

TEST(DottedVersion, ReadsUpToThreeUnsignedParts) {
  EXPECT_EQ(parse_dotted_version("v20.11.1"), VersionTriple(20, 11, 1));
  // Every leading v is dropped, and parts that are not there count as 0.
  EXPECT_EQ(parse_dotted_version("vv18"), VersionTriple(18, 0, 0));
  EXPECT_EQ(parse_dotted_version("21.0.0-rc.1"), VersionTriple(21, 0, 0));
  // The plus sign is accepted, "x" reads as 0, the third part is too large for an integer and also
  // reads as 0, and a fourth part is ignored.
  EXPECT_EQ(parse_dotted_version("+2.x.99999999999999999999.4"), VersionTriple(2, 0, 0));
}

TEST(FindChecksum, MatchesTheUsualLineFormsOnly) {
  const std::string d(64, 'C');
  // A leading "./" is dropped and the name is compared without regard to case.
  EXPECT_EQ(find_checksum(d + "  ./node.msi", "NODE.MSI"), std::string(64, 'c'));
  // The name may also come first, with the quotes, colon and comma of a JSON-like line around it.
  EXPECT_EQ(find_checksum("\"node.msi\": " + d + ",", "node.msi"), std::string(64, 'c'));
  // A digest with no name beside it cannot be tied to a file, so it is no match here;
  // parse_sidecar_digest is the reader for files about a single asset.
  EXPECT_FALSE(find_checksum(d, "node.msi").has_value());
  // Neither a digest for another file nor a commented-out line with the right name counts.
  EXPECT_FALSE(find_checksum(d + " other.msi\n# " + d + " node.msi", "node.msi").has_value());
}

// Three documents of 16 MiB must each arrive within a lookup's time limit: the test runs alone.
class NodeReleaseTiming : public NodeRelease {};

TEST_F(NodeReleaseTiming, TheIndexLimitIsInclusiveAndHeldWhileStreaming) {
  server.on("/edge/index.json", test::Reply{.body = index_of_size(kReleaseDocumentLimit)});
  server.on("/over/index.json", test::Reply{.body = index_of_size(kReleaseDocumentLimit + 1)});
  // A chunked reply announces no length up front, so the limit can only be kept by counting the
  // bytes as they arrive.
  server.on("/chunked/index.json",
            test::Reply{.body = index_of_size(kReleaseDocumentLimit + 1), .chunked = true});
  EXPECT_TRUE(fetch(mirror(server.url("/edge"))).ok());
  for (std::string base : {"/over", "/chunked"}) {
    auto release = fetch(mirror(server.url(base)));
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error().message(), server.url(base + "/index.json") + ": response too large");
  }
}

TEST_F(NodeRelease, AnUnreadableChecksumFileOnlyLosesTheDigest) {
  const std::string index = R"([{"version":"v20.1.0","lts":"Iron"}])";
  struct Case {
    std::string base;
    test::Reply sums;
  };
  // Three ways for the checksum file to be unreadable: an error status, one byte over the limit,
  // and bytes that are not valid UTF-8. Each must leave the release usable, with an empty digest
  // and a log line naming the file's URL.
  const std::vector<Case> cases{
      {"/missing", test::Reply{.status = 404}},
      {"/big", test::Reply{.body = std::string(kChecksumFileLimit + 1, ' '), .chunked = true}},
      {"/binary", test::Reply{.body = "\xff\xfe  node-v20.1.0-x64.msi"}},
  };
  for (const Case& c : cases) {
    server.on(c.base + "/index.json", test::Reply{.body = index});
    server.on(c.base + "/v20.1.0/SHASUMS256.txt", c.sums);
    auto release = fetch(mirror(server.url(c.base)));
    ASSERT_TRUE(release.ok()) << c.base;
    EXPECT_FALSE(release->sha256.has_value()) << c.base;
    EXPECT_TRUE(log.contains("SHASUMS256.txt unavailable from " +
                             server.url(c.base + "/v20.1.0/SHASUMS256.txt")))
        << c.base;
  }
  // Exactly at the limit is read.
  server.on("/edge/index.json", test::Reply{.body = index});
  std::string sums = kDigest + "  node-v20.1.0-x64.msi\n";
  // The padding starts on a line of its own, after the newline, so it reads as one long comment
  // and leaves the digest line intact while the file grows to exactly the limit.
  sums.append(kChecksumFileLimit - sums.size(), '#');
  server.on("/edge/v20.1.0/SHASUMS256.txt", test::Reply{.body = sums});
  EXPECT_EQ(fetch(mirror(server.url("/edge")))->sha256, kDigest);
}

TEST_F(NodeRelease, ErrorsNameTheMirrorWithItsPasswordMasked) {
  const std::string base = server.url("/gone");
  const std::string with_password = "https://user:password@" + base.substr(8);
  auto release = fetch(mirror(with_password));
  ASSERT_FALSE(release.ok());
  const std::string shown = "https://[REDACTED]@" + base.substr(8) + "/index.json";
  EXPECT_EQ(release.error().message(), "http 404 from " + shown);
  // The masked address must also stand in the error's JSON form, not just in its message.
  EXPECT_EQ(release.error().to_json()["params"]["url"], shown);

  // A body that does not parse takes another error path than a bad status, so the masking is
  // checked there too.
  server.on("/broken/index.json", test::Reply{.body = "not json"});
  release = fetch(mirror("https://user:password@" + server.url("/broken").substr(8)));
  ASSERT_FALSE(release.ok());
  EXPECT_THAT(release.error().message(), Not(HasSubstr("password")));
}

TEST_F(NodeRelease, PlainHttpNeverCarriesALookup) {
  // The plain server has an answer ready, so a failure here comes from the scheme and not from a
  // missing page.
  plain.on("/dist/index.json", test::Reply{.body = "[]"});
  auto release = fetch(mirror(plain.url("/dist")));
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.error().text(), "release lookups must use https");
  // A redirect to plain HTTP is not followed either.
  server.on("/moved/index.json",
            test::Reply{.status = 302, .headers = {{"Location", plain.url("/dist/index.json")}}});
  EXPECT_FALSE(fetch(mirror(server.url("/moved"))).ok());
  // Covers both look-ups above: neither the direct address nor the redirect's target was
  // requested.
  EXPECT_TRUE(plain.requests().empty());
  // An address of blanks only gets its own error, not the one about https.
  EXPECT_EQ(fetch(mirror("  ")).error().text(), "node dist mirror url is empty");
}

// A mirror at an https address whose password a strict URI grammar refuses is looked up: every
// request of the look-up reaches the server with the login the mirror probe sends, or, where the
// URL reader refuses the address, the look-up fails as the probe does, with nothing sent.
TEST_F(NodeRelease, AnHttpsMirrorWithAnyLoginIsLookedUpWithTheProbesLogin) {
  server.on("/files/node/index.json",
            test::Reply{.body = R"([{"version":"v20.1.0","lts":"Iron"}])"});
  // Leaves the node mirror as the only one to probe; a probed registry could add requests and
  // upset the count of three below.
  config.mirrors.npmRegistries.clear();
  const std::string host = "@127.0.0.1:" + std::to_string(server.port()) + "/files/node/";
  // One row at a time, so that a failing row hides none after it.
  const auto look_up = [&](const AddressLogin& c) {
    SCOPED_TRACE(c.login.value_or("refused"));
    // The server keeps the requests of earlier rows, so each row counts from where the last one
    // ended.
    const std::size_t sent = server.requests().size();
    config.mirrors.nodeDist = {{.id = "login", .url = "https://" + c.userinfo + host}};
    auto release = block(rt, fetch_installer_release(context(), InstallTarget::Node));
    const auto requests = server.requests();
    // A row without a login stands for an address the URL reader refuses. The caller gets only the
    // general network error; the cause is found in the log.
    if (!c.login) {
      ASSERT_FALSE(release.ok());
      EXPECT_EQ(release.error().message(), AppError::network("unknown").message());
      EXPECT_EQ(requests.size(), sent);
      EXPECT_TRUE(log.contains("request failed: unknown: invalid port number"));
      // Ends this row only, since the row's checks run inside the lambda; a failed ASSERT likewise
      // leaves just the lambda.
      return;
    }
    ASSERT_TRUE(release.ok()) << release.error().message();
    EXPECT_EQ(release->version, "v20.1.0");
    // The probe, the index and the checksum file.
    ASSERT_EQ(requests.size(), sent + 3);
    EXPECT_EQ(requests[sent].method, "HEAD");
    EXPECT_EQ(requests[sent + 1].target, "/files/node/index.json");
    // Starts at the probe, so the probe, the index and the checksum request are all held to the
    // same login.
    for (std::size_t i = sent; i < requests.size(); ++i) {
      EXPECT_EQ(test::basic_login(requests[i]), *c.login) << requests[i].target;
    }
  };
  for (const AddressLogin& c : testing::address_logins("nodeuser")) look_up(c);
  // Comes after the last row, so it covers the log lines of accepted and refused addresses alike.
  EXPECT_FALSE(log.contains("Secret123"));

  // A login does not make plain HTTP a look-up's address.
  plain.on("/files/node/index.json", test::Reply{.body = "[]"});
  config.mirrors.nodeDist = {
      {.id = "plain",
       .url = "http://nodeuser:p ss Secret123@" + plain.url("/files/node").substr(7)}};
  auto release = block(rt, fetch_installer_release(context(), InstallTarget::Node));
  ASSERT_FALSE(release.ok());
  EXPECT_EQ(release.error().text(), "release lookups must use https");
  // The probe may still reach a plain HTTP mirror with HEAD; what must not arrive there is a
  // request for the index itself.
  for (const auto& request : plain.requests()) EXPECT_EQ(request.method, "HEAD");
}

class CcSwitchRelease : public ::testing::Test, public InstallSandbox {
 protected:
  // Platform and architecture are fixed, so the asset chosen does not depend on the machine that
  // runs the test.
  Result<InstallerRelease> fetch() {
    return block(
        rt, fetch_cc_switch_release(rt, *lookup, config.ccSwitch, Platform::Windows, "x86_64"));
  }
  // The digest is pasted in as raw JSON: the default gives a null, and a caller passing a string
  // must bring its own quotes.
  std::string asset(const std::string& name, const std::string& path,
                    const std::string& digest = "null") {
    return R"({"name":")" + name + R"(","browser_download_url":")" + server.url(path) +
           R"(","digest":)" + digest + "}";
  }
};

TEST_F(CcSwitchRelease, AsksTheApiPlainlyAndTriesSidecarsBeforeSums) {
  // A mirror setting of blanks counts as not set, so the look-up goes to the releases API.
  config.ccSwitch.intranetMirror = "   ";
  config.ccSwitch.releasesApi = server.url("/api/latest");
  const std::string chosen = "CC-Switch-x64-Setup.exe";
  // The order of the list is meant to mislead: the sums file stands before the sidecar, and the
  // arm64 installer before the x64 one. The sidecar spelled ".Sha256" is not requested at all, as
  // the targets below show, while the next test has ".SHA256" tried.
  server.on(
      "/api/latest",
      test::Reply{.body = R"({"tag_name":"v3.1.0","assets":[)" + asset("SHA256SUMS.txt", "/sums") +
                          "," + asset("CC-Switch-arm64-Setup.exe", "/arm") + "," +
                          asset(chosen, "/setup") + "," + asset(chosen + ".sha256", "/sidecar") +
                          "," + asset(chosen + ".Sha256", "/mixed") + "]}"});
  // The failing sidecar is logged and passed over, which makes the look-up go on to the sums file.
  server.on("/sidecar", test::Reply{.status = 404});
  server.on("/sums", test::Reply{.body = kUpperDigest + "  " + chosen + "\n"});
  auto release = fetch();
  ASSERT_TRUE(release.ok()) << release.error().message();
  EXPECT_EQ(release->version, "3.1.0");
  EXPECT_EQ(release->assetName, chosen);
  EXPECT_EQ(release->downloadUrl, server.url("/setup"));
  EXPECT_EQ(release->sha256, std::string(64, 'b'));
  EXPECT_EQ(release->source, "github");
  EXPECT_THAT(targets(server), ElementsAre("/api/latest", "/sidecar", "/sums"));
  const auto api = server.requests().front();
  EXPECT_EQ(api.header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(api.header("X-GitHub-Api-Version"), "2022-11-28");
  EXPECT_FALSE(api.header("Authorization").has_value());
  EXPECT_TRUE(log.contains("cannot read checksum asset " + chosen + ".sha256: "));
}

TEST_F(CcSwitchRelease, ReadsChecksumFilesUpToTheirLimitOnly) {
  config.ccSwitch.intranetMirror = server.url("/intranet/");
  const std::string chosen = "cc-switch.msi";
  std::string edge = kDigest + "  cc-switch.msi\n";
  // Fills the file with line ends to exactly the limit, so the digest is found only if a file of
  // that size is still read.
  edge.append(kChecksumAssetLimit - edge.size(), '\n');
  // The candidates fail one after the other: the first sidecar is a byte too large, the second
  // lies on plain HTTP, and only then does the sums file give the digest. The assets here name
  // their address "url", where the API's list has "browser_download_url".
  server.on("/intranet/latest.json", test::Reply{.body = R"({"version":"3.1.0","assets":[
              {"name":"cc-switch.msi","url":")" + server.url("/msi") +
                                                         R"("},
              {"name":"cc-switch.msi.sha256","url":")" + server.url("/over") +
                                                         R"("},
              {"name":"cc-switch.msi.SHA256","url":")" + plain.url("/plain") +
                                                         R"("},
              {"name":"sha256sums","url":")" + server.url("/edge") +
                                                         R"("}]})"});
  server.on("/over", test::Reply{.body = std::string(kChecksumAssetLimit + 1, '\n')});
  server.on("/edge", test::Reply{.body = edge});
  auto release = fetch();
  ASSERT_TRUE(release.ok()) << release.error().message();
  EXPECT_EQ(release->source, "intranet");
  EXPECT_EQ(release->version, "3.1.0");
  EXPECT_EQ(release->sha256, kDigest);
  EXPECT_TRUE(log.contains(
      "cannot read checksum asset cc-switch.msi.sha256: invalid input: checksum file too large"));
  EXPECT_TRUE(
      log.contains("cannot read checksum asset cc-switch.msi.SHA256: invalid input: release "
                   "lookups must use https"));
  EXPECT_TRUE(plain.requests().empty());
  EXPECT_EQ(targets(server).front(), "/intranet/latest.json");
}

TEST_F(CcSwitchRelease, ReportsStatusMissingAssetsAndMissingSettings) {
  // The query holds a secret, so the URL kept in the error must come without it.
  config.ccSwitch.releasesApi = server.url("/api?token=secret");
  server.on("/api", test::Reply{.status = 500});
  auto failed = fetch();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code(), "http");
  EXPECT_EQ(failed.error().status(), 500);
  EXPECT_THAT(failed.error().url(), ::testing::Not(HasSubstr("secret")));

  config.ccSwitch.releasesApi = server.url("/bare");
  // A zip is not an installer, so the list has nothing to offer. The message shows the version
  // with its v removed.
  server.on("/bare", test::Reply{.body = R"({"tag_name":"v3.2.0","assets":[
      {"name":"cc-switch.zip","browser_download_url":"https://x/z"}]})"});
  EXPECT_EQ(fetch().error().text(), "no CC Switch installer for Windows/x86_64 in github 3.2.0");

  config.ccSwitch.releasesApi = server.url("/broken");
  // Without a tag_name the body counts as malformed; that is reported rather than the missing
  // installer, although the list is empty too.
  server.on("/broken", test::Reply{.body = R"({"assets":[]})"});
  EXPECT_EQ(fetch().error().message(), AppError::network("body").message());

  config.ccSwitch.releasesApi = " ";
  EXPECT_EQ(fetch().error().message(), AppError::config("ccSwitch.releasesApi is empty").message());
}

TEST(ScoreReleaseAsset, RanksKindAndFitForThisMachine) {
  const auto score = [](std::string_view name) -> std::optional<int> {
    auto s = score_release_asset(Platform::Windows, ArchClass::X64, 0, name);
    return s ? std::optional<int>(s->score) : std::nullopt;
  };
  // The tens tell how well the architecture fits and the units the kind of file: x64 gives 30 and
  // a setup .exe 3, so 33. An .msi gives 2, a universal build 20, a name without an architecture
  // 10 and ia32 nothing, so fit outweighs kind.
  EXPECT_EQ(score("CC-Switch-x64-Setup.exe"), 33);
  EXPECT_EQ(score("cc-switch_amd64.MSI"), 32);
  EXPECT_EQ(score("cc-switch-universal.msi"), 22);
  EXPECT_EQ(score("cc-switch.msi"), 12);
  EXPECT_EQ(score("cc-switch-ia32-setup.exe"), 3);
  // No score at all means the asset cannot be chosen: a foreign architecture, an archive, or
  // another platform's package.
  EXPECT_EQ(score("cc-switch-arm64.msi"), std::nullopt);
  EXPECT_EQ(score("cc-switch-x64.zip"), std::nullopt);
  EXPECT_EQ(score("cc-switch.dmg"), std::nullopt);
  // Blanks are trimmed, but the v stays when no number follows it, and a capital V stays too.
  EXPECT_EQ(strip_v_prefix(" vNext "), "vNext");
  EXPECT_EQ(strip_v_prefix("V3.1.0"), "V3.1.0");
  EXPECT_EQ(parse_sha256_digest(" sha256:" + kUpperDigest), std::string(64, 'b'));
  EXPECT_FALSE(parse_sha256_digest(std::string(63, 'a')).has_value());
  // Comments and empty lines are skipped and the first digest wins, so the second one is not
  // looked at.
  EXPECT_EQ(parse_sidecar_digest("# c\n\n" + kDigest + "  file\n" + kUpperDigest), kDigest);
}

TEST(CodexAppRelease, NamesThePackageFromTheSetting) {
  struct Case {
    std::string x64;
    std::string arm64;
    std::string asset;
  };
  // The name is the last segment of the URL's path if that is an .msix file. A path ending in a
  // slash has no such segment, and a name in the query does not count, so both get the fixed name.
  const std::vector<Case> cases{
      {"  https://cdn.example/app/Codex-1.2.msix ", "", "Codex-1.2.msix"},
      {"https://cdn.example/app/", "", "ChatGPT (Codex).msix"},
      {"https://cdn.example/get?file=a.msix", "", "ChatGPT (Codex).msix"},
  };
  for (const Case& c : cases) {
    config::CodexAppSpec spec{.windowsMsixX64 = c.x64, .windowsMsixArm64 = c.arm64};
    auto release = codex_app_release(spec, Platform::Windows, "x86_64");
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release->assetName, c.asset);
    EXPECT_EQ(release->downloadUrl, std::string(text::trim(c.x64)));
    // The address comes from a setting and no checksum is looked up, so the digest is written as
    // null.
    EXPECT_EQ(json::dump(json::write(*release)).find(R"("sha256":null,"source":"static")") !=
                  std::string::npos,
              true);
  }
  // A configured arm64 package must not stand in for the missing x64 one: both rows fail alike.
  for (std::string arm64 : {"", "https://cdn.example/arm.msix"}) {
    config::CodexAppSpec spec{.windowsMsixX64 = "   ", .windowsMsixArm64 = arm64};
    auto release = codex_app_release(spec, Platform::Windows, "x86_64");
    ASSERT_FALSE(release.ok());
    EXPECT_EQ(release.error().code(), "config");
    EXPECT_EQ(release.error().text(), "codexApp download url is not configured for this platform");
  }
}

TEST_F(CcSwitchRelease, TheCommandProbesFirstAndRefusesNpmTools) {
  // Both mirrors share one path, so any request for another target shows up in the loop at the
  // end.
  config.mirrors.nodeDist = {{.id = "probe", .url = server.url("/probe/")}};
  config.mirrors.npmRegistries = {{.id = "npm", .url = server.url("/probe/")}};
  // The address is only passed on in the release; a request for it would break the check on the
  // targets.
  config.codexApp.windowsMsixX64 = server.url("/never/app.msix");
  for (InstallTarget target : {InstallTarget::Codex, InstallTarget::ClaudeCode}) {
    auto refused = block(rt, fetch_installer_release(context(), target));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "npm packages are installed by command, not downloaded");
  }
  auto app = block(rt, fetch_installer_release(context(), InstallTarget::CodexApp));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app->assetName, "app.msix");
  // Only the probes went out.
  for (const auto& target : targets(server)) EXPECT_EQ(target, "/probe/");
  // The loop above also passes on an empty list, so this line is what proves that the probes were
  // sent.
  EXPECT_FALSE(targets(server).empty());
}

}  // namespace
}  // namespace qo::install
