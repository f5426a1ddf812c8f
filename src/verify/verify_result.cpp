/*
 * Rebuilds a list of verification results from JSON, reporting failure through the Result.
 */
#include "verify/verify_result.h"

namespace qo::verify {

Result<std::vector<VerifyResult>> deserialize_verify_results(const json::Value& value) {
  return json::read<std::vector<VerifyResult>>(value, json::MemberOrder::Sorted);
}

}  // namespace qo::verify
