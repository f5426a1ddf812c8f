// Which values under a credential's name are learned: only what ordinary text does not hold too.
#include "secrets/distinctive.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo {
namespace {

TEST(Distinctive, AWordANumberAPlaceholderOrAnAddressIsNoSecretToLearn) {
  struct Case {
    std::string value;
    bool distinctive;
  };
  for (const Case& c : std::vector<Case>{
           // Words of ordinary English, in any letter case, blanks around them aside.
           {"password", false},
           {"Secret", false},
           {" PASSWORD ", false},
           {"sunflowers", false},
           // Dummy keys local servers take, and the word asking for a value.
           {"ollama", false},
           {"LM-Studio", false},
           {"EMPTY", false},
           {"not-needed", false},
           {"dummy", false},
           {"changeme", false},
           // The placeholders a key is refused as.
           {"<your-api-key>", false},
           {"sk-xxxxxxxxxxxxxxxx", false},
           {"example-key-123456", false},
           // Numbers of fewer than 10 digits.
           {"123456", false},
           {"12345678", false},
           {"00000000", false},
           {"123456789", false},
           // An address's public parts and the local hosts.
           {"https://gateway.example.test/v1", false},
           {"http://localhost:11434/v1", false},
           {"localhost", false},
           {"localhost:8080", false},
           {"127.0.0.1:1234", false},
           {"[::1]:8000", false},
           {"0.0.0.0", false},
           // What is distinctive: a token, a longer number, a word with more to it, an address
           // that is not local, a path (whether it exists is the reader's question).
           {"Sh0rtTk9Q", true},
           {"1234567890", true},
           {"passwords1", true},
           {"password!", true},
           {"Harborlight", true},
           {"20.11.1.0", true},
           {"/2yW4/Acq9GFz6Y1t9EwL5", true},
           {"gw.corp.internal", true},
           // A text that only begins as an address does.
           {"Zhttps://[\"\u00e9", true},
           {"https://a b", true},
           {"Ab3dEf+Gh1/jK=", true},
       }) {
    EXPECT_EQ(is_distinctive(c.value), c.distinctive) << c.value;
  }
}

TEST(Distinctive, TheTokenOfAnAuthorizationStandsAfterItsScheme) {
  EXPECT_EQ(scheme_token("Bearer Sh0rtTk9Q"), "Sh0rtTk9Q");
  EXPECT_EQ(scheme_token("token  Gt5Hn8Kq3 "), "Gt5Hn8Kq3");
  EXPECT_EQ(scheme_token("Basic dXNlcjpwYXNz"), "dXNlcjpwYXNz");
  EXPECT_EQ(scheme_token("Gt5Hn8Kq3"), std::nullopt);
  EXPECT_EQ(scheme_token("Bearer "), std::nullopt);
  EXPECT_EQ(scheme_token("tokens are counted"), std::nullopt);
}

}  // namespace
}  // namespace qo
