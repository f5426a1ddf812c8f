#pragma once

#include "core/async_slots.h"
#include "core/runtime.h"

namespace qo::remediate {

// Serialises the repairs that change the machine (environment clean-up, PATH repair): each reads
// a value or a profile file, compares it with what the user confirmed and writes it back, and two
// of them interleaved would lose one edit. A coroutine waits for its turn without blocking a
// thread; the holder may be resumed on any thread of the runtime.
class RepairLock {
 public:
  using Guard = AsyncSlots::Permit;

  RepairLock() = default;
  RepairLock(const RepairLock&) = delete;
  RepairLock& operator=(const RepairLock&) = delete;

  // Waits until no other holder remains; the lock is held until the guard goes.
  Task<Guard> acquire() { return turn_.acquire(); }

 private:
  AsyncSlots turn_{1};
};

// The one lock that every machine-changing repair of this process takes.
RepairLock& machine_repair_lock();

}  // namespace qo::remediate
