// The secrets a piece of work knows, masked whatever their shape, and the passwords of URLs, read
// and masked as the URL standard reads an address.
#include "secrets/known_secrets.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "secrets/mask.h"
#include "secrets/url_password.h"
#include "support/growth_timing.h"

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

// A value under a credential's name is a secret from 8 characters whatever its shape, but for a
// reference to another variable as written and a word that says there is none; a typed key is
// masked from 4 characters whatever its shape.
TEST(KnownSecrets, AValueUnderACredentialsNameIsASecretWhateverItsShape) {
  struct Case {
    std::string value;
    bool secret;
  };
  for (const Case& c : std::vector<Case>{
           // Too short, counted in characters.
           {"node", false},
           {"abc1234", false},
           {"密钥密钥密钥", false},
           // No value, in any case.
           {"NONE", false},
           {" null ", false},
           {"False", false},
           {"undefined", false},
           {"DISABLED", false},
           // References as written: what they name is learned where it is expanded.
           {"%CORP_VALUE%", false},
           {"%A%%B%", false},
           {"${env:CORP_KEY}", false},
           {"$env:CORP_KEY", false},
           {"$ENV:A${env:B}%C%", false},
           // Every shape a key, a token or a password is given.
           {"qzmvetrahlpodkwnbcsyxufgijqa", true},
           {"83920174652", true},
           {"Harborlight", true},
           {"FEATUREFLAG", true},
           {"/2yW4/Acq9GFz6Y1t9EwL5", true},
           {"C:\\Tools\\key.txt", true},
           {"20.11.1.0", true},
           {"abcd1234", true},
           {"dXNlcjpwYXNz", true},
           {"my-feature", true},
           {"密钥密钥密钥密钥", true},
           // Text beside a reference, and signs that make none.
           {"sk-%CORP_PART%", true},
           {"%CORP_VALUE%x", true},
           {"%%abcdef", true},
           {"100%abcdef", true},
           {"$env:-abcdef", true},
       }) {
    KnownSecrets secrets;
    secrets.add(c.value);
    const std::string shown(text::trim(c.value));
    const std::string text = "said " + shown + " here";
    EXPECT_EQ(secrets.mask_values(text), c.secret ? "said [REDACTED] here" : text) << c.value;
  }
  KnownSecrets typed;
  typed.add_key("node");
  EXPECT_EQ(typed.mask("node here"), "[REDACTED] here");
  // A password stored as one is a secret whatever its shape.
  KnownSecrets stored;
  stored.add_password("sesame");
  EXPECT_EQ(stored.mask("open sesame"), "open [REDACTED]");
}

// One address is read as the URL standard reads it: the authority ends only at "/", "?" or "#"
// ("\\" too for the web's schemes), and the login at the last "@".
TEST(UrlPassword, IsReadAndMaskedWholeWhateverItHolds) {
  EXPECT_EQ(url_password_forms("https://u:pa%40ss@h.example/"),
            (std::vector<std::string>{"pa%40ss", "pa@ss"}));
  for (const char* none : {"https://u@h/", "https://u:@h/", "https://h/a:b@c", "https://h?a:b@c",
                           "https://h#a:b@c", "https://h\\a:b@c", "u:p@h", "x"}) {
    EXPECT_EQ(url_password(none), std::nullopt) << none;
    EXPECT_EQ(mask_url_password(none), none) << none;
  }
  struct Case {
    std::string url;
    std::string password;
    std::string masked;
  };
  for (const Case& c : std::vector<Case>{
           {" https://u:pa%40ss@h.example/x ", "pa%40ss", " https://[REDACTED]@h.example/x "},
           {"https://u:p@ss@H.example:8443/a?b#c", "p@ss",
            "https://[REDACTED]@H.example:8443/a?b#c"},
           {"https://bob:p@ss!w0rd@gw.example.test/v1", "p@ss!w0rd",
            "https://[REDACTED]@gw.example.test/v1"},
           {"https://team:it's-Pw9@gw.example.test/v1", "it's-Pw9",
            "https://[REDACTED]@gw.example.test/v1"},
           {"https://u:a\"b<c>d`e@h/", "a\"b<c>d`e", "https://[REDACTED]@h/"},
           {"https://u:two words@h", "two words", "https://[REDACTED]@h"},
           // Outside the web's schemes "\\" belongs to the authority.
           {"git+ssh://u:p\\w@h/x", "p\\w", "git+ssh://[REDACTED]@h/x"},
       }) {
    EXPECT_EQ(url_password(c.url), c.password) << c.url;
    EXPECT_EQ(mask_url_password(c.url), c.masked) << c.url;
  }
}

