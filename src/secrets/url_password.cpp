#include "secrets/url_password.h"

#include <boost/url/pct_string_view.hpp>

#include "secrets/mask.h"

namespace qo {
namespace {

bool is_dropped_by_reader(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

std::string without_dropped(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (!is_dropped_by_reader(c)) kept += c;
  }
  return kept;
}

// The login of the address the text begins with, as the URL reader trims it: blanks and control
// characters around it aside.
std::optional<UrlLogin> leading_login(std::string_view url) {
  std::size_t leading = 0;
  while (leading < url.size() && static_cast<unsigned char>(url[leading]) <= 0x20) ++leading;
  for (const UrlLogin& login : find_url_logins(url)) {
    if (login.scheme == leading) return login;
    if (login.scheme > leading) break;
  }
  return std::nullopt;
}

// How the address is read: as the URL reader reads it, or as one it refuses.
enum class Reading { AsRead, Refused };

// The user information of the address the text holds, as written: the user, and the password
// after the ":".
struct WrittenLogin {
  std::string_view user;
  std::string_view password;
};

// The login of the address the text holds, with a password, as written. It is found in what the
// URL reader reads, without the tabs and line breaks it drops wherever they stand (a line break in
// an address the reader refuses, a proxy's the transfer layer quotes whole, ends no login there),
// and taken as written.
std::optional<WrittenLogin> written_login(std::string_view url, Reading reading = Reading::AsRead) {
  // Every login ends at an "@": a value without one (most values a reader is handed) has none,
  // however it is read, and nothing is copied to tell.
  if (url.find('@') == std::string_view::npos) return std::nullopt;
  std::string read;
  std::vector<std::size_t> written_at;  // where each byte read was written, then the text's end
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (is_dropped_by_reader(url[i])) continue;
    read += url[i];
    written_at.push_back(i);
  }
  written_at.push_back(url.size());
  const std::optional<UrlLogin> login =
      reading == Reading::AsRead ? leading_login(read) : refused_address_login(read);
  if (!login || !login->has_password()) return std::nullopt;
  const std::size_t user = written_at[login->begin];
  // The ":" before the password is the last byte read before it.
  const std::size_t colon = written_at[*login->password - 1];
  const std::size_t password = written_at[*login->password];
  return WrittenLogin{url.substr(user, colon - user),
                      url.substr(password, written_at[login->end] - password)};
}

std::optional<std::string_view> written_password(std::string_view url,
                                                 Reading reading = Reading::AsRead) {
  const std::optional<WrittenLogin> login = written_login(url, reading);
  if (!login) return std::nullopt;
  return login->password;
}

// The text percent-decoded, as the transfer layer reads a login; as it is when it holds a "%"
// that begins no escape.
std::string percent_decoded(const std::string& text) {
  const auto encoded = boost::urls::make_pct_string_view(text);
  return encoded.has_value() ? encoded->decode() : text;
}

// The password as read, as written when that differs, and percent-decoded.
std::vector<std::string> password_forms(const std::optional<std::string_view>& written) {
  if (!written) return {};
  std::vector<std::string> forms{without_dropped(*written)};
  if (forms.front() != *written) forms.emplace_back(*written);
  if (std::string decoded = percent_decoded(forms.front()); decoded != forms.front()) {
    forms.push_back(std::move(decoded));
  }
  return forms;
}

}  // namespace

std::optional<std::string> url_password(std::string_view url) {
  const std::optional<std::string_view> written = written_password(url);
  if (!written) return std::nullopt;
  return without_dropped(*written);
}

std::optional<std::string> sent_login(std::string_view url) {
  const std::optional<WrittenLogin> login = written_login(url);
  if (!login) return std::nullopt;
  return percent_decoded(without_dropped(login->user)) + ":" +
         percent_decoded(without_dropped(login->password));
}

std::vector<std::string> url_password_forms(std::string_view url) {
  return password_forms(written_password(url));
}

std::vector<std::string> refused_url_password_forms(std::string_view url) {
  return password_forms(written_password(url, Reading::Refused));
}

std::string mask_url_password(std::string_view text, ReadAs read_as) {
  std::string masked;
  std::size_t kept = 0;
  for (const UrlLogin& login : find_url_logins(text, read_as)) {
    if (!login.has_password()) continue;
    masked.append(text.substr(kept, login.begin - kept));
    masked.append(kMaskedUserInfo);
    kept = login.end;
  }
  masked.append(text.substr(kept));
  return masked;
}

std::string without_user_info(std::string_view url) {
  const std::optional<UrlLogin> login = leading_login(url);
  if (!login || !login->read_end) return std::string(url);
  std::string stripped(url);
  stripped.erase(login->begin, *login->read_end + 1 - login->begin);
  return stripped;
}

}  // namespace qo
