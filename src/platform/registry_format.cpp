#include "platform/registry_format.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.h"
#include "core/json_events.h"
#include "core/json_quick_events.h"
#include "core/json_record.h"

namespace qo::platform::registry {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

AppError corrupt(const fs::path& file, std::string_view detail) {
  return AppError::io_message(
      fmt::format("the registry file {} is not valid: {}", file.string(), detail),
      std::make_error_code(std::errc::illegal_byte_sequence));
}

// The names of one key's values, for telling a name given twice (ASCII letter case ignored): an
// open table of the folded names' hashes, each pointing at its value, so a key of many values
// checks each name in about one look at memory.
class FoldedNames {
 public:
  void clear() {
    slots_.clear();
    used_ = 0;
  }

  // Adds the name of the value that will stand at `values.size()`; false when `values` has one of
  // that name already.
  bool add(std::string_view name, const std::vector<NamedRegistryValue>& values) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t hash = folded_hash(name);
    for (std::size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[at];
      if (slot.hash == 0) {
        slot = {hash, values.size()};
        ++used_;
        return true;
      }
      if (slot.hash == hash && iequals_ascii(values[slot.value].name, name)) return false;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;  // 0: an empty slot
    std::size_t value = 0;
  };

  // FNV-1a of the name's bytes with ASCII letters lowered; never 0.
  static std::uint64_t folded_hash(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name) {
      hash ^= static_cast<unsigned char>(ascii_lower(c));
      hash *= 1099511628211ull;
    }
    return hash | 1;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(16, 2 * old.size()), Slot{});
    for (const Slot& slot : old) {
      if (slot.hash == 0) continue;
      std::size_t at = slot.hash & (slots_.size() - 1);
      while (slots_[at].hash != 0) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// What a value's member held, as far as the checks of the value ask.
enum class Held { Nothing, String, Unsigned, Array, Other };

// Reads the store file's events into the model, checking the form as it goes: the first place
// that is not of the store's form is the reason the file is not valid (in document order, as a
// walk through the whole document would meet it). Nothing but the model is built, so a large
// store is read in one pass over its text. After the first fault the rest is only read for its
// syntax, whose errors come first.
class StoreReader final : public json::EventReader {
 public:
  explicit StoreReader(Model& model) : model_(model) {}

  // Why the file is not of the store's form, if it is not.
  const std::optional<std::string>& problem() const { return problem_; }

  bool null() { return scalar(Held::Other); }
  bool boolean(bool) { return scalar(Held::Other); }
  bool number_integer(number_integer_t) { return scalar(Held::Other); }
  bool number_unsigned(number_unsigned_t value) {
    number_ = value;
    return scalar(Held::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) { return scalar(Held::Other); }
  bool string(string_t& value) {
    text_ = &value;
    return scalar(Held::String);
  }
  bool binary(binary_t&) { return scalar(Held::Other); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& name);

 private:
  // Where the reading is: how many of the form's objects are open around it.
  enum Depth { kTop, kRoot, kHive, kKey, kValue, kData };
  enum class Member { None, Type, Data, Other };

  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return true;
  }
  bool passing() const { return problem_ || skipped_ > 0; }
  std::string value_problem(std::string_view problem) const {
    return fmt::format("value \"{}\" of key \"{}\": {}", value_name_, path_, problem);
  }
  std::string key_problem() const {
    return fmt::format("key \"{}\" must be an object of values", path_);
  }
  bool open(bool object);
  bool close();
  bool scalar(Held held);
  // The value whose object just closed, or why it is not one.
  std::optional<std::string> finish_value();

  Model& model_;
  std::optional<std::string> problem_;
  int depth_ = kTop;
  // How many containers of a member the form says nothing of are open: their content is passed.
  std::size_t skipped_ = 0;
  std::string* text_ = nullptr;
  std::uint64_t number_ = 0;

  Hive* hive_ = nullptr;
  std::string path_;
  std::vector<std::string> parts_;
  StoredKey* key_ = nullptr;
  FoldedNames names_;
  std::string value_name_;
  // The first "type" and the first "data" of the value being read.
  Member member_ = Member::None;
  bool type_seen_ = false;
  bool data_seen_ = false;
  Held type_ = Held::Nothing;
  std::string type_text_;
  Held data_ = Held::Nothing;
  std::string data_text_;
  std::uint64_t data_number_ = 0;
  std::vector<std::string> data_parts_;
  bool parts_are_strings_ = true;
};

constexpr std::string_view kNotAValue = "a value must be an object with \"type\" and \"data\"";
constexpr std::string_view kNotStrings = "REG_MULTI_SZ data must be an array of strings";

bool StoreReader::key(string_t& name) {
  if (passing()) return true;
  switch (depth_) {
    case kRoot: {
      const std::optional<RegistryRoot> root = json::parse_enum<RegistryRoot>(name);
      if (!root) return fail(fmt::format("unknown hive \"{}\"", name));
      hive_ = &model_.hive(*root);
      return true;
    }
    case kHive:
      parts_ = key_parts(name);
      path_ = std::move(name);
      if (parts_.empty()) return fail("a key path must not be empty");
      if (hive_->find(parts_) != nullptr)
        return fail(fmt::format("key \"{}\" appears twice", path_));
      return true;
    case kKey:
      if (!names_.add(name, key_->values)) {
        return fail(fmt::format("value \"{}\" of key \"{}\" appears twice", name, path_));
      }
      value_name_ = std::move(name);
      return true;
    case kValue:
      // Of a member named twice, the first counts.
      if (name == "type" && !type_seen_) {
        type_seen_ = true;
        member_ = Member::Type;
      } else if (name == "data" && !data_seen_) {
        data_seen_ = true;
        member_ = Member::Data;
      } else {
        member_ = Member::Other;
      }
      return true;
    default: return true;
  }
}

bool StoreReader::open(bool object) {
  if (problem_) return true;
  if (skipped_ > 0) {
    ++skipped_;
    return true;
  }
  switch (depth_) {
    case kTop:
      if (!object) return fail("the file must hold a JSON object");
      break;
    case kRoot:
      if (!object) return fail("a hive must be an object of keys");
      break;
    case kHive:
      if (!object) return fail(key_problem());
      key_ = &hive_->add(StoredKey{std::move(parts_), {}});
      names_.clear();
      break;
    case kKey:
      if (!object) return fail(value_problem(kNotAValue));
      member_ = Member::None;
      type_seen_ = data_seen_ = false;
      type_ = data_ = Held::Nothing;
      data_parts_.clear();
      parts_are_strings_ = true;
      break;
    case kValue:
      if (member_ == Member::Data && !object) break;  // the parts of a multi-string
      if (member_ == Member::Type) type_ = Held::Other;
      if (member_ == Member::Data) data_ = Held::Other;
      member_ = Member::None;
      ++skipped_;
      return true;
    default:
      // A container among the parts of a multi-string.
      parts_are_strings_ = false;
      ++skipped_;
      return true;
  }
  ++depth_;
  return true;
}

bool StoreReader::close() {
  if (problem_) return true;
  if (skipped_ > 0) {
    --skipped_;
    return true;
  }
  if (depth_ == kValue) {
    if (auto problem = finish_value()) return fail(value_problem(*problem));
  } else if (depth_ == kData) {
    data_ = Held::Array;
    member_ = Member::None;
  }
  --depth_;
  return true;
}

bool StoreReader::scalar(Held held) {
  if (passing()) return true;
  switch (depth_) {
    case kTop: return fail("the file must hold a JSON object");
    case kRoot: return fail("a hive must be an object of keys");
    case kHive: return fail(key_problem());
    case kKey: return fail(value_problem(kNotAValue));
    case kValue:
      if (member_ == Member::Type) {
        type_ = held;
        if (held == Held::String) type_text_ = std::move(*text_);
      } else if (member_ == Member::Data) {
        data_ = held;
        if (held == Held::String) data_text_ = std::move(*text_);
        if (held == Held::Unsigned) data_number_ = number_;
      }
      member_ = Member::None;
      return true;
    default:
      if (held == Held::String) {
        data_parts_.push_back(std::move(*text_));
      } else {
        parts_are_strings_ = false;
      }
      return true;
  }
}

std::optional<std::string> StoreReader::finish_value() {
  if (!type_seen_ || !data_seen_) return std::string(kNotAValue);
  if (type_ != Held::String) return "\"type\" must be a string";
  const std::optional<RegistryValueType> value_type =
      json::parse_enum<RegistryValueType>(type_text_);
  // The type's text is not repeated: a value's fields may hold anything, a secret too.
  if (!value_type) return std::string("unknown value type");
  RegistryValue value;
  value.type = *value_type;
  switch (*value_type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString:
      if (data_ != Held::String) return fmt::format("{} data must be a string", type_text_);
      value.text = std::move(data_text_);
      break;
    case RegistryValueType::MultiString:
      if (data_ != Held::Array || !parts_are_strings_) return std::string(kNotStrings);
      value.parts = std::move(data_parts_);
      break;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword:
      if (data_ != Held::Unsigned) {
        return fmt::format("{} data must be a non-negative integer", type_text_);
      }
      if (*value_type == RegistryValueType::Dword &&
          data_number_ > std::numeric_limits<uint32_t>::max()) {
        return "REG_DWORD data must fit in 32 bits";
      }
      value.number = data_number_;
      break;
  }
  key_->values.push_back({std::move(value_name_), std::move(value)});
  return std::nullopt;
}

// The store's text, written as it goes: the layout of a JSON dump with an indent of two spaces
// (member after member, each on its own line), made in one pass over the model without a tree of
// the whole store beside it.
class StoreWriter {
 public:
  std::string take() && { return std::move(out_); }

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  // The name of the next member of the open object.
  void key(std::string_view name) {
    next_item();
    quoted(name);
    out_ += ": ";
  }
  // A string that is the next member's value or the next element.
  void string(std::string_view text) {
    next_item_unless_keyed();
    quoted(text);
  }
  void number(std::uint64_t number) {
    next_item_unless_keyed();
    fmt::format_to(std::back_inserter(out_), "{}", number);
  }

 private:
  struct Level {
    bool empty = true;
    bool keyed = false;  // a key was written, its value comes next
  };

  void open(char sign) {
    next_item_unless_keyed();
    out_ += sign;
    levels_.push_back({});
  }
  void close(char sign) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
      out_ += '\n';
      indent();
    }
    out_ += sign;
  }
  // Starts an item of the open container on its own line.
  void next_item() {
    if (levels_.empty()) return;
    Level& level = levels_.back();
    out_ += level.empty ? "\n" : ",\n";
    level.empty = false;
    indent();
    level.keyed = true;
  }
  // A value after its key goes on the key's line; an element starts its own.
  void next_item_unless_keyed() {
    if (levels_.empty()) return;
    if (levels_.back().keyed) {
      levels_.back().keyed = false;
      return;
    }
    next_item();
    levels_.back().keyed = false;
  }
  void indent() { out_.append(2 * levels_.size(), ' '); }

