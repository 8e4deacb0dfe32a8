#include "messages/messages.h"

#include "platform/console.h"

namespace velk {

std::string ComposeMessage(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(message.size() + 64);
  const std::string_view* next = args.begin();
  for (size_t i = 0; i < message.size(); ++i) {
    bool marker = message[i] == '%' && i + 1 < message.size() &&
                  (message[i + 1] == 's' || message[i + 1] == 'd');
    if (marker && next != args.end()) {
      out.append(next->data(), next->size());
      ++next;
      ++i;
    } else {
      out.push_back(message[i]);
    }
  }
  return out;
}

void Report(std::string_view message, std::initializer_list<std::string_view> args) {
  std::string text = ComposeMessage(message, args);
  StdoutWrite(text.data(), text.size());
}

}  // namespace velk
