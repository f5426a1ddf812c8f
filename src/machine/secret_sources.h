#pragma once

// Where the program learns the secrets it must mask (see secrets/known_secrets.h): the settings'
// addresses, the variables of its own environment and of the user and machine environment keys,
// the variables the PowerShell profiles set, and npm's user configuration.

#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.h"
#include "machine/stored_env.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "secrets/distinctive.h"
#include "secrets/known_secrets.h"
#include "secrets/learned_secrets.h"

namespace qo::machine {

// A variable that holds a credential: its name, blanks around it aside, holds one by the one rule
// of names (secrets/credential_name.h: "OPENAI_API_KEY", "OPENAI_API_KEY_2", "DB_PASS",
// "GH_PAT", "SECRET_KEY_BASE", "npm_config__authToken"), but for "PWD", which the shell sets to
// its working folder.
bool is_key_like_env_name(std::string_view name);

// A variable's secrets: its value when its name is key-like and it names no path `paths` holds,
// the password of an address in any value (a gateway's; a proxy's as the HTTP client reads it,
// with or without a scheme), and every token in any value in a format its issuer publishes
// (secrets/issuer_tokens.h).
void add_variable_secrets(KnownSecrets& secrets, std::string_view name, std::string_view value,
                          const ExistingPaths& paths);

// The tokens and passwords of an npm configuration text: the values of "_authToken", "_auth" and
// "_password" (for any registry), the passwords of addresses, the tokens in the issuers' formats,
// and for a value written "${NAME}" the value of that variable in `env`.
std::vector<std::string> npm_config_secrets(std::string_view npmrc,
                                            const platform::Environment& env);

// The secrets of the settings and of the program's own environment; of the machine, it asks only
// whether a value under a credential's name names a path there.
KnownSecrets settings_and_environment_secrets(const config::AppConfig& config,
                                              const platform::Environment& env,
                                              const ExistingPaths& paths);

// The secrets stored on the machine: the variables of the user and the machine environment keys,
// as stored and as a new session expands them, and the values the PowerShell profiles assign in
// any form and encoding a session runs (those a new session gets), and npm's user configuration
// (the file "npm_config_userconfig" names, else "~/.npmrc"). What cannot be read adds nothing.
// Blocking.
KnownSecrets stored_secrets(const platform::RegistryReader& registry,
                            const platform::KnownFolders& folders, const platform::Files& files,
                            const platform::Environment& env);
// The same with the environment keys as one command has read them.
KnownSecrets stored_secrets(const StoredEnv& stored, const platform::KnownFolders& folders,
                            const platform::Files& files, const platform::Environment& env);

// Reads the secrets stored on the machine anew and teaches them to what the program has
// `learned`, so every text masked afterwards is masked of them too. Blocking.
void learn_stored_secrets(LearnedSecrets& learned, const platform::RegistryReader& registry,
                          const platform::KnownFolders& folders, const platform::Files& files,
                          const platform::Environment& env);
// The same with the environment keys as one command has read them.
void learn_stored_secrets(LearnedSecrets& learned, const StoredEnv& stored,
                          const platform::KnownFolders& folders, const platform::Files& files,
                          const platform::Environment& env);

}  // namespace qo::machine
