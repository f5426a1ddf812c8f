/*
 * Finds addresses that carry a password and records each twice: as a span to mask in the file's
 * own offsets, and as a password to know by value. Strings and quoted keys are searched in their
 * decoded form, and what lies between them as raw text, one line at a time. `outside_from_` marks
 * how far the raw search has come, so each string found moves it past itself.
 */
#include "secrets/config_scanner.h"

#include "secrets/url_login.h"

namespace qo::config_reading {

void ConfigScanner::find_logins(const TomlStringValue& read, std::size_t begin,
                                Credential masked_whole) {
  for (const UrlLogin& login : qo::find_url_logins(read.value(), text_.looks())) {
    if (!login.has_password()) continue;
    if (masked_whole == Credential::No) {
      spans_.push_back({begin + read.written_at(login.begin), begin + read.written_at(login.end)});
    }
    found_password(read.value().substr(*login.password, login.end - *login.password));
  }
}

void ConfigScanner::found_string_between(std::size_t begin, std::size_t end) {
  find_logins_outside_strings(begin);
  // Key lines held back from comments in an array are read after later strings have moved the
  // mark; the maximum stops it going back over text already searched.
  outside_from_ = std::max(outside_from_, end);
}

void ConfigScanner::find_logins_outside_strings(std::size_t end) {
  if (end <= outside_from_) return;
  for (std::size_t from = outside_from_; from < end;) {
    const std::size_t newline = text_.uncounted(from, end - from).find('\n');
    const std::size_t line_end = newline == std::string_view::npos ? end : from + newline;
    text_.looks() += line_end - from;
    find_logins_in_line(from, line_end);
    from = line_end + 1;
  }
  outside_from_ = end;
}

void ConfigScanner::find_logins_in_line(std::size_t from, std::size_t end) {
  const std::string_view line = text_.uncounted(from, end - from);
  for (const UrlLogin& login : qo::find_url_logins(line, text_.looks())) {
    if (!login.has_password()) continue;
    spans_.push_back({from + login.begin, from + login.end});
    found_password(line.substr(*login.password, login.end - *login.password));
  }
}

void ConfigScanner::found_line_start() {
  find_logins_outside_strings(pos_);
  last_line_ = {pos_, values_.size()};
}

}  // namespace qo::config_reading