  // A JSON string. Printable ASCII without quote or backslash stands as it is; any other text is
  // escaped by the JSON library itself (ill-formed UTF-8 replaced), so every text comes out as
  // its dump makes it.
  void quoted(std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    });
    if (plain) {
      out_ += '"';
      out_ += text;
      out_ += '"';
    } else {
      out_ += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }

  std::string out_;
  std::vector<Level> levels_;
};

void write_value(StoreWriter& out, const RegistryValue& value) {
  out.open_object();
  out.key("type");
  out.string(json::enum_name(value.type));
  out.key("data");
  switch (value.type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: out.string(value.text); break;
    case RegistryValueType::MultiString:
      out.open_array();
      for (const auto& part : value.parts) out.string(part);
      out.close_array();
      break;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: out.number(value.number); break;
  }
  out.close_object();
}

}  // namespace

std::string store_text(const Model& model) {
  StoreWriter out;
  out.open_object();
  for (auto which : enum_values<RegistryRoot>()) {
    const Hive& hive = model.hive(which);
    if (hive.keys().empty()) continue;
    out.key(json::enum_name(which));
    out.open_object();
    for (const auto& key : hive.keys()) {
      out.key(join_parts(key.parts));
      out.open_object();
      for (const auto& value : key.values) {
        out.key(value.name);
        write_value(out, value.value);
      }
      out.close_object();
    }
    out.close_object();
  }
  out.close_object();
  std::string text = std::move(out).take();
  text += '\n';
  return text;
}

Result<Model> parse_store(std::string_view text, const fs::path& file) {
  // A sound store is read by the quick reading alone, the fastest way through a store at its
  // bound; one it stops at is read again by the usual reading, which reads it (the fault was the
  // quick reading's own) or describes the fault in the program's own words.
  auto model = std::make_unique<Model>();
  auto reader = std::make_unique<StoreReader>(*model);
  if (!json::read_events_quickly(text, *reader)) {
    model = std::make_unique<Model>();
    reader = std::make_unique<StoreReader>(*model);
    if (Status read = json::read_events(text, *reader); !read.ok()) {
      // Where and what, never the store's text (a key, perhaps): the reader quotes none of it.
      return corrupt(file, read.error().text());
    }
  }
  if (reader->problem()) return corrupt(file, *reader->problem());
  return std::move(*model);
}

}  // namespace qo::platform::registry