// A password read from an address is known whole as a secret, also where a program prints it
// alone.
TEST(UrlPassword, IsKnownWholeAsASecret) {
  KnownSecrets secrets;
  for (const char* url :
       {"https://team:it's-Pw9@gw.example.test/v1", "https://bob:p@ss!w0rd@gw.example.test/v1"}) {
    for (const std::string& password : url_password_forms(url)) secrets.add_password(password);
  }
  EXPECT_EQ(
      secrets.mask("tried it's-Pw9, then p@ss!w0rd for https://bob:p@ss!w0rd@gw.example.test"),
      "tried [REDACTED], then [REDACTED] for https://[REDACTED]@gw.example.test");
}

// A request sends an address's login in an "Authorization: Basic" header, user and password
// percent-decoded, and a server may echo the header: the login is masked there whole, also when
// its password is too short to be masked alone; the user's name elsewhere stays.
TEST(UrlPassword, ItsLoginIsMaskedAsABasicHeaderCarriesIt) {
  struct Case {
    std::string address;
    bool proxy;
    std::string login;
    std::string header;
  };
  for (const Case& c : std::vector<Case>{
           {"https://bob:p@ss!w0rd@gw.example.test/v1", false, "bob:p@ss!w0rd",
            "Ym9iOnBAc3MhdzByZA=="},
           {"https://m%C3%A9:pw%20d+1x@h.example/", false, "m\xC3\xA9:pw d+1x", "bcOpOnB3IGQrMXg="},
           {"https://us\ter:Secret1@h.example/", false, "user:Secret1", "dXNlcjpTZWNyZXQx"},
           {"me:pw9@proxy.example.test:8080", true, "me:pw9", "bWU6cHc5"},
       }) {
    SCOPED_TRACE(c.address);
    KnownSecrets secrets;
    if (c.proxy) {
      secrets.add_proxy_password(c.address);
      EXPECT_EQ(sent_login("http://" + c.address), c.login);
    } else {
      secrets.add_url_password(c.address);
      EXPECT_EQ(sent_login(c.address), c.login);
    }
    EXPECT_EQ(secrets.mask("echo: Authorization: Basic " + c.header + "\n"),
              "echo: Authorization: Basic [REDACTED]\n");
    const std::string user = c.login.substr(0, c.login.find(':'));
    EXPECT_EQ(secrets.mask("user " + user), "user " + user);
  }
  EXPECT_EQ(sent_login("https://bob@h.example/"), std::nullopt);
  EXPECT_EQ(sent_login("https://h.example/?a:b@c"), std::nullopt);
}

// A proxy's password is where the login rule reads it, also in a value that goes on after the
// address (another address, as a word of its own): its login ends there, and what follows the
// login (the host, the rest) is no secret, so a run of it stays shown wherever it stands.
TEST(ProxyPassword, EndsWhereTheLoginRuleEndsItAndTheHostStaysShown) {
  for (const char* proxy : {"u:pw9Secret!@proxy.example.test:8080 http://other:x@host",
                            "http://u:pw9Secret!@proxy.example.test:8080 https://other@host"}) {
    SCOPED_TRACE(proxy);
    KnownSecrets secrets;
    secrets.add_proxy_password(proxy);
    EXPECT_EQ(secrets.mask("tried pw9Secret!."), "tried [REDACTED].");
    EXPECT_EQ(secrets.mask("no answer from proxy.example.test:8080 http://other"),
              "no answer from proxy.example.test:8080 http://other");
  }
}

// A copy of many secrets whose matcher is built, that learns a few (as what the program has learned
// does, a file's credentials after the store's values), makes ready the few, not all of them again:
// the start learns what the machine stores, then each new secret costs its own. A time bound: runs
// alone, and compares processor times. Copying the secrets is what the few still share with making
// all of them ready, a small part of it; making all ready again takes as long as making them.
TEST(KnownSecretsTiming, AFewSecretsLearnedBesideManyAreMadeReadyAlone) {
  KnownSecrets many;
  for (int i = 0; i < 100'000; ++i) many.add_credential("credential-" + std::to_string(i) + "-qz");
  (void)many.matcher();
  const auto all = testing::fastest_run(3, [&] {
    KnownSecrets anew;
    anew.add_all(many);
    anew.add_credential("one-more-credential");
    EXPECT_EQ(anew.mask("one-more-credential credential-7-qz"), "[REDACTED] [REDACTED]");
  });
  const auto few = testing::fastest_run(3, [&] {
    KnownSecrets next = many;
    next.add_credential("one-more-credential");
    EXPECT_EQ(next.mask("one-more-credential credential-7-qz"), "[REDACTED] [REDACTED]");
  });
  const auto us = [](testing::Duration d) {
    return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  };
  EXPECT_LT(4 * few, all) << us(few) << " µs for one beside them, " << us(all) << " µs for all";
}

}  // namespace
}  // namespace qo
