/*
 * Turns "&" mnemonic markers into underscores through underline_mnemonic and compares the result.
 */
#include "platform/menu_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelvora::platform {
namespace {

TEST(UnderlineMnemonic, MarkersBecomeUnderlinesAndLiteralsStayLiteral) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  // The marked character is copied as it is: "&_x" gives "__x", while an unmarked underscore, as
  // in "snake_case", is doubled.
  const Case cases[] = {
      {"&Copy", "_Copy"},
      {"C&lose Window", "C_lose Window"},
      {"Salt && Pepper", "Salt & Pepper"},
      {"&&&Both", "&_Both"},
      {"snake_case", "snake__case"},
      {"&_x", "__x"},
      {"trailing &", "trailing &"},
      {"&Übung", "_Übung"},
      {"Tiếp tục &học", "Tiếp tục _học"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(underline_mnemonic(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace kelvora::platform
