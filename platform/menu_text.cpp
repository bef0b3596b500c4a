#include "platform/menu_text.h"

namespace kelvora::platform {

std::string underline_mnemonic(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] == '&') {
        out += '&';
      } else if (text[i] == '_') {
        // "&_" marks an underscore, which the underline form cannot mark: kept literal.
        out += "__";
      } else {
        out += '_';
        out += text[i];
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kelvora::platform
