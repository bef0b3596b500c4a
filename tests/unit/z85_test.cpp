#include "base/z85.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora::base {
namespace {

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(Z85, EncodesKnownVectors) {
  struct Case {
    std::string_view hex;
    std::string_view z85;
  };
  const Case cases[] = {
      {"", ""},
      {"864FD26FB559F75B", "HelloWorld"},  // the vector of ZeroMQ RFC 32
      {"00000000", "00000"},
      {"FFFFFFFF", "%nSc0"},  // largest group: uses the last alphabet characters
      {"00000054", "0000#"},  // 84: last digit of the alphabet
      {"00000055", "00010"},  // 85: first carry
      // A CurveZMQ public key, as printed in the ZeroMQ documentation.
      {"BB88471D65E2659B30C55A5321CEBB5AAB2B70A398645C26DCA2B2FCB43FC518",
       "Yne@$w-vo<fVvi]a<NY6T1ed:M$fCG*[IaLV{hID"},
  };
  for (const auto& c : cases) {
    const auto encoded = z85_encode(from_hex(c.hex));
    ASSERT_TRUE(encoded.has_value()) << c.hex;
    EXPECT_EQ(*encoded, c.z85) << c.hex;
  }
}

TEST(Z85, RefusesLengthsThatAreNotMultiplesOfFour) {
  for (const std::size_t length : {1u, 2u, 3u, 5u, 15u, 17u}) {
    const auto encoded = z85_encode(std::string(length, 'x'));
    ASSERT_FALSE(encoded.has_value()) << length;
    EXPECT_EQ(encoded.error().message,
              "Z85 input length " + std::to_string(length) + " is not a multiple of 4");
  }
}

}  // namespace
}  // namespace kelvora::base
