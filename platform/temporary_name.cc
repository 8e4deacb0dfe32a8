#include "platform/temporary_name.h"

#include <atomic>
#include <mutex>
#include <set>

namespace velk {

namespace {

constexpr std::string_view TEMPORARY_INFIX = ".velk-";
constexpr std::string_view TEMPORARY_SUFFIX = ".tmp";

// Reads a run of decimal digits at text[*at] into *value.  Returns false when there is none or
// it is too long for a process number.
bool ReadNumber(std::string_view text, std::size_t* at, unsigned long* value) {
  constexpr std::size_t MAX_DIGITS = 9;  // process numbers stay far below 10^9
  std::size_t start = *at;
  *value = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && *at - start < MAX_DIGITS) {
    *value = *value * 10 + static_cast<unsigned long>(text[*at] - '0');
    ++*at;
  }
  return *at > start && (*at == text.size() || text[*at] < '0' || text[*at] > '9');
}

}  // namespace

std::string NextTemporaryName(const std::string& target, unsigned long processId,
                              unsigned attempt) {
  static std::atomic<unsigned> serial{0};
  return target + std::string(TEMPORARY_INFIX) + std::to_string(processId) + "-" +
         std::to_string(serial++) + "-" + std::to_string(attempt) + std::string(TEMPORARY_SUFFIX);
}

bool ParseTemporaryName(std::string_view name, unsigned long* processId) {
  // Only digits and '-' follow the last infix; the file's own name, before it, may hold anything.
  std::size_t infix = name.rfind(TEMPORARY_INFIX);
  if (infix == std::string_view::npos || infix == 0) return false;
  std::size_t at = infix + TEMPORARY_INFIX.size();
  unsigned long serial;
  unsigned long attempt;
  if (!ReadNumber(name, &at, processId) || at >= name.size() || name[at++] != '-' ||
      !ReadNumber(name, &at, &serial) || at >= name.size() || name[at++] != '-' ||
      !ReadNumber(name, &at, &attempt)) {
    return false;
  }
  return name.substr(at) == TEMPORARY_SUFFIX;
}

void SweepFolderOnce(const std::string& folder, void (*sweep)(const std::string& folder)) {
  static std::mutex guard;
  static std::set<std::string> swept;
  std::lock_guard<std::mutex> lock(guard);
  auto [entry, added] = swept.insert(folder);
  if (!added) return;
  // A sweep cut short (out of memory) has not looked at the whole folder: the next call tries
  // again.
  try {
    sweep(folder);
  } catch (...) {
    swept.erase(entry);
    throw;
  }
}

}  // namespace velk
