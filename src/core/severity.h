#pragma once

#include "core/json_record.h"

namespace qo {

// How bad a diagnosed fault is, from least to most severe; values compare in that order.
enum class Severity { Info, Warning, Blocking };

QO_ENUM(Severity, (Info, "info"), (Warning, "warning"), (Blocking, "blocking"))

}  // namespace qo
