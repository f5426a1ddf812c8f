/*
 * Answers the page's questions about the application and opens links for it. The language hint
 * comes from the installer's registry value, read through the same per-command reading of the
 * store as other commands use, and falls back to the environment. Both opening commands settle
 * whether the target is allowed before the host's opener is called, and turn its refusal into an
 * error that keeps only the message.
 */
#include "app/system_commands.h"

#include <fmt/format.h>

#include "core/build_info.h"
#include "core/text.h"

namespace qo::app {
namespace {

constexpr std::string_view kInstallerLanguageValue = "Installer Language";
// The low ten bits of a Windows language id hold the primary language, the bits above them the
// regional variant. So 0x0804 and 0x0404 both give 0x04, and 0x0409 gives 0x09.
constexpr std::uint32_t kPrimaryLanguageMask = 0x3FF;
constexpr std::uint32_t kLangChinese = 0x04;
constexpr std::uint32_t kLangEnglish = 0x09;

// Takes what stands between the first and second dot: "com.example.app" gives "example", and so
// does "com.example", where the missing second dot makes `substr` run to the end. Without a dot
// the result is empty.
std::string_view publisher() {
  const std::string_view id = kAppIdentifier;
  const auto first = id.find('.');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = id.substr(first + 1);
  return rest.substr(0, rest.find('.'));
}

std::optional<std::string> installer_locale(const platform::RegistryReader& registry) {
  // An empty part would make `installer_key_path` name some other key, so nothing is looked up
  // then.
  if (publisher().empty() || kProductName.empty()) return std::nullopt;
  auto value = registry.read_value(platform::RegistryRoot::CurrentUser, installer_key_path(),
                                   kInstallerLanguageValue);
  if (!value.ok() || !value->has_value()) return std::nullopt;
  const std::optional<std::string> text = (*value)->as_text();
  if (!text) return std::nullopt;
  // The value is decimal text: "2052" is 0x0804 and ends as "zh-CN", "1033" is 0x0409 and ends as
  // "en". Another language gives no hint here, which leaves the choice to the environment.
  const std::optional<std::uint32_t> id = parse_language_id(*text);
  if (!id) return std::nullopt;
  switch (*id & kPrimaryLanguageMask) {
    case kLangChinese: return "zh-CN";
    case kLangEnglish: return "en";
    default: return std::nullopt;
  }
}

// An empty LANG decides too: it does not fall through to LC_ALL.
std::string environment_locale(const platform::Environment& env) {
  std::optional<std::string> value = env.get("LANG");
  if (!value) value = env.get("LC_ALL");
  if (!value || value->empty()) return "";
  // Whatever is set and does not start with "zh" counts as English: "zh_TW.UTF-8" gives "zh-CN",
  // while "de_DE.UTF-8" and "C" give "en".
  return text::to_lower_ascii(*value).starts_with("zh") ? "zh-CN" : "en";
}

// The id goes into a URI unescaped, so only ASCII letters and digits pass; a "&" or a space would
// change what the URI says.
bool is_plain_product_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) return false;
  }
  return true;
}

Status open_with(platform::Opener& opener, const std::string& target) {
  Status opened = opener.open(target);
  if (!opened.ok()) return AppError::other(opened.error().message());
  return {};
}

}  // namespace

std::string installer_key_path() {
  return fmt::format("Software\\{}\\{}", publisher(), kProductName);
}

std::optional<std::uint32_t> parse_language_id(std::string_view text) {
  std::string_view digits = text::trim(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `number` is at most 0xFFFFFFFF before the next multiplication
    // and cannot overflow 64 bits, however long the text. "4294967295" passes, "4294967296" does
    // not.
    if (number > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

std::string locale_hint(const platform::RegistryReader& registry,
                        const platform::Environment& env) {
  if (auto hint = installer_locale(registry)) return *hint;
  return environment_locale(env);
}

AppInfo get_app_info(AppState& state) {
  const config::LoadedConfig loaded = config_snapshot(state);
  return AppInfo{.name = std::string(kProductName),
                 .version = std::string(kAppVersion),
                 .platform = std::string(kPlatform),
                 .arch = std::string(kArch),
                 .localeHint = locale_hint(*state.store->for_command().copy, *state.host.env),
                 .configSource = loaded.source,
                 .logDir = state.host.log_dir ? state.host.log_dir->string() : std::string()};
}

json::Value get_app_config(AppState& state) {
  return config::serialize_app_config(config_snapshot(state).config);
}

Status open_external(AppState& state, std::string url) {
  // The comparison is exact, so the scheme has to be in lower case; other schemes never reach the
  // opener.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return AppError::invalid_input("only http(s) URLs may be opened");
  }
  const Status opened = open_with(*state.host.opener, url);
  if (opened.ok()) return opened;
  // The dispatcher masks every refusal of what the program has learned.
  return AppError::other(opened.error().message());
}

Result<std::string> system_uri(const config::AppConfig& config, SystemUriTarget target) {
  switch (target) {
    case SystemUriTarget::WindowsRegionSettings: return std::string("ms-settings:regionformatting");
    case SystemUriTarget::MsStoreCodexApp: {
      const std::string_view id = text::trim(config.codexApp.storeProductId);
      if (!is_plain_product_id(id)) {
        return AppError::config("codexApp.storeProductId is not configured");
      }
      return fmt::format("ms-windows-store://pdp/?productid={}", id);
    }
  }
  // Reached only by a value outside the enumeration, since both cases above return.
  return AppError::config("codexApp.storeProductId is not configured");
}

Status open_system_uri(AppState& state, SystemUriTarget uri) {
  const Result<std::string> target = system_uri(config_snapshot(state).config, uri);
  if (!target.ok()) return target.error();
  return open_with(*state.host.opener, *target);
}

}  // namespace qo::app
