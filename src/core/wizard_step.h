#pragma once

#include <optional>
#include <string_view>

#include "core/json_record.h"
#include "core/result.h"

namespace qo {

// The steps of the wizard, in the order the user goes through them. Carried by help sections,
// by the "go to step" fix and by telemetry events.
enum class WizardStep { Welcome, EnvCheck, Install, Configure, Verify, Diagnose, Done };

QO_ENUM(WizardStep, (Welcome, "welcome"), (EnvCheck, "env_check"), (Install, "install"),
        (Configure, "configure"), (Verify, "verify"), (Diagnose, "diagnose"), (Done, "done"))

// The step of exactly this name, or the reader's unknown-variant error listing the seven names.
inline Result<WizardStep> parse_wizard_step(std::string_view name) {
  return json::read<WizardStep>(json::Value(std::string(name)));
}

}  // namespace qo
