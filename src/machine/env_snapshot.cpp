/*
 * Builds check results by chained calls and reduces a list of them to one status. Each setter has
 * two forms: on a named result it returns a reference to it, on a temporary it hands the temporary
 * on as an rvalue, so a chain begun with make can be moved into its destination.
 */
#include "machine/env_snapshot.h"

#include <variant>

namespace qo::machine {

CheckResult CheckResult::make(CheckStatus status, std::string code) {
  CheckResult r;
  r.status = status;
  r.code = std::move(code);
  return r;
}

CheckResult& CheckResult::param(std::string key, std::string value) & {
  params.insert_or_assign(std::move(key), std::move(value));
  return *this;
}
CheckResult&& CheckResult::param(std::string key, std::string value) && {
  // Inside the body the object is an lvalue, so this call picks the & overload and does not call
  // itself.
  return std::move(param(std::move(key), std::move(value)));
}
CheckResult& CheckResult::detail(std::string line) & {
  details.push_back(std::move(line));
  return *this;
}
CheckResult&& CheckResult::detail(std::string line) && {
  return std::move(detail(std::move(line)));
}
CheckResult& CheckResult::fix(FixAction action) & {
  fixes.push_back(std::move(action));
  return *this;
}
CheckResult&& CheckResult::fix(FixAction action) && {
  return std::move(fix(std::move(action)));
}

json::Value serialize_check_result(const CheckResult& result) {
  return json::write(result);
}

CheckStatus overall_status(const std::vector<CheckResult>& results) {
  auto rank = [](CheckStatus s) {
    return s == CheckStatus::Fail ? 2 : s == CheckStatus::Warn ? 1 : 0;
  };
  std::optional<CheckStatus> worst;
  for (const auto& r : results) {
    // rank gives Skipped the same 0 as Pass, so it must be left out here, or a leading skip could
    // hide a later pass.
    if (r.status == CheckStatus::Skipped) continue;
    if (!worst || rank(r.status) > rank(*worst)) worst = r.status;
  }
  return worst.value_or(CheckStatus::Skipped);
}

}  // namespace qo::machine
