// Where the login of an address begins and ends, as every masking of an address finds it.
#include "core/url_password.h"

#include <string>

#include <gtest/gtest.h>

#include "support/address_logins.h"

namespace qo {
namespace {

TEST(UrlLogin, IsFoundWhereTheReaderFindsOneAndMaskedWhole) {
  for (const testing::AddressLogin& row : testing::address_logins()) {
    EXPECT_EQ(redact_url(row.address), row.shown) << row.what;
    EXPECT_EQ(mask_url_password(row.address), row.shown) << row.what;
  }
  EXPECT_EQ(url_password("https:corpuser:Secret123@gateway.corp.example/v1"), "Secret123");
  EXPECT_EQ(url_password("https://us:p q\\x@host/"), "p q\\x");
  EXPECT_EQ(url_password("https://h.example:8443/v1?mail=a@b.example"), std::nullopt);
}

// A text of many addresses: each login is found, none inside another, and the rest is kept.
TEST(UrlLogin, EveryAddressOfATextHasItsOwn) {
  EXPECT_EQ(mask_url_password("see http://e:f<g>@h2 and ftp://i:j@k@h3/ or https:x:y@h4"),
            "see http://[REDACTED]@h2 and ftp://[REDACTED]@h3/ or https:[REDACTED]@h4");
  // The reader strips only the login it reads.
  EXPECT_EQ(without_user_info("https:///u:p@ss@h.example/v1"), "https:///h.example/v1");
  EXPECT_EQ(without_user_info("https://us:p q\\x@host/"), "https://us:p q\\x@host/");
}

}  // namespace
}  // namespace qo
