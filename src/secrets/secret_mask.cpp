#include "secrets/secret_mask.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/ascii.h"
#include "core/string_escape.h"
#include "core/toml_string.h"
#include "core/utf8.h"
#include "secrets/needle_set.h"

namespace qo {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// ----- the forms a text carries a key in ------------------------------------------------------

// A text as one encoding reads it: the decoded bytes and, for each, where in the source the unit
// it was decoded from begins. The units (a byte, an escape) follow each other without a gap and
// each gives at least one byte, so a unit ends where the next decoded byte's unit begins.
class DecodedView {
 public:
  explicit DecodedView(std::size_t source_size) : source_size_(source_size) {
    bytes_.reserve(source_size);
    begins_.reserve(source_size);
  }

  void put(std::string_view decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.insert(begins_.end(), decoded.size(), begin);
  }
  void put(char decoded, std::size_t begin) {
    bytes_ += decoded;
    begins_.push_back(begin);
  }

  const std::string& bytes() const { return bytes_; }
  std::size_t source_begin(std::size_t decoded) const { return begins_[decoded]; }
  // Where the unit of a decoded byte ends in the source.
  std::size_t source_end(std::size_t decoded) const {
    std::size_t next = decoded + 1;
    while (next < begins_.size() && begins_[next] == begins_[decoded]) ++next;
    return next < begins_.size() ? begins_[next] : source_size_;
  }

 private:
  std::size_t source_size_;
  std::string bytes_;
  std::vector<std::size_t> begins_;
};

// The escapes the program's own errors quote a value with, beside those of JSON and TOML: a code
// point in braces ("\u{85}", a control character) and "\0".
std::optional<Escape> read_quoted_escape(std::string_view text, std::size_t at) {
  if (text.substr(at, 2) == "\\0") return Escape{std::string(1, '\0'), 2};
  if (text.substr(at, 3) != "\\u{") return std::nullopt;
  const std::size_t close = text.find('}', at + 3);
  if (close == std::string_view::npos || close == at + 3 || close > at + 9) return std::nullopt;
  const auto cp = hex_number(text, at + 3, close - (at + 3));
  if (!cp || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return std::nullopt;
  std::string decoded;
  append_utf8(decoded, static_cast<char32_t>(*cp));
  return Escape{std::move(decoded), close + 1 - at};
}

// The escapes read, and a backslash that ends a line of a TOML multi-line string dropped with the
// blanks and line ends after it, as the TOML reader joins the lines: what is dropped belongs to
// the unit of the byte after it.
DecodedView unescaped_view(std::string_view text) {
  DecodedView view(text.size());
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t joined_from = kNone;  // where the lines joined before this byte begin
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t unit = joined_from == kNone ? i : joined_from;
    if (text[i] == '\\') {
      if (const std::size_t joined = toml_line_continuation_length(text, i)) {
        joined_from = unit;
        i += joined;
        continue;
      }
      std::optional<Escape> escape = read_escape(text, i);
      if (!escape) escape = read_quoted_escape(text, i);
      if (escape) {
        view.put(escape->decoded, unit);
        joined_from = kNone;
        i += escape->length;
        continue;
      }
    }
    view.put(text[i], unit);
    joined_from = kNone;
    ++i;
  }
  return view;
}

enum class Plus { AsIs, Space };

// "%" and two hex digits as their byte; in a form, "+" as a blank too.
DecodedView percent_decoded_view(std::string_view text, Plus plus) {
  DecodedView view(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '%') {
      if (const auto byte = hex_number(text, i + 1, 2)) {
        view.put(static_cast<char>(*byte), i);
        i += 3;
        continue;
      }
    }
    view.put(plus == Plus::Space && text[i] == '+' ? ' ' : text[i], i);
    ++i;
  }
  return view;
}

// ----- replacing ------------------------------------------------------------------------------

// Where some bytes of a text went in its masked copy: [begin, end) is the byte itself, or the
// whole "[REDACTED]" that took its place. Only the bytes asked for are placed: a table of every
// byte of a text of megabytes costs more than the masking.
struct Placement {
  // The bytes asked for, sorted, without repeats.
  std::vector<std::size_t> asked;
  std::vector<std::size_t> begin;
  std::vector<std::size_t> end;

  std::size_t index(std::size_t byte) const {
    return static_cast<std::size_t>(std::ranges::lower_bound(asked, byte) - asked.begin());
  }
};

// The source bytes to be replaced, as counts of the matches over each byte.
class Cover {
 public:
  explicit Cover(std::size_t size) : change_(size + 1, 0) {}

  void add(std::size_t begin, std::size_t end) {
    ++change_[begin];
    --change_[end];
    touched_ = true;
  }
  bool any() const { return touched_; }

