#include "platform/registry_format.h"

#include <limits>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii.h"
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

// The reader's description of a syntax error without its excerpt of what it last read: the
// position and the kind of fault stay, the store's content (a key, perhaps) goes.
std::string syntax_error_text(std::string_view message) {
  if (auto excerpt = message.find("; last read: "); excerpt != std::string_view::npos) {
    message = message.substr(0, excerpt);
  }
  return std::string(message);
}

// One value of the file, or the reason it is not valid.
std::optional<std::string> parse_value(const Json& json, RegistryValue& out) {
  if (!json.is_object() || !json.contains("type") || !json.contains("data")) {
    return "a value must be an object with \"type\" and \"data\"";
  }
  const Json& type = json.at("type");
  const Json& data = json.at("data");
  if (!type.is_string()) return "\"type\" must be a string";
  const std::string type_text = type.get<std::string>();
  const std::optional<RegistryValueType> value_type =
      json::parse_enum<RegistryValueType>(type_text);
  if (!value_type) return fmt::format("unknown value type \"{}\"", type_text);
  out = RegistryValue{};
  out.type = *value_type;
  switch (*value_type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString:
      if (!data.is_string()) return fmt::format("{} data must be a string", type_text);
      out.text = data.get<std::string>();
      return std::nullopt;
    case RegistryValueType::MultiString:
      if (!data.is_array()) return "REG_MULTI_SZ data must be an array of strings";
      for (const auto& part : data) {
        if (!part.is_string()) return "REG_MULTI_SZ data must be an array of strings";
        out.parts.push_back(part.get<std::string>());
      }
      return std::nullopt;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: {
      if (!data.is_number_unsigned()) {
        return fmt::format("{} data must be a non-negative integer", type_text);
      }
      out.number = data.get<uint64_t>();
      if (*value_type == RegistryValueType::Dword &&
          out.number > std::numeric_limits<uint32_t>::max()) {
        return "REG_DWORD data must fit in 32 bits";
      }
      return std::nullopt;
    }
  }
  return fmt::format("unknown value type \"{}\"", type_text);
}

std::optional<std::string> parse_hive(const Json& json, Hive& hive) {
  if (!json.is_object()) return "a hive must be an object of keys";
  for (const auto& [path, values] : json.items()) {
    StoredKey key;
    key.parts = key_parts(path);
    if (key.parts.empty()) return "a key path must not be empty";
    if (hive.find(key.parts) != nullptr) return fmt::format("key \"{}\" appears twice", path);
    if (!values.is_object()) return fmt::format("key \"{}\" must be an object of values", path);
    std::unordered_set<std::string> names;
    key.values.reserve(values.size());
    for (const auto& [name, value_json] : values.items()) {
      if (!names.insert(to_lower_ascii(name)).second) {
        return fmt::format("value \"{}\" of key \"{}\" appears twice", name, path);
      }
      RegistryValue value;
      if (auto problem = parse_value(value_json, value)) {
        return fmt::format("value \"{}\" of key \"{}\": {}", name, path, *problem);
      }
      key.values.push_back({name, std::move(value)});
    }
    hive.add(std::move(key));
  }
  return std::nullopt;
}

// Adds a member that is known to be new. The ordered object type would look for the name among
// all earlier members first, which makes writing a large store quadratic.
void append_member(Json& object, std::string name, Json value) {
  using Members = Json::object_t::Container;
  static_cast<Members&>(*object.get_ptr<Json::object_t*>())
      .emplace_back(std::move(name), std::move(value));
}

Json value_to_json(const RegistryValue& value) {
  Json json = Json::object();
  json["type"] = std::string(json::enum_name(value.type));
  switch (value.type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: json["data"] = value.text; break;
    case RegistryValueType::MultiString: json["data"] = value.parts; break;
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: json["data"] = value.number; break;
  }
  return json;
}

}  // namespace

std::string store_text(const Model& model) {
  Json root = Json::object();
  for (auto which : enum_values<RegistryRoot>()) {
    Json hive = Json::object();
    for (const auto& key : model.hive(which).keys) {
      Json values = Json::object();
      for (const auto& value : key.values) {
        append_member(values, value.name, value_to_json(value.value));
      }
      append_member(hive, join_parts(key.parts), std::move(values));
    }
    if (!hive.empty()) append_member(root, std::string(json::enum_name(which)), std::move(hive));
  }
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Result<Model> parse_store(std::string_view text, const fs::path& file) {
  Model model;
  auto parsed = json::parse(text);
  if (!parsed.ok()) return corrupt(file, syntax_error_text(parsed.error().text()));
  const Json& json = *parsed;
  if (!json.is_object()) return corrupt(file, "the file must hold a JSON object");
  for (const auto& [name, hive_json] : json.items()) {
    const std::optional<RegistryRoot> root = json::parse_enum<RegistryRoot>(name);
    if (!root) return corrupt(file, fmt::format("unknown hive \"{}\"", name));
    if (auto problem = parse_hive(hive_json, model.hive(*root))) return corrupt(file, *problem);
  }
  return model;
}

}  // namespace qo::platform::registry
