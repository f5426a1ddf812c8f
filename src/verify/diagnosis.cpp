/*
 * Converts diagnosis records to and from JSON through the record mapper; writing returns a plain
 * value, reading a Result whose failure the caller must handle.
 */
#include "verify/diagnosis.h"

namespace qo::verify {

json::Value serialize_diagnoses(const std::vector<Diagnosis>& diagnoses) {
  return json::write(diagnoses);
}

json::Value serialize_fix_actions(const std::vector<FixAction>& fixes) {
  return json::write(fixes);
}

Result<std::vector<Diagnosis>> deserialize_diagnoses(const json::Value& value) {
  return json::read<std::vector<Diagnosis>>(value, json::MemberOrder::Sorted);
}

Result<std::vector<FixAction>> deserialize_fix_actions(const json::Value& value) {
  return json::read<std::vector<FixAction>>(value, json::MemberOrder::Sorted);
}

// The "kind" member picks the variant's alternative: an object with kind "timeout" and a target
// becomes a Timeout.
Result<std::vector<Symptom>> deserialize_symptoms(const json::Value& value) {
  return json::read<std::vector<Symptom>>(value, json::MemberOrder::Sorted);
}

Result<Severity> deserialize_severity(const json::Value& value) {
  return json::read<Severity>(value, json::MemberOrder::Sorted);
}

}  // namespace qo::verify
