// Pieces the checking commands share: their exit statuses, the words that name a field's type
// as a layout file writes it.  The section a command names is found by LoadNamedSection
// (commands/layout_walk.h).

#ifndef VELK_COMMANDS_CHECKS_CHECK_SUPPORT_H_
#define VELK_COMMANDS_CHECKS_CHECK_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "record/descriptor.h"

namespace velk {

// The exit statuses of the checks and the diff: a script can tell a finding from a failure.
constexpr int CHECK_CLEAN = 0;     // nothing found, or the files are equal
constexpr int CHECK_FINDINGS = 1;  // something found, or the files differ
constexpr int CHECK_TROUBLE = 2;   // the check could not be made: a missing file, a bad layout

// The status a check ends with once its report is out: status, or CHECK_TROUBLE when the report
// did not reach standard output (a full disk), since 0 or 1 would vouch for a report no one reads.
int StatusOfReport(int status);

// The field as a layout row declares it: "INT 12", "INT -8", "CHAR 16".
std::string FieldTypeText(FieldCode code);

// An integer field's value as the dump prints it.
std::string DecimalText(std::int64_t value);

// Bytes as a finding shows them: control bytes spelled out (\t, \n, \r, \xNN), so that a tab or
// a line feed cannot break the finding's line, and so is a code page 932 lead byte without its
// second byte (a CHAR field cut in the middle of a character), which a terminal would join with
// the message's next byte, the closing bracket; everything else, Shift-JIS included, as it is.
std::string VisibleBytes(std::string_view bytes);

// A count as the messages show it.
inline std::string CountText(std::uint64_t count) { return std::to_string(count); }

}  // namespace velk

#endif  // VELK_COMMANDS_CHECKS_CHECK_SUPPORT_H_
