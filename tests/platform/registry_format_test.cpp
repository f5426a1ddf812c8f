#include "platform/registry_format.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/enum_names.h"

namespace qo::platform::registry {
namespace {

using Json = nlohmann::ordered_json;

// The store's text as a JSON tree of the model dumped with an indent of two spaces (ill-formed
// UTF-8 replaced) makes it: what the store has always written, and what its files hold.
std::string dumped_tree(const Model& model) {
  Json root = Json::object();
  for (auto which : enum_values<RegistryRoot>()) {
    Json hive = Json::object();
    for (const auto& key : model.hive(which).keys()) {
      Json values = Json::object();
      for (const auto& [name, value] : key.values) {
        Json entry = {{"type", std::string(json::enum_name(value.type))}};
        switch (value.type) {
          case RegistryValueType::String:
          case RegistryValueType::ExpandString: entry["data"] = value.text; break;
          case RegistryValueType::MultiString: entry["data"] = value.parts; break;
          case RegistryValueType::Dword:
          case RegistryValueType::Qword: entry["data"] = value.number; break;
        }
        values[name] = std::move(entry);
      }
      hive[join_parts(key.parts)] = std::move(values);
    }
    if (!hive.empty()) root[std::string(json::enum_name(which))] = std::move(hive);
  }
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Texts of every kind a store holds or a person may put there: plain words, the characters JSON
// escapes, DEL, letters of two, three and four bytes, and ill-formed UTF-8 (a stray continuation
// byte, a sequence cut short, bytes UTF-8 never uses, an encoded surrogate, an overlong form).
std::string random_text(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "path", "C:\\Tools", "%HOME%",   " ",    "\"",           "\\",       "/",  "\n",   "\t",
      "\r",   "\b",        "\f",       "\x01", "\x1f",         "\x7f",     "é",  "中文", "😀",
      "\x80", "\xc3",      "\xe4\xb8", "\xff", "\xed\xa0\x80", "\xc0\xaf", "{}", "[]",   ":",
      ","};
  std::string text;
  const int count = std::uniform_int_distribution<int>(0, 6)(random);
  for (int i = 0; i < count; ++i) {
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
  }
  return text;
}

RegistryValue random_value(std::mt19937& random) {
  switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0: return RegistryValue::string(random_text(random));
    case 1: return RegistryValue::expand_string(random_text(random));
    case 2: {
      std::vector<std::string> parts(std::uniform_int_distribution<std::size_t>(0, 3)(random));
      for (auto& part : parts) part = random_text(random);
      return RegistryValue::multi_string(std::move(parts));
    }
    case 3:
      return RegistryValue::dword(std::uniform_int_distribution<std::uint32_t>(
          0, std::numeric_limits<std::uint32_t>::max())(random));
    default:
      return RegistryValue::qword(std::uniform_int_distribution<std::uint64_t>(
          0, std::numeric_limits<std::uint64_t>::max())(random));
  }
}

Model random_model(std::mt19937& random) {
  Model model;
  for (auto which : enum_values<RegistryRoot>()) {
    const int keys = std::uniform_int_distribution<int>(0, 4)(random);
    for (int k = 0; k < keys; ++k) {
      StoredKey key{{"Key " + std::to_string(k), random_text(random) + "x"}, {}};
      const int values = std::uniform_int_distribution<int>(0, 4)(random);
      for (int v = 0; v < values; ++v) {
        key.values.push_back({std::to_string(v) + random_text(random), random_value(random)});
      }
      model.hive(which).add(std::move(key));
    }
  }
  return model;
}

TEST(RegistryStoreText, IsTheTwoSpaceDumpOfTheStoreByteForByte) {
  EXPECT_EQ(store_text(Model{}), dumped_tree(Model{}));
  std::mt19937 random(20261217);
  for (int round = 0; round < 400; ++round) {
    const Model model = random_model(random);
    ASSERT_EQ(store_text(model), dumped_tree(model)) << "round " << round;
  }
}

}  // namespace
}  // namespace qo::platform::registry
