#include "secrets/config_scanner.h"

namespace qo::config_reading {

void ConfigScanner::open(std::vector<Open>& stack, Credential credential) {
  stack.push_back(
      Open{.kind = peek() == '[' ? Kind::Array : Kind::InlineTable, .credential = credential});
  ++pos_;
}

bool ConfigScanner::left_open(Kind kind) {
  if (!first_on_line()) return false;
  return kind == Kind::Array ? at_key_value() : peek() == '[';
}

bool ConfigScanner::key_line_follows() {
  const std::size_t start = pos_;
  skip_blanks();
  const bool found = at_key_value();
  pos_ = start;
  return found;
}

bool ConfigScanner::comment_holds_items(Kind kind) {
  ++pos_;
  if (kind == Kind::Array && key_line_follows()) {
    const std::size_t begin = pos_;
    skip_to_line_end();
    key_lines_commented_out_.push_back({begin, pos_});
    return false;
  }
  return true;
}

void ConfigScanner::read_key_lines_commented_out() {
  if (reading_key_lines_ || key_lines_commented_out_.empty()) return;
  reading_key_lines_ = true;
  const std::size_t resume = pos_;
  const std::size_t resume_end = end_;
  const bool resume_in_comment = in_comment_;
  for (std::size_t i = 0; i < key_lines_commented_out_.size(); ++i) {
    pos_ = key_lines_commented_out_[i].begin;
    end_ = key_lines_commented_out_[i].end;
    in_comment_ = true;
    read_lines();
  }
  key_lines_commented_out_.clear();
  pos_ = resume;
  end_ = resume_end;
  in_comment_ = resume_in_comment;
  reading_key_lines_ = false;
}

void ConfigScanner::read_nested(Credential credential) {
  std::vector<Open> stack;
  // While a comment's items are read, the levels open before it, none of which it ends (it
  // ends with its line); 0 otherwise, or where the comment began before the array did.
  std::size_t comment_floor = 0;
  // Whether the items are read from a comment on.
  bool commented = false;
  const auto end_level = [&] {
    if (stack.size() == comment_floor) {
      pos_ = end_;  // what the comment holds further is no item of these levels
    } else {
      stack.pop_back();
    }
  };
  open(stack, credential);
  while (!stack.empty()) {
    skip_space();
    if (at_end()) {
      if (comment_floor == 0) {
        // Left open by the text's end: no line after its start begins outside it.
        if (!in_comment_) open_to_end_ = true;
        return;
      }
      // The comment's line is read: what it opened ends with it.
      stack.resize(comment_floor);
      comment_floor = 0;
      commented = false;
      in_comment_ = false;
      end_ = text_.size();
      continue;
    }
    const Open top = stack.back();
    if (peek() == '#') {
      if (comment_holds_items(top.kind)) {
        commented = true;
        if (!in_comment_) {
          read_to_comment_end();
          comment_floor = stack.size();
        }
      }
      continue;
    }
    if (peek() == (top.kind == Kind::Array ? ']' : '}')) {
      ++pos_;
      end_level();
      continue;
    }
    if (peek() == ',') {
      ++pos_;
      continue;
    }
    if (left_open(top.kind)) {
      while (!stack.empty() && stack.back().kind == top.kind) stack.pop_back();
      // With nothing left open, the line is read anew from its start.
      if (stack.empty()) pos_ = line_start_of(pos_);
      continue;
    }
    const std::size_t before = pos_;
    Credential item_credential = top.credential;
    if (top.kind == Kind::InlineTable) {
      const std::optional<Credential> named = read_key_and_equals();
      if (!named) {
        if (pos_ == before) end_level();
        continue;
      }
      item_credential = under(item_credential, *named);
    }
    // What stands bare in an array in a comment is prose ("# first"), not a value commented out,
    // and comes between a flag and its value as any comment does.
    const bool prose = commented && top.kind == Kind::Array && peek() != '"' && peek() != '\'' &&
                       peek() != '[' && peek() != '{';
    if (prose) {
      read_scalar(Credential::No, Place::Nested);
      if (pos_ == before) end_level();
      continue;
    }
    // An item of an array is what the flag before it asks, if one does ("--api-key", then the
    // key); the item after it asks anew.
    if (top.flag != Credential::No) {
      item_credential = under(item_credential, top.flag);
      stack.back().flag = Credential::No;
    }
    if (peek() == '[' || peek() == '{') {
      open(stack, item_credential);
      continue;
    }
    flag_ = Credential::No;
    read_scalar(item_credential, Place::Nested);
    if (pos_ == before) {
      end_level();
    } else if (top.kind == Kind::Array) {
      stack.back().flag = flag_;
    }
  }
}

}  // namespace qo::config_reading
