/*
 * Turns field types, values and raw bytes into message text, and settles a check's exit status by
 * whether standard output could be flushed.
 */
#include "commands/checks/check_support.h"

#include "platform/console.h"
#include "platform/path_bytes.h"
#include "record/decimal.h"

namespace velk {

int StatusOfReport(int status) { return StdoutFlush() ? status : CHECK_TROUBLE; }

std::string FieldTypeText(FieldCode code) {
  if (IsCharField(code)) return "CHAR " + std::to_string(code - CHAR_CODE_BASE);
  return "INT " + std::to_string(code);
}

std::string DecimalText(std::int64_t value) {
  char out[MAX_DECIMAL_CHARS];
  // FormatDecimal's result serves as the length, so out needs no terminator.
  return std::string(out, FormatDecimal(value, out));
}

namespace {

bool IsCp932TrailByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

void AppendHex(unsigned char byte, std::string* out) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  *out += "\\x";
  *out += HEX[byte >> 4];
  *out += HEX[byte & 15];
}

}  // namespace

std::string VisibleBytes(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    // Where char is signed, a byte such as 0x83 would be negative and pass for a control byte
    // below 0x20.
    auto byte = static_cast<unsigned char>(c);
    if (IsCp932LeadByte(byte)) {
      if (i + 1 < bytes.size() && IsCp932TrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
        out += c;
        // Taken with its lead, since a trail byte can itself look like a lead byte.
        out += bytes[++i];
      } else {
        // Only the lead is consumed: 83 0A gives \x83, then the next turn writes 0A as \n.
        AppendHex(byte, &out);
      }
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendHex(byte, &out);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace velk
