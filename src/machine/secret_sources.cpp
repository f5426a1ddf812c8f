#include "machine/secret_sources.h"

#include <array>
#include <system_error>

#include "config/configured_urls.h"
#include "core/in_chunks.h"
#include "core/text.h"
#include "machine/env_sources.h"
#include "machine/existing_paths.h"
#include "machine/npm_prefix.h"
#include "net/proxy.h"
#include "process/fresh_env.h"
#include "secrets/credential_name.h"
#include "secrets/issuer_tokens.h"
#include "secrets/mask.h"

namespace qo::machine {
namespace {

namespace fs = std::filesystem;

// How many variables a chunk of the keys' values holds at least, and how many chunks are read at
// once at most: a few thousand values are read on one thread, the hundred thousand of a full store
// on a few.
constexpr std::size_t kVariablesPerChunk = 16 * 1024;
constexpr std::size_t kMostChunks = 4;

// The npm settings whose values are credentials, for any registry ("//host/:_authToken").
constexpr std::array<std::string_view, 3> kNpmCredentialKeys = {"_authToken", "_auth", "_password"};

bool is_npm_credential_key(std::string_view key) {
  const std::size_t scope = key.rfind(':');
  if (scope != std::string_view::npos) key.remove_prefix(scope + 1);
  for (std::string_view credential : kNpmCredentialKeys) {
    if (key == credential) return true;
  }
  return false;
}

// "${NAME}" as npm writes a reference to a variable; nothing for any other value.
std::optional<std::string_view> variable_reference(std::string_view value) {
  if (value.size() < 4 || !value.starts_with("${") || !value.ends_with("}")) return std::nullopt;
  return value.substr(2, value.size() - 3);
}

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

void add_npm_config(KnownSecrets& secrets, const platform::Files& files, const fs::path& file,
                    const platform::Environment& env) {
  if (auto content = platform::read_utf8_file(files, file, kMaxNpmrcBytes)) {
    for (const std::string& secret : npm_config_secrets(*content, env))
      secrets.add_password(secret);
  }
}

// The values the PowerShell profiles give variables, in every form a session runs, whatever
// encoding the file is in: a key set there reaches a new session as surely as one stored in the
// registry. The machine's ANSI code page is read from `registry` only for a file written in it.
void add_profile_secrets(KnownSecrets& secrets, const platform::Files& files,
                         const std::optional<fs::path>& home, const platform::Environment& env,
                         const platform::RegistryReader& registry, const ExistingPaths& paths) {
  std::optional<unsigned> code_page;
  const auto machine_code_page = [&] {
    if (!code_page) code_page = ansi_code_page(registry);
    return *code_page;
  };
  for (const fs::path& file : powershell_profile_paths(files, home, env)) {
    const auto bytes = files.read_file(file, kMaxProfileBytes);
    if (!bytes.ok()) continue;
    const auto text = session_profile_text(*bytes, machine_code_page);
    if (!text) continue;
    for (const ProfileLine& line : profile_lines(*text)) {
      for (const LineAssignment& assigned : session_assignments(line.body)) {
        if (assigned.value) add_variable_secrets(secrets, assigned.name, *assigned.value, paths);
      }
    }
  }
}

// Whether a new session could give the variable a secret its stored value does not hold whole:
// the value refers to others ("%CORP_VALUE%"), and is one under a credential's name or holds an
// address's login.
bool expands_to_secret(std::string_view name, std::string_view value) {
  return value.find('%') != std::string_view::npos &&
         (is_key_like_env_name(name) || value.find('@') != std::string_view::npos);
}

// The values a new session gives the variables whose stored values refer to others: a tool run
// in it receives the expansion, as `process::fresh_session_env` makes it from the same keys and
// the program's environment. The session is made only when such a value is stored: a store of
// many values without one is read once, as before.
void add_session_secrets(KnownSecrets& secrets, const Result<process::EnvMap>& user,
                         const Result<process::EnvMap>& machine, const platform::Environment& env,
                         const ExistingPaths& paths) {
  std::vector<std::string> expanded;
  const auto look = [&expanded](const auto& values) {
    for (const auto& [name, value] : values) {
      if (expands_to_secret(name, value)) expanded.push_back(name);
    }
  };
  if (user.ok()) look(*user);
  // Without a machine key, the program's environment stands in for it in a new session.
  if (machine.ok()) {
    look(*machine);
  } else {
    look(env.list());
  }
  if (expanded.empty()) return;
  const Result<process::EnvMap> session = process::fresh_session_env(machine, user, env);
  if (!session.ok()) return;
  const std::vector<std::optional<std::string>> values = lookup_env_values(*session, expanded);
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    if (values[i]) add_variable_secrets(secrets, expanded[i], *values[i], paths);
  }
}

// The secrets of both environment keys' values (`process::read_registry_values` of each), as
// stored and as a new session expands them. A key that is missing has no values; a store that
// cannot be read adds nothing from either key.
KnownSecrets key_secrets(const Result<process::EnvMap>& user,
                         const Result<process::EnvMap>& machine, const platform::Environment& env,
                         const ExistingPaths& paths) {
  KnownSecrets secrets;
  const auto readable = [](const Result<process::EnvMap>& values) {
    return values.ok() || values.error().io_code() == std::errc::no_such_file_or_directory;
  };
  if (readable(user) && readable(machine)) {
    std::vector<const std::pair<const std::string, std::string>*> variables;
    for (const auto* values : {&user, &machine}) {
      if (!values->ok()) continue;
      for (const auto& variable : **values) variables.push_back(&variable);
    }
    // A store of many values is read in a few chunks at once, each learned apart and joined in
    // their order: the same secrets in the same order as one reading of them all.
    std::vector<KnownSecrets> chunks(
        chunk_count(variables.size(), kVariablesPerChunk, kMostChunks));
    in_chunks(variables.size(), chunks.size(),
              [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                for (std::size_t i = begin; i < end; ++i) {
                  add_variable_secrets(chunks[chunk], variables[i]->first, variables[i]->second,
                                       paths);
                }
              });
    secrets = std::move(chunks.front());
    for (std::size_t chunk = 1; chunk < chunks.size(); ++chunk) {
      secrets.add_all(std::move(chunks[chunk]));
    }
    add_session_secrets(secrets, user, machine, env, paths);
  }
  return secrets;
}

// The secrets of the files beside the keys: npm's user configuration and the PowerShell profiles.
KnownSecrets file_secrets(const platform::RegistryReader& registry,
                          const platform::KnownFolders& folders, const platform::Files& files,
                          const platform::Environment& env, const ExistingPaths& paths) {
  KnownSecrets secrets;
  std::optional<fs::path> user_config;
  for (const char* name : {"npm_config_userconfig", "NPM_CONFIG_USERCONFIG"}) {
    if (auto value = env.get(name); value && !text::trim(*value).empty()) {
      user_config = config::expand_home(text::trim(*value), folders.home());
      break;
    }
  }
  if (!user_config) {
    if (auto home = folders.home()) user_config = *home / ".npmrc";
  }
  if (user_config) add_npm_config(secrets, files, *user_config, env);
  add_profile_secrets(secrets, files, folders.home(), env, registry, paths);
  return secrets;
}

// The keys' secrets as one reading of the store holds them, made once for that reading.
const KnownSecrets& key_secrets(const StoredEnv& stored, const platform::Environment& env,
                                const ExistingPaths& paths) {
  return stored.secrets([&] { return key_secrets(stored.user(), stored.machine(), env, paths); });
}

}  // namespace

