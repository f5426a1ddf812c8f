#pragma once

#include "checks/context.h"
#include "machine/env_snapshot.h"

namespace qo::checks {

// The "env_vars" check: where each variable of `envVarsToInspect` is set (the program's own
// environment, the user and machine environment keys, PowerShell profile lines), with its value
// masked; names that override the tools' gateway settings are conflicts. The findings are the
// outcome's extra.
CheckOutcome check_env_vars(const CheckContext& ctx);

}  // namespace qo::checks