  // Each run of covered bytes becomes one "[REDACTED]". Only the bytes before `end` are written, a
  // run that begins before it whole; `placed`, when given, learns where each byte went.
  std::string apply(std::string_view text, std::size_t end = std::string_view::npos,
                    Placement* placed = nullptr) const {
    end = std::min(end, text.size());
    std::string out;
    out.reserve(end);
    std::size_t next_asked = 0;
    if (placed != nullptr) {
      placed->begin.resize(placed->asked.size());
      placed->end.resize(placed->asked.size());
    }
    const auto place = [&](std::size_t i, std::size_t begin, std::size_t length) {
      for (; next_asked < placed->asked.size() && placed->asked[next_asked] == i; ++next_asked) {
        placed->begin[next_asked] = begin;
        placed->end[next_asked] = begin + length;
      }
    };
    int32_t depth = 0;
    std::size_t run_begin = 0;
    for (std::size_t i = 0; i < end; ++i) {
      const bool inside = depth > 0;
      depth += change_[i];
      if (depth > 0) {
        if (!inside) {
          run_begin = out.size();
          out += kRedacted;
        }
        if (placed != nullptr) place(i, run_begin, kRedacted.size());
      } else {
        if (placed != nullptr) place(i, out.size(), 1);
        out += text[i];
      }
    }
    return out;
  }

 private:
  std::vector<int32_t> change_;
  bool touched_ = false;
};

// The source bytes to be replaced, as the spans found, for a text in which few are: its runs are
// worked out once all are found.
class SpanCover {
 public:
  void add(std::size_t begin, std::size_t end) { spans_.push_back({begin, end}); }

  // The runs of covered bytes, in order: spans that overlap or touch make one.
  std::vector<TextSpan> runs() && {
    std::ranges::sort(spans_,
                      [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
    std::vector<TextSpan> runs;
    for (const TextSpan& span : spans_) {
      if (!runs.empty() && span.begin <= runs.back().end) {
        runs.back().end = std::max(runs.back().end, span.end);
      } else {
        runs.push_back(span);
      }
    }
    return runs;
  }

 private:
  std::vector<TextSpan> spans_;
};

// ----- masked forms ---------------------------------------------------------------------------

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '_';
}

// The distinct tokens such as "sk-ab****wxyz": a non-empty beginning of a key, asterisks, an
// ending of the same key, the two parts together at least 4 bytes long.
std::vector<std::string> masked_forms(std::string_view text,
                                      std::span<const SecretMatcher* const> matchers) {
  std::set<std::string> forms;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    const std::string_view token = text.substr(i, end - i);
    i = end;
    const std::size_t first = token.find('*');
    if (first == std::string_view::npos || first == 0) continue;
    const std::string_view head = token.substr(0, first);
    const std::string_view tail = token.substr(token.rfind('*') + 1);
    if (head.size() + tail.size() < 4) continue;
    for (const SecretMatcher* matcher : matchers) {
      if (matcher->key_with_ends(head, tail)) {
        forms.emplace(token);
        break;
      }
    }
  }
  return {forms.begin(), forms.end()};
}

// A text as it is and as each encoding that may carry a secret reads it: escaped in a JSON or TOML
// string, percent-encoded, form-encoded. An encoding is read only when the text holds its sign;
// without a "+" the form reading is the percent reading again.
class Readings {
 public:
  explicit Readings(std::string_view text, std::size_t& work) : text_(text) {
    if (text.find('\\') != std::string_view::npos) decoded_.push_back(unescaped_view(text));
    if (text.find('%') != std::string_view::npos) {
      decoded_.push_back(percent_decoded_view(text, Plus::AsIs));
    }
    if (text.find('+') != std::string_view::npos) {
      decoded_.push_back(percent_decoded_view(text, Plus::Space));
    }
    work += (decoded_.size() + 1) * text.size();
  }

  // Covers where each secret matched whole stands, in every reading.
  template <typename Covering>
  void find_whole(const SecretMatcher& matcher, Covering& cover, std::size_t& work) const {
    matcher.find_whole(
        text_, [&](std::size_t end, std::size_t length) { cover.add(end - length, end); }, work);
    for (const DecodedView& view : decoded_) {
      matcher.find_whole(
          view.bytes(),
          [&](std::size_t end, std::size_t length) {
            cover.add(view.source_begin(end - length), view.source_end(end - 1));
          },
          work);
    }
  }

  // The spans of the text that hold, in one reading or another, a run of a longer secret.
  void find_runs(const SecretMatcher& matcher, std::vector<TextSpan>& spans,
                 std::size_t& work) const {
    std::vector<std::string_view> texts{text_};
    for (const DecodedView& view : decoded_) texts.emplace_back(view.bytes());
    for (const SecretRun& run : matcher.runs(texts, work)) {
      if (run.text == 0) {
        spans.push_back({run.begin, run.end});
      } else {
        const DecodedView& view = decoded_[run.text - 1];
        spans.push_back({view.source_begin(run.begin), view.source_end(run.end - 1)});
      }
    }
  }

 private:
  std::string_view text_;
  std::vector<DecodedView> decoded_;
};