namespace {

// What a variable's name says its value holds. "PWD" is the shell's own working folder, never a
// password, though the one rule reads "pwd" as one.
NameHolds what_variable_holds(std::string_view trimmed_name) {
  return text::iequals_ascii(trimmed_name, "PWD") ? NameHolds::Other
                                                  : what_name_holds(trimmed_name);
}

}  // namespace

bool is_key_like_env_name(std::string_view name) {
  return names_credential(what_variable_holds(text::trim(name)));
}

void add_variable_secrets(KnownSecrets& secrets, std::string_view name, std::string_view value,
                          const ExistingPaths& paths) {
  // A count under a plural "tokens" name ("INPUT_TOKENS=4096") is no credential, and a file's path
  // ("GOOGLE_APPLICATION_CREDENTIALS") no secret.
  const std::string_view trimmed = text::trim(name);
  if (holds_credential(what_variable_holds(trimmed), value) && !paths.holds(value)) {
    secrets.add(value);
  }
  // A token in a format its issuer publishes is one under any name, wherever it stands in the
  // value (an address's query, a header among arguments): a tool that prints the value encoded or
  // cut shows it where the patterns no longer find it.
  for (const std::string& token : issuer_tokens_in(value)) secrets.add_password(token);
  if (net::is_proxy_variable(trimmed)) {
    secrets.add_proxy_password(value);
  } else {
    secrets.add_url_password(value);
  }
}

