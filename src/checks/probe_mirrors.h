#pragma once

// The probe_mirrors command: which npm registry and Node.js mirror the install would use now.

#include "checks/context.h"
#include "core/json_record.h"
#include "core/result.h"
#include "core/runtime.h"
#include "machine/mirrors.h"

namespace qo::checks {

// machine::select_mirrors with nothing to avoid. Addresses in the answer's probes are masked like
// every shown address.
Task<Result<machine::MirrorSelection>> probe_mirrors(CheckContext ctx);

}  // namespace qo::checks
