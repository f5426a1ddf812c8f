// The secrets a piece of work knows, masked whatever their shape, and the passwords of URLs:
// masked for the page and filled in again when a masked URL comes back.
#include "core/known_secrets.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/url_password.h"

namespace qo {
namespace {

TEST(KnownSecrets, MasksEveryKnownSecretAndKeepsTheShownFormOfAValue) {
  KnownSecrets secrets;
  secrets.add_key("qkey7HtR3mWx9Lp4");
  secrets.add(" abcdef0123456789 ");
  secrets.add("p@ss-w0rd");
  secrets.add("abc");  // too short to mask
  struct Case {
    std::string text;
    std::string masked;
  };
  for (const Case& c : std::vector<Case>{
           {"key qkey7HtR3mWx9Lp4 and abcdef0123456789", "key [REDACTED] and [REDACTED]"},
           {R"({"v":"abcdef0123456789"})", R"({"v":"[REDACTED]"})"},
           {"https://u:p%40ss-w0rd@h/", "https://[REDACTED]@h/"},
           {"user p%40ss-w0rd", "user [REDACTED]"},
           // A typed key's masked form goes; a value's, as the program shows it, stays.
           {"qke****9Lp4 and abc****6789", "[REDACTED] and abc****6789"},
           {"abc abd", "abc abd"},
           {"token=sk-abcdefgh12", "token=[REDACTED]"},
       }) {
    EXPECT_EQ(secrets.mask(c.text), c.masked) << c.text;
  }
  EXPECT_TRUE(KnownSecrets().empty());
  EXPECT_EQ(KnownSecrets().mask("Bearer abcdefgh1234"), "[REDACTED]");
}

// A value gathered from the machine is masked only when it could be a secret; a typed key is
// masked from 4 characters whatever its shape.
TEST(KnownSecrets, GatheredValuesAreSecretsOnlyWhenTheyCouldBeOne) {
  struct Case {
    std::string value;
    bool secret;
  };
  for (const Case& c : std::vector<Case>{
           // Too short, counted in characters.
           {"node", false},
           {"abc1234", false},
           {"密钥密钥密钥", false},
           // Plain words, numbers, paths.
           {"production", false},
           {"Disabled", false},
           {"FEATUREFLAG", false},
           {"12345678", false},
           {"-1,000,000", false},
           {"20.11.1.0", false},
           {"/usr/bin/node", false},
           {"~/keys/openai", false},
           {"./key-file", false},
           {"..\\conf\\key", false},
           {"C:\\Tools\\key.txt", false},
           {"\\\\server\\share", false},
           {"C:\\Program Files\\nodejs", false},
           {"/opt/My Tools/bin", false},
           // Tokens that only begin as a path does.
           {"/Zk3q9xY8wL2mN7pQ+4r==", true},
           {"/Zk3q9xY8wL2mN7pQ4rTu", true},
           {"/usr/bin/no=de", true},
           {"\\Zk3q9xY8wL2m+N7pQ", true},
           {"./abc=def", true},
           // What keys, tokens and passwords look like.
           {"abcd1234", true},
           {"aBcDeFgHiJkL", true},
           {"prodKEYshape7766", true},
           {"ghp_0123456789abcdefABCDEF", true},
           {"dXNlcjpwYXNz", true},
           {"p@ssw0rd", true},
           {"123456789a", true},
           {"my-feature", true},
           {"密钥密钥密钥密钥", true},
       }) {
    KnownSecrets secrets;
    secrets.add(c.value);
    const std::string text = "said " + c.value + " here";
    EXPECT_EQ(secrets.mask(text), c.secret ? "said [REDACTED] here" : text) << c.value;
  }
  KnownSecrets typed;
  typed.add_key("node");
  EXPECT_EQ(typed.mask("node here"), "[REDACTED] here");
  // A password stored as one is a secret whatever its shape.
  KnownSecrets stored;
  stored.add_password("sesame");
  EXPECT_EQ(stored.mask("open sesame"), "open [REDACTED]");
}

TEST(UrlPassword, IsReadMaskedAndFilledInOnlyForItsOwnAddress) {
  EXPECT_EQ(url_password(" https://u:pa%40ss@h.example/x "), "pa%40ss");
  EXPECT_EQ(url_password_forms("https://u:pa%40ss@h.example/"),
            (std::vector<std::string>{"pa%40ss", "pa@ss"}));
  for (const char* none : {"https://u@h/", "https://u:@h/", "https://h/a:b@c", "u:p@h", "x"}) {
    EXPECT_EQ(url_password(none), std::nullopt) << none;
    EXPECT_EQ(mask_url_password(none), none) << none;
  }
  EXPECT_EQ(mask_url_password("https://u:p@ss@H.example:8443/a?b#c"),
            "https://[REDACTED]@H.example:8443/a?b#c");

  const std::vector<std::string> urls{
      "https://u:p1@a.example/v1",      "https://v:p2@b.example:8443/",
      "https://w:p3@c.example/",        "https://x:p4@c.example/other",
      "https://y:p5@C.example/",        "https://d.example/",
      "https://bob:pw1@127.0.0.1:9/a/", "https://carol:pw2@127.0.0.1:9/b/"};
  struct Case {
    std::string sent;
    std::string filled;
  };
  for (const Case& c : std::vector<Case>{
           {"https://[REDACTED]@a.example/v1", "https://u:p1@a.example/v1"},
           {"HTTPS://[REDACTED]@A.EXAMPLE", "HTTPS://u:p1@A.EXAMPLE"},
           {"base_url = \"https://[REDACTED]@b.example:8443/x\"\nhttps://[REDACTED]@a.example",
            "base_url = \"https://v:p2@b.example:8443/x\"\nhttps://u:p1@a.example"},
           // One host with a password per path: the path decides.
           {"https://[REDACTED]@127.0.0.1:9/a/", "https://bob:pw1@127.0.0.1:9/a/"},
           {"--registry=\"https://[REDACTED]@127.0.0.1:9/b/\"",
            "--registry=\"https://carol:pw2@127.0.0.1:9/b/\""},
           {"https://[REDACTED]@c.example/other?q", "https://x:p4@c.example/other?q"},
           {"https://[REDACTED]@127.0.0.1:9/", "https://[REDACTED]@127.0.0.1:9/"},
           {"https://[REDACTED]@127.0.0.1:9/a", "https://[REDACTED]@127.0.0.1:9/a"},
           // Another port, scheme or host, or two passwords for one address: left masked.
           {"https://[REDACTED]@b.example/", "https://[REDACTED]@b.example/"},
           {"http://[REDACTED]@a.example/", "http://[REDACTED]@a.example/"},
           {"https://[REDACTED]@d.example/", "https://[REDACTED]@d.example/"},
           {"https://[REDACTED]@c.example/", "https://[REDACTED]@c.example/"},
           {"https://[REDACTED]@c.example", "https://[REDACTED]@c.example"},
           {"://[REDACTED]@a.example/", "://[REDACTED]@a.example/"},
           {"https://u:p1@a.example/", "https://u:p1@a.example/"},
       }) {
    EXPECT_EQ(fill_url_passwords(c.sent, urls), c.filled) << c.sent;
  }
}

}  // namespace
}  // namespace qo
