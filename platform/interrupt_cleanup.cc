#include "platform/interrupt_cleanup.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/interrupt_cleanup_os.h"

namespace velk {

namespace {

// A handful of files are in flight at any moment (a temporary, a working file); the table has
// room to spare.  Paths beyond the capacity could not be opened on most systems anyway.
constexpr int SLOT_COUNT = 32;
constexpr std::size_t PATH_CAPACITY = 4096;

// A slot's path is written only while the slot is FILLING and read only once the handler has
// moved it from READY to CLAIMED, so the handler never sees a path half written, and a slot it
// has claimed is never reused.
enum SlotState : int { FREE, FILLING, READY, CLAIMED };

// Atomics that need no lock are what a signal handler may touch.
static_assert(std::atomic<int>::is_always_lock_free, "slot states must be lock-free");

struct Slot {
  std::atomic<int> state{FREE};
  bool identified;  // only the file of identity is removed
  FileIdentity identity;
  char path[PATH_CAPACITY];
};

Slot slots[SLOT_COUNT];

}  // namespace

void WatchForInterrupts() {
  static std::once_flag installed;
  std::call_once(installed, InstallInterruptHandlers);
}

int RegisterInterruptCleanup(const char* path, std::intptr_t heldHandle) {
  WatchForInterrupts();
  std::string systemPath = AbsoluteSystemPath(path);
  if (systemPath.empty() || systemPath.size() >= PATH_CAPACITY) return NO_CLEANUP_TICKET;
  FileIdentity identity;
  bool identified = heldHandle != NO_HELD_HANDLE;
  // Without its identity the file could not be told from one made under its name since.
  if (identified && !IdentityOfHeld(heldHandle, &identity)) return NO_CLEANUP_TICKET;
  for (int ticket = 0; ticket < SLOT_COUNT; ++ticket) {
    Slot& slot = slots[ticket];
    int expected = FREE;
    if (!slot.state.compare_exchange_strong(expected, FILLING, std::memory_order_acquire)) {
      continue;
    }
    slot.identified = identified;
    slot.identity = identity;
    std::memcpy(slot.path, systemPath.c_str(), systemPath.size() + 1);
    slot.state.store(READY, std::memory_order_release);
    return ticket;
  }
  return NO_CLEANUP_TICKET;
}

void ReleaseInterruptCleanup(int ticket) {
  if (ticket < 0 || ticket >= SLOT_COUNT) return;
  // A slot the handler has claimed stays claimed: the process is ending.
  int expected = READY;
  slots[ticket].state.compare_exchange_strong(expected, FREE, std::memory_order_acq_rel);
}

void RemoveRegisteredFiles() {
  for (Slot& slot : slots) {
    int expected = READY;
    if (slot.state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acquire)) {
      RemoveFileFromHandler(slot.path, slot.identified ? &slot.identity : nullptr);
    }
  }
}

}  // namespace velk
