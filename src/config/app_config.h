#pragma once

// The company settings: everything the deploying company decides (the gateway, the two tools, where
// CC Switch and the Codex desktop app come from, minimum versions, mirrors, the variables to
// inspect, the documents site, telemetry). Read once at start-up; every command works on a copy.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/result.h"

namespace qo::config {

enum class ToolKind { Codex, ClaudeCode };
QO_ENUM(ToolKind, (Codex, "codex"), (ClaudeCode, "claude-code"))

enum class GatewayProtocol { Responses, ChatCompletions, AnthropicMessages };
QO_ENUM(GatewayProtocol, (Responses, "responses"), (ChatCompletions, "chat_completions"),
        (AnthropicMessages, "anthropic_messages"))

struct CompanyInfo {
  std::string name;
  std::string supportContact;
};
QO_RECORD(CompanyInfo, name, supportContact)
QO_RECORD_DEFAULTS(CompanyInfo, supportContact)

// What differs for Claude Code; an empty value means the shared gateway value serves.
struct ClaudeCodeGateway {
  std::string baseUrl;
  std::string defaultModel;
};
QO_RECORD(ClaudeCodeGateway, baseUrl, defaultModel)
QO_RECORD_DEFAULTS(ClaudeCodeGateway, baseUrl, defaultModel)

// The gateway as Codex CLI uses it, and the values proposed to the user.
struct GatewayPreset {
  std::string baseUrl;
  GatewayProtocol protocol = GatewayProtocol::Responses;
  std::string presetProviderName;
  std::string defaultModel;
  std::string defaultReasoningEffort;
  ClaudeCodeGateway claudeCode;
};
QO_RECORD(GatewayPreset, baseUrl, protocol, presetProviderName, defaultModel,
          defaultReasoningEffort, claudeCode)
QO_RECORD_DEFAULTS(GatewayPreset, defaultModel, defaultReasoningEffort, claudeCode)

struct ToolSpec {
  ToolKind id = ToolKind::Codex;
  std::string displayName;
  std::string npmPackage;
  std::string binary;
  std::vector<std::string> versionArgs;
  std::string configDir;
};
QO_RECORD(ToolSpec, id, displayName, npmPackage, binary, versionArgs, configDir)

struct CcSwitchSpec {
  std::string githubRepo;
  std::string releasesApi;
  std::string downloadPage;
  std::string intranetMirror;
  std::string dataDir;
};
QO_RECORD(CcSwitchSpec, githubRepo, releasesApi, downloadPage, intranetMirror, dataDir)
QO_RECORD_DEFAULTS(CcSwitchSpec, intranetMirror)

struct CodexAppSpec {
  std::string storeProductId;
  std::string windowsMsixX64;
  std::string windowsMsixArm64;
  std::string macosDmg;
  std::string downloadPage;
};
QO_RECORD(CodexAppSpec, storeProductId, windowsMsixX64, windowsMsixArm64, macosDmg, downloadPage)
QO_RECORD_DEFAULTS(CodexAppSpec, storeProductId, windowsMsixX64, windowsMsixArm64, macosDmg,
                   downloadPage)

struct WindowsRequirement {
  std::uint32_t minBuild = 0;
  std::string label;
};
QO_RECORD(WindowsRequirement, minBuild, label)

struct MacosRequirement {
  std::string minVersion;
  std::string label;
};
QO_RECORD(MacosRequirement, minVersion, label)

struct OsRequirements {
  WindowsRequirement windows;
  MacosRequirement macos;
};
QO_RECORD(OsRequirements, windows, macos)

struct Requirements {
  std::string nodeMinVersion;
  std::string nodeRecommendedLts;
  OsRequirements os;
};
QO_RECORD(Requirements, nodeMinVersion, nodeRecommendedLts, os)

// One npm registry or one Node.js download mirror; the id "official" marks the official source.
struct MirrorEntry {
  std::string id;
  std::string url;
  std::string downloadPage;
};
QO_RECORD(MirrorEntry, id, url, downloadPage)
QO_RECORD_DEFAULTS(MirrorEntry, downloadPage)

struct Mirrors {
  std::vector<MirrorEntry> npmRegistries;
  std::vector<MirrorEntry> nodeDist;
  // One reachability probe's limit in milliseconds; 0 stands for 4000.
  std::uint64_t probeTimeoutMs = 0;
};
QO_RECORD(Mirrors, npmRegistries, nodeDist, probeTimeoutMs)

struct DocsConfig {
  std::string baseUrl;
  std::string indexPath;
  std::uint64_t cacheTtlSeconds = 0;
};
QO_RECORD(DocsConfig, baseUrl, indexPath, cacheTtlSeconds)

struct TelemetryConfig {
  bool enabled = false;
  std::string endpoint;
  std::uint64_t flushIntervalSeconds = 0;
};
QO_RECORD(TelemetryConfig, enabled, endpoint, flushIntervalSeconds)
QO_RECORD_DEFAULTS(TelemetryConfig, endpoint)

struct AppConfig {
  // Carried and answered, never compared: documents of any version are read alike.
  std::uint32_t schemaVersion = 0;
  CompanyInfo company;
  GatewayPreset gateway;
  std::vector<ToolSpec> tools;
  CcSwitchSpec ccSwitch;
  CodexAppSpec codexApp;
  Requirements requirements;
  Mirrors mirrors;
  std::vector<std::string> envVarsToInspect;
  DocsConfig docs;
  TelemetryConfig telemetry;
};
QO_RECORD(AppConfig, schemaVersion, company, gateway, tools, ccSwitch, codexApp, requirements,
          mirrors, envVarsToInspect, docs, telemetry)
QO_RECORD_DEFAULTS(AppConfig, codexApp)
// A settings document is read as the JSON value its text makes: of a key written twice in one
// object, at any depth, the later value counts.
QO_REPEATED_KEYS_KEEP_LATER(AppConfig)

// The settings read from one JSON document; the error is AppError::serde with the reader's text,
// which quotes nothing of the document (a settings file may hold a password no mask knows yet): an
// offending value is named by its kind and its member (`json::read_document`).
Result<AppConfig> parse_app_config(const json::Value& document);

// The JSON form get_app_config answers: every field, in field order, unknown keys gone.
json::Value serialize_app_config(const AppConfig& config);
json::Value serialize_mirror_entry(const MirrorEntry& entry);

// The value of exactly this name, or AppError::serde with the unknown-variant text.
Result<ToolKind> parse_tool_kind(std::string_view name);
Result<GatewayProtocol> parse_gateway_protocol(std::string_view name);

// A configured path: a leading "~" stands for the user profile folder `home`. Without a home, or
// without a leading "~", the text comes back unchanged. Never fails.
std::filesystem::path expand_home(std::string_view text,
                                  const std::optional<std::filesystem::path>& home);

}  // namespace qo::config
