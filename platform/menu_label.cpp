/*
 * Rewrites a menu text in one left-to-right pass, where a flag lets at most one marker become an
 * underscore.
 */
#include "platform/menu_label.h"

namespace kelvora::platform {

std::string underscore_mnemonic_label(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  bool marked = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c != '&') {
      out += c;
    } else if (i + 1 == text.size()) {
      break;
    } else if (text[i + 1] == '&') {
      out += '&';
      ++i;
    } else {
      // In "&_a&b" the first marker adds no underscore but still uses up the mnemonic, so the
      // result is "__ab".
      if (!marked && text[i + 1] != '_') out += '_';
      marked = true;
    }
  }
  return out;
}

}  // namespace kelvora::platform
