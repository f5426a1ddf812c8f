// URLs read the way a browser reads a typed address.
#include "net/web_url.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::net {
namespace {

// The default port goes (443 for https, 80 for http) while 8443 stays. Dot segments are resolved,
// also when written as %2e: in /a/./b/../c/%2e%2E/d the first pair removes b and the second
// removes c, leaving /a/d. IPv4 hosts may be short, hexadecimal, octal or one number: 2130706433
// is 127 * 2^24 + 1, so 127.0.0.1. Of two equally long runs of zeros in an IPv6 address, the first
// is shortened.
TEST(WebUrl, WritesBackTheBrowsersFormOfATypedAddress) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {" \tHTTPS://GW.Example.COM:443/v1 \n", "https://gw.example.com/v1"},
      {"http://h:80", "http://h/"},
      {"https://h:8443", "https://h:8443/"},
      {"https://h:", "https://h/"},
      {"ht\ttps://h/a\nb", "https://h/ab"},
      {"https:\\\\h\\a\\b", "https://h/a/b"},
      {"https:h/x", "https://h/x"},
      {"https:///h//x", "https://h//x"},
      {"https://h/a/./b/../c/%2e%2E/d", "https://h/a/d"},
      {"https://h/a/..", "https://h/"},
      {"https://h/a b/\xc3\xa9?q=a b'\"#f g`", "https://h/a%20b/%C3%A9?q=a%20b%27%22#f%20g%60"},
      {"https://h/{x}^|", "https://h/%7Bx%7D%5E|"},
      {"https://u:p@s@h/", "https://u:p%40s@h/"},
      {"https://h?", "https://h/?"},
      {"http://127.1", "http://127.0.0.1/"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1./", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://%6Cocalhost/", "http://localhost/"},
      {"http://127.0.0.1\\@other.example/", "http://127.0.0.1/@other.example/"},
      {"FTP://x/y", "ftp://x/y"},
      // Hosts outside ASCII: UTS #46 mapping, then Punycode; a mapped host may be an address.
      {"https://b\xc3\xbc\x63her.example/", "https://xn--bcher-kva.example/"},
      {"https://%C3%BC.example/", "https://xn--tda.example/"},
      {"https://\uff47\uff41\uff54\uff45\uff57\uff41\uff59.example.com/v1",
       "https://gateway.example.com/v1"},
      {"https://gateway\u3002example\uff0ecom/v1", "https://gateway.example.com/v1"},
      {"https://\u4f8b\u5b50.\u6d4b\u8bd5/v1", "https://xn--fsqu00a.xn--0zwm56d/v1"},
      {"https://fa\u00df.de/", "https://xn--fa-hia.de/"},
      {"http://\uff11\uff12\uff17.0.0.1/", "http://127.0.0.1/"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse_web_url(input);
    // Ends the test at the first refused row, because href() below needs a parsed address. The
    // error text is evaluated only when the assertion fails, so only when there is an error to
    // read.
    ASSERT_TRUE(url.ok()) << input << ": " << url.error().message();
    EXPECT_EQ(url->href(), expected) << input;
  }
}

// The scheme is read as the whole address reads it, also where the reader refuses what follows.
TEST(WebUrl, ReadsTheSchemeOfAnAddressItRefusesFurtherOn) {
  // A scheme is found even when the port, the host or its absence makes the full parse fail: 99999
  // is no port, yet "https" is returned, in lower case and without the tab. There is none when the
  // text starts with a digit or a colon, or when no colon follows, as in plain "https".
  const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases{
      {" \tHT\tTPS://u:p\\w@h:99999/", "https"},
      {"https://", "https"},
      {"http://exa mple/", "http"},
      {"127.0.0.1:80/", std::nullopt},
      {"://h/", std::nullopt},
      {"https", std::nullopt},
  };
  for (const auto& [input, scheme] : cases) {
    EXPECT_EQ(web_url_scheme(input), scheme) << input;
  }
}

// A "%" is never encoded, whether two hex digits follow or not: the address keeps it as written in
// every part, beside the bytes each part encodes.
TEST(WebUrl, KeepsEveryPercentSignAsWritten) {
  // In "u%:%40:p" the first colon ends the user name, so the password is "%40:p" and only its
  // colon is encoded, as %3A. In the query row "%'" becomes "%%27": the first percent sign is the
  // written one, the second belongs to the encoded apostrophe.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"https://h/a%2Fb/%7e%", "https://h/a%2Fb/%7e%"},
      {"https://h/%zz/%4/%%41 x", "https://h/%zz/%4/%%41%20x"},
      {"https://u%40s%:p%4%zz@h/", "https://u%40s%:p%4%zz@h/"},
      {"https://u%:%40:p@h/", "https://u%:%40%3Ap@h/"},
      {"https://h/?q=%20%zz%'%", "https://h/?q=%20%zz%%27%"},
      {"https://h/#%41%g%` ", "https://h/#%41%g%%60"},
      {"https://h/#%", "https://h/#%"},
      {"mailto:%zz?%#%", "mailto:%zz?%#%"},
  };
  for (const auto& [input, expected] : cases) {
    auto url = parse_web_url(input);
    ASSERT_TRUE(url.ok()) << input << ": " << url.error().message();
    EXPECT_EQ(url->href(), expected) << input;
  }
}

TEST(WebUrl, RefusesWhatIsNotAUrl) {
  // Hosts are decoded and mapped before they are checked: the full-width slash U+FF0F maps to "/",
  // which no host may hold, and %00 is refused as a NUL character. "09.1" fails because a leading
  // zero makes the part octal, where 9 is no digit.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"", "missing scheme"},
      {"gw.example.com/v1", "missing scheme"},
      {"1http://h", "missing scheme"},
      {"https://", "empty host"},
      {"https://u@/x", "empty host"},
      {"https://a b/", "invalid domain character"},
      {"https://h:99999/", "invalid port number"},
      {"https://h:8a/", "invalid port number"},
      {"https://gate\ufffdway.example/",
       "invalid international domain name: string contains a disallowed character"},
      {"https://a\uff0fb.example/", "invalid domain character"},
      {"https://a%00\u00fc.example/", "invalid international domain name: NUL character"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://09.1/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[::g]/", "invalid IPv6 address"},
  };
  for (const auto& [input, why] : cases) {
    auto url = parse_web_url(input);
    // On failure the trace shows what the address was wrongly read as.
    ASSERT_FALSE(url.ok()) << input << " -> " << url->href();
    EXPECT_EQ(url.error().message(), why) << input;
  }
}

// Each part is held without the delimiter that marks it off, such as the "?" of the query or the
// "#" of the fragment; only the path keeps its leading slash.
TEST(WebUrl, KeepsThePartsApart) {
  auto url = parse_web_url("https://user:pw@[::1]:8443/p?q#f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pw");
  EXPECT_EQ(url->host, "[::1]");
  // host keeps the brackets of an IPv6 address as the URL writes them, while host_name() gives the
  // bare address.
  EXPECT_EQ(url->host_name(), "::1");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/p");
  EXPECT_EQ(url->query, "q");
  EXPECT_EQ(url->fragment, "f");
  // https is a special scheme and mailto is not, although both parse.
  EXPECT_TRUE(url->special());
  EXPECT_FALSE(parse_web_url("mailto:x@y")->special());
}

}  // namespace
}  // namespace qo::net