std::vector<std::string> npm_config_secrets(std::string_view npmrc,
                                            const platform::Environment& env) {
  std::vector<std::string> found;
  for (std::string_view line : text::lines(npmrc)) {
    line = text::trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = text::trim(line.substr(0, equals));
    const std::string_view value = unquoted(text::trim(line.substr(equals + 1)));
    if (is_npm_credential_key(key)) {
      if (auto name = variable_reference(value)) {
        if (auto referenced = env.get(*name)) found.push_back(*referenced);
      } else {
        found.emplace_back(value);
      }
    }
    for (std::string& password : url_password_forms(value)) found.push_back(std::move(password));
    for (std::string& token : issuer_tokens_in(value)) found.push_back(std::move(token));
  }
  return found;
}

KnownSecrets settings_and_environment_secrets(const config::AppConfig& config,
                                              const platform::Environment& env,
                                              const ExistingPaths& paths) {
  KnownSecrets secrets;
  config::add_settings_secrets(secrets, config);
  for (const auto& [name, value] : env.list()) add_variable_secrets(secrets, name, value, paths);
  return secrets;
}

KnownSecrets stored_secrets(const platform::RegistryReader& registry,
                            const platform::KnownFolders& folders, const platform::Files& files,
                            const platform::Environment& env) {
  const PathsOnMachine paths(files, folders.home());
  KnownSecrets secrets =
      key_secrets(process::read_registry_values(registry, platform::RegistryRoot::CurrentUser,
                                                platform::kUserEnvironmentKey),
                  process::read_registry_values(registry, platform::RegistryRoot::LocalMachine,
                                                platform::kMachineEnvironmentKey),
                  env, paths);
  secrets.add_all(file_secrets(registry, folders, files, env, paths));
  return secrets;
}

KnownSecrets stored_secrets(const StoredEnv& stored, const platform::KnownFolders& folders,
                            const platform::Files& files, const platform::Environment& env) {
  const PathsOnMachine paths(files, folders.home());
  KnownSecrets secrets = key_secrets(stored, env, paths);
  secrets.add_all(file_secrets(stored.registry(), folders, files, env, paths));
  return secrets;
}

void learn_stored_secrets(LearnedSecrets& learned, const platform::RegistryReader& registry,
                          const platform::KnownFolders& folders, const platform::Files& files,
                          const platform::Environment& env) {
  learned.learn(stored_secrets(registry, folders, files, env));
}

void learn_stored_secrets(LearnedSecrets& learned, const StoredEnv& stored,
                          const platform::KnownFolders& folders, const platform::Files& files,
                          const platform::Environment& env) {
  const PathsOnMachine paths(files, folders.home());
  learned.learn(key_secrets(stored, env, paths));
  learned.learn(file_secrets(stored.registry(), folders, files, env, paths));
}

}  // namespace qo::machine
