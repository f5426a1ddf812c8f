#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo::machine {

// A semantic version: major.minor.patch with an optional pre-release and build metadata, ordered
// by Semantic Versioning 2.0.0 precedence (a pre-release is lower than its release); build
// metadata, which that precedence ignores, breaks the remaining ties so the order is total.
struct SemVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty for a release
  std::vector<std::string> build;  // build metadata identifiers

  // The canonical text: "1.2.3", "1.2.3-rc.1", "1.2.3-rc.1+build.5".
  std::string to_string() const;

  // Reads a strict semantic version ("1.2.3", "1.2.3-rc.1+build.5"): three numbers without
  // leading zeros, identifiers of ASCII letters, digits and "-", no empty identifier, numeric
  // pre-release identifiers without leading zeros. Nothing for anything else.
  static std::optional<SemVersion> parse(std::string_view text);

  friend bool operator==(const SemVersion&, const SemVersion&) = default;
  friend std::strong_ordering operator<=>(const SemVersion& a, const SemVersion& b);
};

// Reads the first version-like token out of program output or a settings text: "v22.3.0" gives
// 22.3.0, "node-x64 10.2" gives 10.2.0 (the token "64" lacks a minor number and the scan goes
// on), "1.2.3.4" gives 1.2.3, "1.2.3-rc.1+b.5" keeps its pre-release and build metadata.
std::optional<SemVersion> parse_version(std::string_view text);

}  // namespace qo::machine
