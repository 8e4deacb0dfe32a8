#include "messages/messages.h"

#include "platform/console.h"

namespace velk {
namespace {

// Calls text(piece) for each run of message between markers and arg(value) for each marker with
// an argument, in order.
template <typename Text, typename Arg>
void ForEachPiece(std::string_view message, std::initializer_list<std::string_view> args, Text text,
                  Arg arg) {
  const std::string_view* next = args.begin();
  std::size_t start = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    bool marker = message[i] == '%' && i + 1 < message.size() &&
                  (message[i + 1] == 's' || message[i + 1] == 'd');
    if (marker && next != args.end()) {
      text(message.substr(start, i - start));
      arg(*next);
      ++next;
      ++i;
      start = i + 1;
    }
  }
  text(message.substr(start));
}

}  // namespace

std::string ComposeMessage(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(message.size() + 64);
  AppendMessage(&out, message, args);
  return out;
}

void AppendMessage(std::string* out, std::string_view message,
                   std::initializer_list<std::string_view> args) {
  auto append = [out](std::string_view piece) { out->append(piece.data(), piece.size()); };
  ForEachPiece(message, args, append, append);
}

void Report(std::string_view message, std::initializer_list<std::string_view> args) {
  // The arguments are names and numbers: a name spelled in UTF-8 must reach a terminal as it is.
  ForEachPiece(
      message, args, [](std::string_view piece) { StdoutWrite(piece); },
      [](std::string_view value) { StdoutWriteName(value); });
}

}  // namespace velk