// The matchers that hold anything.
std::vector<const SecretMatcher*> active(std::span<const SecretMatcher* const> matchers) {
  std::vector<const SecretMatcher*> kept;
  for (const SecretMatcher* matcher : matchers) {
    if (matcher != nullptr && !matcher->empty()) kept.push_back(matcher);
  }
  return kept;
}

// `mask_by_value`, adding its work to `work`.
std::string mask_counted(std::string_view text, std::span<const SecretMatcher* const> matchers,
                         std::span<const TextSpan> more, std::size_t keep, std::size_t& work) {
  keep = std::min(keep, text.size());
  const std::vector<const SecretMatcher*> used = active(matchers);
  if (used.empty() && more.empty()) return std::string(text.substr(0, keep));
  const Readings readings(text, work);

  Cover whole(text.size());
  for (const TextSpan& span : more) whole.add(span.begin, span.end);
  std::vector<TextSpan> runs;
  for (const SecretMatcher* matcher : used) {
    readings.find_whole(*matcher, whole, work);
    readings.find_runs(*matcher, runs, work);
  }

  // The bytes whose places are asked for below: the ends of the runs, and the last byte kept.
  Placement placed;
  if (whole.any()) {
    for (const TextSpan& run : runs) {
      placed.asked.push_back(run.begin);
      placed.asked.push_back(run.end - 1);
    }
    if (keep != 0 && keep != text.size()) placed.asked.push_back(keep - 1);
    std::ranges::sort(placed.asked);
    placed.asked.erase(std::unique(placed.asked.begin(), placed.asked.end()), placed.asked.end());
  }
  std::string out = whole.any() ? whole.apply(text, text.size(), &placed) : std::string(text);
  // Where the bytes [begin, end) of the text are in `out`.
  const auto place = [&](std::size_t begin, std::size_t end) -> TextSpan {
    if (!whole.any()) return {begin, end};
    return {placed.begin[placed.index(begin)], placed.end[placed.index(end - 1)]};
  };
  const std::size_t out_end = keep == text.size() ? out.size() : keep == 0 ? 0 : place(0, keep).end;

  Cover second(out.size());
  for (const TextSpan& run : runs) {
    const TextSpan there = place(run.begin, run.end);
    second.add(there.begin, there.end);
  }
  const bool keys = std::ranges::any_of(used, &SecretMatcher::has_keys);
  if (keys && out.find('*') != std::string::npos) {
    const std::vector<std::string> forms = masked_forms(out, used);
    work += out.size();
    if (!forms.empty()) {
      NeedleSet(forms).scan(
          out, [&](std::size_t end, std::size_t length) { second.add(end - length, end); }, work);
    }
  }
  work += out.size();
  if (!second.any()) {
    out.resize(out_end);
    return out;
  }
  return second.apply(out, out_end);
}

}  // namespace

std::string mask_by_value(std::string_view text, std::span<const SecretMatcher* const> matchers,
                          std::span<const TextSpan> more, std::size_t keep) {
  std::size_t work = 0;
  return mask_counted(text, matchers, more, keep, work);
}

std::size_t mask_work(std::string_view text, std::span<const SecretMatcher* const> matchers) {
  std::size_t work = 0;
  (void)mask_counted(text, matchers, {}, text.size(), work);
  return work;
}

std::vector<TextSpan> secret_spans(std::string_view text,
                                   std::span<const SecretMatcher* const> matchers) {
  const std::vector<const SecretMatcher*> used = active(matchers);
  if (used.empty()) return {};
  std::size_t work = 0;
  const Readings readings(text, work);
  SpanCover cover;
  std::vector<TextSpan> runs;
  for (const SecretMatcher* matcher : used) {
    readings.find_whole(*matcher, cover, work);
    readings.find_runs(*matcher, runs, work);
  }
  for (const TextSpan& run : runs) cover.add(run.begin, run.end);
  return std::move(cover).runs();
}

namespace {

std::string mask_one_key(std::string_view text, std::size_t keep, std::string_view key) {
  const std::string keys[] = {std::string(key)};
  const SecretMatcher matcher(keys, {});
  const SecretMatcher* matchers[] = {&matcher};
  return mask_by_value(text, matchers, {}, keep);
}

}  // namespace

std::string mask_secret_in_text(std::string_view text, std::string_view key) {
  return mask_one_key(text, text.size(), key);
}

std::string mask_secrets_in_text(std::string_view text, std::span<const std::string> keys,
                                 MaskedForms forms_too) {
  const bool forms = forms_too == MaskedForms::Replace;
  const SecretMatcher matcher(forms ? keys : std::span<const std::string>(),
                              forms ? std::span<const std::string>() : keys);
  const SecretMatcher* matchers[] = {&matcher};
  return mask_by_value(text, matchers);
}

std::vector<TextSpan> secret_spans_in_text(std::string_view text,
                                           std::span<const std::string> keys) {
  const SecretMatcher matcher({}, keys);
  const SecretMatcher* matchers[] = {&matcher};
  return secret_spans(text, matchers);
}

}  // namespace qo
