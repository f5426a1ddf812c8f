#pragma once

// The cases the back end's login rule and the page's are both held to: each text with the spans
// of its logins that hold a password, read as one value and among words, as the page indexes a
// string (UTF-16 code units). Written by `build/tools/url-login-cases` into
// ui/src/components/urlLoginCases.json, one case a line; the back end's tests compare the
// committed file with what the rule finds now, the page's with what its own finds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "secrets/url_login.h"
#include "support/address_grammar.h"

namespace qo::testing {

// The path of the committed file, from the source folder.
inline constexpr std::string_view kUrlLoginCasesFile = "ui/src/components/urlLoginCases.json";

// Texts the one rule must read alike on both sides, beyond the generated ones: addresses a
// reader reads a login in however they are written, passwords holding address-like text, and
// free text around addresses.
inline const std::vector<std::string> kListedLoginTexts = {
    "https:///corpuser:Secret123@gateway.corp.example/v1",
    "https:corpuser:Secret123@gateway.corp.example/v1",
    "https:\\\\corpuser:Secret123@gateway.corp.example/v1",
    "HTTPS:/\\u:Secret123@h.example",
    "https:\t//user:password1@h",
    "https:/\t/user:password1@h",
    "ht\ttps://user:password1@h",
    "https://user:abcd\nefghijklmnop@gateway.example/v1",
    "https://us\ner:password1@gateway.example/v1",
    "x https://us:Sec\tret123@host/ y",
    "https://us:a/ws:b@host/",
    "https://us:x://y@host/",
    "https://us:p /http:q@host/",
    "https://us:p q\\x@host/",
    "https://us:p ?q@host/",
    "https://us:p@ /q@host/",
    "socks5://us:p q@host:1080",
    "http://user:abcd efghijklmnop@127.0.0.1:9",
    "Unsupported proxy syntax in 'http://user:abcd efghijklmnop@127.0.0.1:9'",
    "see http://e:f<g>@h2 and ftp://i:j@k@h3/ or https:x:y@h4",
    "ftp://u:p@host a@b",
    "{\"url\":\"http://u:p@host\",\"to\":\"a@b\"}",
    "failed for http://bob:p@ss!w0rd@127.0.0.1:9/v1 now",
    "https://u:p@ss word@h/",
    "https://u:two words@h",
    "https://team:it's-Pw9@gw.example.test/v1",
    "url=https://a:it's@gw.test",
    "base_url = \"https://a:1@x.test/v1\"\nother = \"http://b:2@y.test\"",
    "see <https://a:b@gw.test> now",
    "https://gw.test says a:b@c",
    "Proxy https://proxy.corp:8080 for user: bob@corp.com",
    "https://gateway.example\n- Contact: ops@corp.example",
    "see http://localhost:port/ or mail me@example.com",
    "npm i --registry=https://a:b@r.test/ x",
    "ccswitch://v1/import?endpoint=https://a:b@c.test/v1&x=1",
    "https://u:pa%40ss@h.example/",
    "https://u:\t@h.example/",
    "git+ssh://u:p\\w@h/x",
    "x ://a:b@c",
};

// Texts no login rule may change, read either way: names like a credential's, emails and "@" in
// plain text, addresses without a password, numbers.
inline const std::vector<std::string> kLookAlikeTexts = {
    "max_tokens = 300000",
    "monkey = \"banana\"",
    "tokenizer: bpe",
    "contact ops@corp.example or a@b",
    "a @ b, @, user@host",
    "https://gateway.corp.example/v1",
    "https://git@h.example/x",
    "https://user:@gw.example.test/",
    "https://h.example:8443/v1?mail=a@b.example",
    "https:///h/a:b@c",
    "https://[::1]:8443/v1?to=a:b@c",
    "https://gw.example.test/a:b@c",
    "mailto:someone:x@example.com",
    "u:p@h",
    "12345678 -1,000,000 20.11.1 3.14159",
    "GET https://gw.test/v1 failed for bob@example.test",
};

// Texts that put each character the rule names where it decides: every character that ends a word
// among words (each white space of the Unicode set, a quote, an angle bracket) and each of the
// reader's own signs and of the characters it drops, after a whole host, in a user, in a password,
// before an address and after a login that reads as a host and a port. A rule that leaves one out
// of a class it names masks other spans in some of them.
inline std::vector<std::string> character_class_texts() {
  std::vector<std::string_view> named = address_grammar_detail::kWordEnds;
  for (std::string_view sign : {"\t", "/", "\\", "?", "#", "@", ":"}) named.push_back(sign);
  std::vector<std::string> texts;
  for (std::string_view named_char : named) {
    const std::string c(named_char);
    texts.push_back("https://u:p@host" + c + "a@b/");
    texts.push_back("see https://us" + c + "er:pw@h/ now");
    texts.push_back("https://u:pa" + c + "ss@h/ x");
    texts.push_back("x" + c + "https://u:p@h");
    texts.push_back("https://u:1234" + c + "5@h");
  }
  return texts;
}

namespace url_login_cases_detail {

// The UTF-16 code units of a UTF-8 text's first `bytes` bytes.
inline std::size_t utf16_units(std::string_view text, std::size_t bytes) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

inline json::Value masked_spans(std::string_view text, ReadAs read_as) {
  json::Value spans = json::Value::array();
  for (const UrlLogin& login : find_url_logins(text, read_as)) {
    if (!login.has_password()) continue;
    spans.push_back(
        json::Value::array({utf16_units(text, login.begin), utf16_units(text, login.end)}));
  }
  return spans;
}

}  // namespace url_login_cases_detail

// How many generated texts the file holds, and the grammar's seed.
inline constexpr std::size_t kGeneratedLoginTexts = 2500;
inline constexpr uint32_t kLoginCasesSeed = 20240711;

// The file's text: a JSON array, one case a line, each {"text", "value", "words"} with the spans
// masked read as a value and among words.
inline std::string url_login_cases_json() {
  using url_login_cases_detail::masked_spans;
  std::vector<std::string> texts = kListedLoginTexts;
  texts.insert(texts.end(), kLookAlikeTexts.begin(), kLookAlikeTexts.end());
  const std::vector<std::string> classes = character_class_texts();
  texts.insert(texts.end(), classes.begin(), classes.end());
  AddressGrammar grammar(kLoginCasesSeed);
  for (std::size_t i = 0; i < kGeneratedLoginTexts; ++i) texts.push_back(grammar.text().text);
  std::string out = "[\n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    json::Value entry = json::Value::object();
    entry["text"] = texts[i];
    entry["value"] = masked_spans(texts[i], ReadAs::Value);
    entry["words"] = masked_spans(texts[i], ReadAs::Text);
    out += json::dump(entry);
    out += i + 1 < texts.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

}  // namespace qo::testing
