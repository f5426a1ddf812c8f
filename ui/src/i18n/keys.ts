// Back-end codes become translation keys by a fixed namespace and area prefix.
// Codes sent as whole keys (they hold a namespace and a colon) are used unchanged.

export const keyFor = {
  error: (code: string) => `errors.${code}`,
  step: (step: string) => `steps.${step}`,
  status: (status: string) => `status.${status}`,
  tool: (tool: string) => `tools.${tool}`,
  checkResult: (code: string) => `checks:${code}`,
  checkTitle: (id: string) => `checks:${id}.title`,
  fixLabel: (labelCode: string) => `fixes.labels.${labelCode}`,
  planExplanation: (explanationCode: string) => `install:plan.${explanationCode}`,
  diagnosisTitle: (code: string) => `diagnose:${code}.title`,
  diagnosisExplanation: (code: string) => `diagnose:${code}.explanation`,
  errorClass: (errorClass: string) => `verify:errorClass.${errorClass}`,
};

/** Whether a code is already a whole key with its namespace. */
export function isNamespacedKey(code: string): boolean {
  return code.includes(":");
}
