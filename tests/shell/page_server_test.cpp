/*
 * Tests how a request path becomes a response from Brotli-packed files. TestPage builds a small
 * stored page, PageFiles unpacks from it, and serve_page picks the file, its type and its headers;
 * the StoredPage tests do the same with the page built into the program. Paths that match no file
 * fall back to the entry page, so a 500 appears only when that is absent too. The content security
 * policy goes out with HTML and not with scripts, styles or images.
 */
#include "shell/page_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/page_files.h"

namespace qo::shell {
namespace {

std::vector<unsigned char> pack(const std::string& text) {
  // size works both ways: it tells the encoder the room in out and comes back as the length
  // written. Cutting out to that length matters, because unpack_brotli refuses bytes after the end
  // of the stream.
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A stored page made in the test: the files given, each packed as the build packs them.
class TestPage {
 public:
  TestPage(std::vector<std::pair<std::string, std::string>> files, std::string digest,
           std::vector<std::string> raw_keys = {}) {
    for (auto& [key, text] : files) add(key, pack(text));
    for (auto& key : raw_keys) add(key, {0x1b, 0x02, 0xff, 0xff});  // not a Brotli stream
    digest_ = std::move(digest);
    // Built last, when entries_ is complete and digest_ has its final value.
    page_ = StoredPage{entries_, "", digest_, {}};
  }
  const StoredPage& page() const { return page_; }

 private:
  void add(const std::string& key, std::vector<unsigned char> bytes) {
    keys_.push_back(key);
    packed_.push_back(std::move(bytes));
    // Rebuilt from the start on every call, so entries_ has one entry per key, in the order added.
    entries_.clear();
    for (size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], packed_[i]});
  }
  // Deques, because push_back on them leaves references to existing elements valid; a growing
  // vector would move its elements, and with them the characters of short strings.
  std::deque<std::string> keys_;
  std::deque<std::vector<unsigned char>> packed_;
  std::vector<StoredFile> entries_;
  std::string digest_;
  StoredPage page_;
};

const std::string kIndex = "<!doctype html><title>Quorvalent Onboarding</title><div id=root>";
const std::string kScript = "console.log('page');";
const std::string kStyle = "body{margin:0}";
const std::string kDigest = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
// The five directives of the stored policy followed by a script-src that serve_page adds, made of
// 'self' and the digest of the page in use.
const std::string kPolicyWithScripts =
    "default-src 'self'; img-src 'self' asset: asset://localhost data: https:; style-src 'self' "
    "'unsafe-inline'; connect-src 'self' ipc: ipc://localhost; font-src 'self' data:; script-src "
    "'self' " +
    kDigest;

// The returned TestPage is constructed directly in the caller's variable, never copied or moved,
// so whatever page_ refers to inside the object stays at its address.
TestPage sample_page() {
  // The eight signature bytes of a PNG file, then zero bytes, so that a body that is not text
  // passes through packing and serving as well.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string(64, '\0');
  return TestPage({{"/index.html", kIndex},
                   {"/assets/index-X1.js", kScript},
                   {"/assets/index-X1.css", kStyle},
                   {"/logo.png", png},
                   {"/guide.html", "<p>guide"},
                   {"/manual/index.html", "<p>manual"}},
                  kDigest, {"/broken.js"});
}

struct Case {
  std::string path;
  std::string body;          // expected body
  std::string content_type;  // expected "Content-Type"
  bool policy;               // whether "Content-Security-Policy" is sent
};

// Type and policy follow the file that is served, not the name that was asked for:
// "/assets/index-OTHER.js" is answered with the entry page, as text/html with the policy. A path
// that matches nothing still gets status 200.
TEST(PageServer, ServesStoredFilesWithTypesPolicyAndFallbacks) {
  TestPage page = sample_page();
  PageFiles files(page.page());
  const std::vector<Case> cases = {
      {"/", kIndex, "text/html", true},
      {"/index.html", kIndex, "text/html", true},
      {"/index.html/", kIndex, "text/html", true},
      {"/index%2Ehtml", kIndex, "text/html", true},
      {"/INDEX.HTML", kIndex, "text/html", true},  // exact keys: reached by the last fallback
      {"/assets/index-X1.js", kScript, "text/javascript", false},
      {"/assets/index-X1.js?v=2", kScript, "text/javascript", false},
      {"/assets/index-X1.css", kStyle, "text/css", false},
      {"/guide", "<p>guide", "text/html", true},              // path + ".html"
      {"/manual/", "<p>manual", "text/html", true},           // path + "/index.html"
      {"/help-topic", kIndex, "text/html", true},             // unknown word
      {"/assets/index-OTHER.js", kIndex, "text/html", true},  // script name not stored
      {"/broken.js", kIndex, "text/html", true},              // unreadable stream counts as missing
      {"/%zz", kIndex, "text/html", true},                    // malformed escape
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PageResponse response = serve_page(files, stored_policy(), kAppOrigin, c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.header("Content-Type"), c.content_type);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), std::string(kAppOrigin));
    if (c.policy) {
      EXPECT_EQ(response.header("Content-Security-Policy"), kPolicyWithScripts);
    } else {
      // The header must be absent, not merely empty.
      EXPECT_FALSE(response.header("Content-Security-Policy"));
    }
  }
  PageResponse logo = serve_page(files, stored_policy(), kAppOrigin, "/logo.png");
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  EXPECT_EQ(logo.body.substr(0, 4), "\x89PNG");
}

