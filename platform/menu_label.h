#pragma once

#include <string>
#include <string_view>

namespace kelvora::platform {

// A menu text with "&" mnemonic markers ("&x" marks x, "&&" is a literal "&") in the
// underscore form of GTK and dbusmenu: the first marked character gets "_", a literal
// "_" becomes "__". Later markers only drop their "&" (one mnemonic per item), and
// so does a lone "&" at the end, which marks nothing.
std::string underscore_mnemonic_label(std::string_view text);

}  // namespace kelvora::platform
