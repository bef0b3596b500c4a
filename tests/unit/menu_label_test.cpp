/*
 * Checks from a table how labels with `&` markers become labels with `_` markers: the first marker
 * is converted, later ones are dropped, and doubled ampersands and plain underscores stay literal
 * text.
 */
#include "platform/menu_label.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

TEST(MenuLabel, MnemonicMarkersBecomeUnderscores) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Thoát", "Thoát"},
      {"&Mở Kelvora", "_Mở Kelvora"},
      {"Tiếp &tục học", "Tiếp _tục học"},
      {"Tom && Jerry", "Tom & Jerry"},
      {"snake_case", "snake__case"},
      {"&Save_as", "_Save__as"},
      {"&One &Two", "_One Two"},
      {"trailing &", "trailing "},
      {"Tom &&&", "Tom &"},
      {"&&&x", "&_x"},
      {"&", ""},
      {"", ""},
  };
  // Pairs are read from the left: in `&&&x` the first two give `&`, the third marks `x`.
  for (const auto& c : cases) {
    EXPECT_EQ(underscore_mnemonic_label(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kelvora::platform
