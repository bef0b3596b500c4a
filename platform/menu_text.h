#pragma once

#include <string>
#include <string_view>

namespace kelvora::platform {

// A menu text with "&" mnemonic markers ("&x" marks x, "&&" is a literal "&") in the
// underline form of GTK and Qt: the marked letter follows "_", a literal "_" is
// doubled. A lone "&" at the end stays literal.
std::string underline_mnemonic(std::string_view text);

}  // namespace kelvora::platform
