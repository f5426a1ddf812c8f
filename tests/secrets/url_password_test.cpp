// Where the login of an address begins and ends, as every masking of an address finds it.
#include "secrets/url_password.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "secrets/mask.h"
#include "secrets/redact.h"
#include "support/address_logins.h"
#include "support/url_login_cases.h"

namespace qo {
namespace {

TEST(UrlLogin, IsFoundWhereTheReaderFindsOneAndMaskedWhole) {
  for (const testing::AddressLogin& row : testing::address_logins()) {
    EXPECT_EQ(SecretMask().mask_address(row.address), row.shown) << row.what;
    EXPECT_EQ(mask_url_password(row.address), row.shown) << row.what;
  }
  EXPECT_EQ(url_password("https:corpuser:Secret123@gateway.corp.example/v1"), "Secret123");
  EXPECT_EQ(url_password("https://us:p q\\x@host/"), "p q\\x");
  EXPECT_EQ(url_password("https://h.example:8443/v1?mail=a@b.example"), std::nullopt);
}

struct Masked {
  std::string what;
  std::string text;
  std::string as_value;  // read as one value
  std::string as_text;   // read among words
};

// Each text shown as a value and among words, which is how `redact` reads it.
void expect_masked(const std::vector<Masked>& rows) {
  for (const Masked& row : rows) {
    EXPECT_EQ(mask_url_password(row.text), row.as_value) << row.what;
    EXPECT_EQ(mask_url_password(row.text, ReadAs::Text), row.as_text) << row.what;
    EXPECT_EQ(redact(row.text), row.as_text) << row.what;
  }
}

// The reader drops tabs and line breaks wherever they stand; read as a value, so does the rule.
// Among words a line is read by itself, so a login never runs on into the next line.
TEST(UrlLogin, IsReadPastWhatTheReaderDrops) {
  expect_masked({
      {"a tab after the scheme", "https:\t//user:password1@h", "https:\t//[REDACTED]@h",
       "https:\t//[REDACTED]@h"},
      {"a tab among the slashes", "https:/\t/user:password1@h", "https:/\t/[REDACTED]@h",
       "https:/\t/[REDACTED]@h"},
      {"a tab in the scheme", "ht\ttps:user:password1@h", "ht\ttps:[REDACTED]@h",
       "ht\ttps:[REDACTED]@h"},
      {"a tab in the password, among words", "x https://us:Sec\tret123@host/ y",
       "x https://[REDACTED]@host/ y", "x https://[REDACTED]@host/ y"},
      {"a line break in the password", "https://user:abcd\nefghijkl@gateway.example/v1",
       "https://[REDACTED]@gateway.example/v1", "https://user:abcd\nefghijkl@gateway.example/v1"},
      {"a line without an end before an address on the next",
       "see https://user:word\nadmin = x@example.com", "see https://[REDACTED]@example.com",
       "see https://user:word\nadmin = x@example.com"},
      {"a line break in the user", "https://us\ner:password1@gateway.example/v1",
       "https://[REDACTED]@gateway.example/v1", "https://us\ner:password1@gateway.example/v1"},
      {"a line break before the slashes", "https:\n//user:password1@h", "https:\n//[REDACTED]@h",
       "https:\n//user:password1@h"},
      {"a scheme after a line break", "see\nhttps:user:password1@h", "see\nhttps:[REDACTED]@h",
       "see\nhttps:[REDACTED]@h"},
      {"a tab and nothing else after the colon", "https://u:\t@h.example/",
       "https://u:\t@h.example/", "https://u:\t@h.example/"},
  });
}

// A password that holds an address-like text, "/", "?", "#", "\" or a blank is masked whole, not
// cut where a new address or its authority seems to begin.
TEST(UrlLogin, AddressLikeTextInAPasswordIsMaskedWhole) {
  expect_masked({
      {"a slash and a web scheme", "https://us:a/ws:b@host/", "https://[REDACTED]@host/",
       "https://[REDACTED]@host/"},
      {"another scheme and two slashes", "https://us:x://y@host/", "https://[REDACTED]@host/",
       "https://[REDACTED]@host/"},
      {"a blank, a slash and a scheme", "https://us:p /http:q@host/", "https://[REDACTED]@host/",
       "https://[REDACTED]@host/"},
      {"quoted in a text", "u = 'https://us:a/ws:b@host/' # note",
       "u = 'https://[REDACTED]@host/' # note", "u = 'https://[REDACTED]@host/' # note"},
      {"a blank in the password", "http://user:abcd efghijklmnop@127.0.0.1:9",
       "http://[REDACTED]@127.0.0.1:9", "http://[REDACTED]@127.0.0.1:9"},
      {"a blank, quoted in an error",
       "Unsupported proxy syntax in 'http://user:abcd efghijklmnop@127.0.0.1:9'",
       "Unsupported proxy syntax in 'http://[REDACTED]@127.0.0.1:9'",
       "Unsupported proxy syntax in 'http://[REDACTED]@127.0.0.1:9'"},
      {"a blank before a question mark", "x https://us:p ?q@host/ y",
       "x https://[REDACTED]@host/ y", "x https://[REDACTED]@host/ y"},
      // Several addresses on a line each keep their own login.
      {"each its own", "see http://e:f<g>@h2 and ftp://i:j@k@h3/ or https:x:y@h4",
       "see http://[REDACTED]@h2 and ftp://[REDACTED]@h3/ or https:[REDACTED]@h4",
       "see http://[REDACTED]@h2 and ftp://[REDACTED]@h3/ or https:[REDACTED]@h4"},
  });
  EXPECT_EQ(url_password("https://us:a/ws:b@host/"), "a/ws:b");
}

// Among words, a white space, a quote or an angle bracket after a whole host ends the address:
// what follows is words of the text, as a value it is the reader's.
TEST(UrlLogin, AmongWordsAnAddressEndsAfterAWholeHost) {
  expect_masked({
      {"an at sign past a blank", "ftp://u:p@host a@b", "ftp://[REDACTED]@b",
       "ftp://[REDACTED]@host a@b"},
      {"an at sign past a quote", R"({"url":"http://u:p@host","to":"a@b"})",
       R"({"url":"http://[REDACTED]@b"})", R"({"url":"http://[REDACTED]@host","to":"a@b"})"},
      {"a host, then words", "https://gw.test says a:b@c", "https://[REDACTED]@c",
       "https://gw.test says a:b@c"},
      {"a host and port, then words", "Proxy https://proxy.corp:8080 for user: bob@corp.com",
       "Proxy https://[REDACTED]@corp.com", "Proxy https://proxy.corp:8080 for user: bob@corp.com"},
      {"a host, then a line", "https://gateway.example\n- Contact: ops@corp.example",
       "https://[REDACTED]@corp.example", "https://gateway.example\n- Contact: ops@corp.example"},
      {"an angle bracket", "see <https://a:b@gw.test> now", "see <https://[REDACTED]@gw.test> now",
       "see <https://[REDACTED]@gw.test> now"},
      {"a quote in the password", "url=https://a:it's@gw.test", "url=https://[REDACTED]@gw.test",
       "url=https://[REDACTED]@gw.test"},
      {"the reader refuses it", "see http://localhost:port/ or mail me@example.com",
       "see http://[REDACTED]@example.com", "see http://localhost:port/ or mail me@example.com"},
  });
}

// Names like a credential's, emails and "@" in plain text, addresses without a password and
// numbers: no reading changes a byte.
TEST(UrlLogin, LookAlikesAreKeptByteForByte) {
  for (const std::string& text : testing::kLookAlikeTexts) {
    EXPECT_EQ(mask_url_password(text), text);
    EXPECT_EQ(mask_url_password(text, ReadAs::Text), text);
    EXPECT_EQ(SecretMask().mask_address(text), text);
    EXPECT_EQ(redact(text), text);
  }
}

// A text of many addresses: each login is found, none inside another, and the rest is kept.
TEST(UrlLogin, EveryAddressOfATextHasItsOwn) {
  EXPECT_EQ(mask_url_password("see http://e:f<g>@h2 and ftp://i:j@k@h3/ or https:x:y@h4"),
            "see http://[REDACTED]@h2 and ftp://[REDACTED]@h3/ or https:[REDACTED]@h4");
  // A login the reader refuses runs on over an address inside it to where that one's ends.
  EXPECT_EQ(mask_url_password("http://a:b/http:c@d\ne@h/ https://x:y@h/"),
            "http://[REDACTED]@h/ https://[REDACTED]@h/");
  // "://" alone opens an address, of some scheme.
  EXPECT_EQ(redact("x ://a:b@c"), "x ://[REDACTED]@c");
  // The reader strips only the login it reads.
  EXPECT_EQ(without_user_info("https:///u:p@ss@h.example/v1"), "https:///h.example/v1");
  EXPECT_EQ(without_user_info("https:\t//u:p@h.example/v1"), "https:\t//h.example/v1");
  EXPECT_EQ(without_user_info("https://us:p q\\x@host/"), "https://us:p q\\x@host/");
}

// The password as the reader reads it, and as written, are known as secrets.
TEST(UrlLogin, APasswordIsKnownInTheFormsAProgramPrints) {
  EXPECT_EQ(url_password_forms("https://u:pa\t%40ss@h.example/"),
            (std::vector<std::string>{"pa%40ss", "pa\t%40ss", "pa@ss"}));
  EXPECT_EQ(url_password("\x01 https://u:secret@h.example/ \n"), "secret");
}

}  // namespace
}  // namespace qo
