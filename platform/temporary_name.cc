#include "platform/temporary_name.h"

#include <atomic>
#include <cctype>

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

bool SameName(std::string_view a, std::string_view b, bool foldCase) {
  if (a.size() != b.size()) return false;
  if (!foldCase) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x < 0x80 && y < 0x80 ? std::tolower(x) != std::tolower(y) : x != y) return false;
  }
  return true;
}

}  // namespace

std::string NextTemporaryName(const std::string& target, unsigned long processId,
                              unsigned attempt) {
  static std::atomic<unsigned> serial{0};
  return target + std::string(TEMPORARY_INFIX) + std::to_string(processId) + "-" +
         std::to_string(serial++) + "-" + std::to_string(attempt) + std::string(TEMPORARY_SUFFIX);
}

bool ParseTemporaryName(std::string_view name, std::string_view targetName, bool foldCase,
                        unsigned long* processId) {
  std::size_t head = targetName.size() + TEMPORARY_INFIX.size();
  if (name.size() < head || !SameName(name.substr(0, targetName.size()), targetName, foldCase) ||
      name.substr(targetName.size(), TEMPORARY_INFIX.size()) != TEMPORARY_INFIX) {
    return false;
  }
  std::size_t at = head;
  unsigned long serial;
  unsigned long attempt;
  if (!ReadNumber(name, &at, processId) || at >= name.size() || name[at++] != '-' ||
      !ReadNumber(name, &at, &serial) || at >= name.size() || name[at++] != '-' ||
      !ReadNumber(name, &at, &attempt)) {
    return false;
  }
  return name.substr(at) == TEMPORARY_SUFFIX;
}

}  // namespace velk
