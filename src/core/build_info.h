#pragma once

#include <string_view>

namespace qo {

// The program's identity and the platform it is built for. The program is the Windows x86-64
// build whatever machine it runs on, so platform and architecture are constants.
inline constexpr std::string_view kProductName = "Quorvalent Onboarding";
inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kAppIdentifier = "com.quorvalent.onboarding";
inline constexpr std::string_view kPlatform = "windows";
inline constexpr std::string_view kArch = "x86_64";

}  // namespace qo
