#include "src/invoke_key.h"

#include <unistd.h>

#include <array>

#include "base/z85.h"

namespace kelvora::shell {

base::Result<std::string> make_invoke_key(base::EntropySource source) {
  std::array<unsigned char, 16> bytes{};
  KELVORA_TRY(base::fill_random_from(source, bytes));
  return base::z85_encode(std::span<const unsigned char>(bytes));
}

base::Result<std::string> make_invoke_key() { return make_invoke_key(&getentropy); }

}  // namespace kelvora::shell
