#pragma once

// start_install, the only way an install runs: the confirmed plan is checked again against the
// settings and the machine, and only then registered and started as a job. cancel_install asks a
// running job to stop.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.h"
#include "core/runtime.h"
#include "core/wired.h"
#include "install/context.h"
#include "install/install_plan.h"
#include "install/job_registry.h"
#include "platform/files.h"

namespace qo::install {

// Checks the plan, registers a new job and starts it; answers at once with the job's id. Output
// and end arrive as events, possibly before this answer. A downloaded installer runs only when it
// is unchanged since this run downloaded it and its digest was checked then, or when the user
// accepted it unverified.
Task<Result<InstallJob>> start_install(InstallContext ctx, InstallPlan plan,
                                       bool accept_unverified = false);

// What a plan that runs a downloaded installer is checked against.
struct InstallerFiles {
  // The downloads folder, or why it is unknown.
  Result<std::filesystem::path> downloads;
  // The downloads of this run; none means no file counts as downloaded.
  const DownloadLedger* ledger = nullptr;
  bool acceptUnverified = false;
  // Where the downloaded file is read to compare its digest.
  Wired<const platform::Files> files;
};

// Why the plan may not run, as AppError::InvalidInput (or the error of the downloads folder);
// nothing when it may. `npm_now` is where npm is found now (nothing when it is not found); only
// that file, or the bare name "npm", runs. A plan is judged by what runs: its program, arguments,
// environment and target. Its displayed command is not compared: it was masked of what the program
// knew when it was made, and the job shows the command anew.
Status check_plan(const config::AppConfig& config, const InstallPlan& plan,
                  const std::optional<std::string>& npm_now, const InstallerFiles& installers);

// Asks the running job `job_id` to stop; "job {} not found" when there is none.
Status cancel_install(JobRegistry& jobs, const std::string& job_id);

}  // namespace qo::install
