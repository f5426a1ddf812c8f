// The registry's typed values and how the environment readers take them as text.

#include <algorithm>
#include <utility>

#include "core/utf16.h"
#include "platform/registry.h"

namespace qo::platform {

RegistryValue RegistryValue::string(std::string text) {
  RegistryValue v;
  v.type = RegistryValueType::String;
  v.text = std::move(text);
  return v;
}
RegistryValue RegistryValue::expand_string(std::string text) {
  RegistryValue v;
  v.type = RegistryValueType::ExpandString;
  v.text = std::move(text);
  return v;
}
RegistryValue RegistryValue::multi_string(std::vector<std::string> parts) {
  RegistryValue v;
  v.type = RegistryValueType::MultiString;
  v.parts = std::move(parts);
  return v;
}
RegistryValue RegistryValue::dword(uint32_t number) {
  RegistryValue v;
  v.type = RegistryValueType::Dword;
  v.number = number;
  return v;
}
RegistryValue RegistryValue::qword(uint64_t number) {
  RegistryValue v;
  v.type = RegistryValueType::Qword;
  v.number = number;
  return v;
}

namespace {

// Stored data often carries its terminating NUL (or several); none of them is text.
std::string without_trailing_nuls(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

}  // namespace

std::optional<std::string> RegistryValue::as_text() && {
  if (type == RegistryValueType::String || type == RegistryValueType::ExpandString) {
    return without_trailing_nuls(std::move(text));
  }
  return std::as_const(*this).as_text();
}

std::optional<std::string> RegistryValue::as_text() const& {
  switch (type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: return without_trailing_nuls(text);
    case RegistryValueType::MultiString: {
      // The parts as the stored data lays them out, NUL after NUL; the NULs at the end go, and
      // those left between the parts become line feeds.
      std::string joined;
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined.push_back('\0');
        joined += parts[i];
      }
      joined = without_trailing_nuls(std::move(joined));
      std::replace(joined.begin(), joined.end(), '\0', '\n');
      return joined;
    }
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: return std::nullopt;
  }
  return std::nullopt;
}

std::string RegistryValue::raw_text() const {
  auto up_to_nul = [](const std::string& s) { return s.substr(0, s.find('\0')); };
  switch (type) {
    case RegistryValueType::String:
    case RegistryValueType::ExpandString: return up_to_nul(text);
    case RegistryValueType::MultiString: return parts.empty() ? std::string() : up_to_nul(parts[0]);
    case RegistryValueType::Dword:
    case RegistryValueType::Qword: {
      const int units_in_data = type == RegistryValueType::Dword ? 2 : 4;
      std::vector<uint16_t> units;
      for (int i = 0; i < units_in_data; ++i) {
        auto unit = static_cast<uint16_t>((number >> (16 * i)) & 0xFFFF);
        if (unit == 0) break;
        units.push_back(unit);
      }
      return decode_utf16_lossy(units);
    }
  }
  return {};
}

}  // namespace qo::platform
