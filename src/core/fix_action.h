#pragma once

// The one-click fixes offered with an environment-check result and with a diagnosis. The front
// end turns each into a button; the back end only builds them and reads them back.

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/install_target.h"
#include "core/json_record.h"
#include "core/wizard_step.h"

namespace qo {

// A page of the operating system that a fix can open.
enum class SystemUriTarget { MsStoreCodexApp, WindowsRegionSettings };
QO_ENUM(SystemUriTarget, (MsStoreCodexApp, "ms_store_codex_app"),
        (WindowsRegionSettings, "windows_region_settings"))

namespace fix {

// Opens `url` in the browser under the label `labelCode`.
struct OpenUrl {
  std::string url;
  std::string labelCode;
  bool operator==(const OpenUrl&) const = default;
};
QO_RECORD(OpenUrl, url, labelCode)

// Moves the wizard to `step`.
struct GoToStep {
  WizardStep step = WizardStep::Welcome;
  bool operator==(const GoToStep&) const = default;
};
QO_RECORD(GoToStep, step)

// Starts (or leads to) the installation of `tool`.
struct Install {
  InstallTarget tool = InstallTarget::Node;
  bool operator==(const Install&) const = default;
};
QO_RECORD(Install, tool)

// Shows the text of the translation key `code`, filled with `params`.
struct Instructions {
  std::string code;
  std::map<std::string, std::string> params;
  bool operator==(const Instructions&) const = default;
};
QO_RECORD(Instructions, code, params)

// Opens the PATH repair for the folder `dir`.
struct RepairPath {
  std::string dir;
  bool operator==(const RepairPath&) const = default;
};
QO_RECORD(RepairPath, dir)

// Opens the clean-up of the environment variables `names`.
struct CleanEnvVars {
  std::vector<std::string> names;
  bool operator==(const CleanEnvVars&) const = default;
};
QO_RECORD(CleanEnvVars, names)

// Opens a system page.
struct OpenSystemUri {
  SystemUriTarget uri = SystemUriTarget::MsStoreCodexApp;
  bool operator==(const OpenSystemUri&) const = default;
};
QO_RECORD(OpenSystemUri, uri)

// Runs the same check or verification again.
struct Rerun {
  bool operator==(const Rerun&) const = default;
};
QO_RECORD(Rerun)

}  // namespace fix

using FixAction = std::variant<fix::OpenUrl, fix::GoToStep, fix::Install, fix::Instructions,
                               fix::RepairPath, fix::CleanEnvVars, fix::OpenSystemUri, fix::Rerun>;

}  // namespace qo

namespace qo::fix {
// Declared in the namespace of the alternatives, where lookup from the JSON mapper finds it.
QO_TAGGED(FixAction, "kind", (OpenUrl, "open_url"), (GoToStep, "go_to_step"), (Install, "install"),
          (Instructions, "instructions"), (RepairPath, "repair_path"),
          (CleanEnvVars, "clean_env_vars"), (OpenSystemUri, "open_system_uri"), (Rerun, "rerun"))
// Of a key a fix repeats, the later value counts, as in the other diagnosis words.
QO_REPEATED_KEYS_KEEP_LATER(FixAction)
}  // namespace qo::fix