TEST(PageServer, WithoutEntryPageAnswers500) {
  // With no "/index.html" stored, the last fallback fails as well. For "/nothing%20here/?q=1" the
  // query goes first, then the outer slashes, and "%20" becomes a blank, which leaves "nothing
  // here".
  TestPage page({{"/assets/a.js", kScript}}, kDigest);
  PageFiles files(page.page());
  // The text names the path as read from the request: query, one trailing and one leading "/"
  // dropped, escapes decoded, the empty path read as the entry page.
  const std::pair<std::string, std::string> cases[] = {
      {"/nothing/here", "asset not found: nothing/here"},
      {"/nothing%20here/?q=1", "asset not found: nothing here"},
      {"/", "asset not found: index.html"},
  };
  for (const auto& [path, body] : cases) {
    SCOPED_TRACE(path);
    PageResponse response = serve_page(files, stored_policy(), kAppOrigin, path);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), std::string(kAppOrigin));
    EXPECT_FALSE(response.header("Content-Security-Policy"));
  }
}

// The stored policy has no script-src of its own; that directive is added per response, because it
// depends on the digest of the stored page.
TEST(PageServer, StoredPolicyHasFiveDirectivesAndNoScriptSource) {
  EXPECT_EQ(policy_text(stored_policy()),
            "default-src 'self'; img-src 'self' asset: asset://localhost data: https:; "
            "style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: ipc://localhost; "
            "font-src 'self' data:");
}

// Builds a policy source from a text: SHA-256 gives 32 bytes, which Base64 turns into 44
// characters. EVP_EncodeBlock also writes a closing zero byte, so b64 needs at least 45 bytes.
std::string sha256_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The page built into this program.
TEST(StoredPage, EntryPagePolicyListsTheDigestOfTheShellScript) {
  const StoredPage& stored = stored_page();
  // An empty text has a digest too, so without this check the comparison below could pass with no
  // script at all.
  ASSERT_FALSE(stored.shell_script.empty());
  const std::string digest = sha256_source(stored.shell_script);
  EXPECT_EQ(stored.shell_script_digest, digest);
  // 8 characters for the opening quote and "sha256-", 44 for the digest and 1 for the closing
  // quote.
  EXPECT_EQ(digest.size(), 53u);

  PageFiles files(stored);
  for (const char* path : {"/", "/index.html"}) {
    PageResponse response = serve_page(files, stored_policy(), kAppOrigin, path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(response.header("Content-Security-Policy"),
              policy_text(stored_policy()) + "; script-src 'self' " + digest);
  }
}

TEST(StoredPage, EveryFileUnpacksAndScriptsAreServedWithoutPolicy) {
  PageFiles files(stored_page());
  // Keeps the test from passing when the listing is empty or holds no script, since the checks in
  // the loop would then never run.
  bool saw_script = false;
  for (const StoredFile& file : files.listing()) {
    SCOPED_TRACE(std::string(file.key));
    // ASSERT, because the body comparison below dereferences the same result.
    ASSERT_TRUE(files.get(file.key).has_value());
    if (file.key.ends_with(".js")) {
      saw_script = true;
      PageResponse response = serve_page(files, stored_policy(), kAppOrigin, file.key);
      EXPECT_EQ(response.header("Content-Type"), "text/javascript");
      EXPECT_FALSE(response.header("Content-Security-Policy"));
      EXPECT_EQ(response.body, *files.get(file.key));
    }
  }
  EXPECT_TRUE(saw_script);
  PageResponse unknown = serve_page(files, stored_policy(), kAppOrigin, "/no/such/topic");
  EXPECT_EQ(unknown.body, *files.get("/index.html"));
}

// The input has to be exactly one complete stream. The same bytes unpack first and are refused
// once a single byte is appended, and empty input gives no result instead of an empty text.
TEST(StoredPage, BrotliStreamWithTrailingBytesIsRefused) {
  std::vector<unsigned char> packed = pack("hello");
  EXPECT_EQ(unpack_brotli(packed), "hello");
  packed.push_back(0);
  EXPECT_FALSE(unpack_brotli(packed));
  EXPECT_FALSE(unpack_brotli({}));
}

}  // namespace
}  // namespace qo::shell
