#pragma once

// start_install, the only way an install runs: the confirmed plan is checked again against the
// settings and the machine, and only then registered and started as a job. cancel_install asks a
// running job to stop.

#include <chrono>
#include <string>

#include "core/result.h"
#include "core/runtime.h"
#include "install/context.h"
#include "install/install_plan.h"
#include "install/job_registry.h"

namespace qo::install {

// The time limit of every install job.
inline constexpr std::chrono::seconds kInstallJobLimit{900};

// Checks the plan, registers a new job and starts it; answers at once with the job's id. Output
// and end arrive as events, possibly before this answer.
Task<Result<InstallJob>> start_install(InstallContext ctx, InstallPlan plan);

// Why the plan may not run, as AppError::InvalidInput; nothing when it may. `npm_now` is where
// npm is found now (nothing when it is not found); only that file, or the bare name "npm", runs.
Status check_plan(const config::AppConfig& config, const InstallPlan& plan,
                  const std::optional<std::string>& npm_now);

// Asks the running job `job_id` to stop; "job {} not found" when there is none.
Status cancel_install(JobRegistry& jobs, const std::string& job_id);

}  // namespace qo::install
