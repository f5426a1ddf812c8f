/*
 * Builds the shared lock on the first call; concurrent first calls wait for it.
 */
#include "remediate/repair_lock.h"

namespace qo::remediate {

RepairLock& machine_repair_lock() {
  static RepairLock lock;
  return lock;
}

}  // namespace qo::remediate
