// Addresses handed to the program by a second start or any client of the session
// bus: split the input at newlines into one hand-over, bound it, and read what is
// ours. Every link that comes out must be valid UTF-8, parse again, and be
// of our scheme.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/url.h"
#include "base/utf8.h"
#include "platform/opened_urls.h"
#include "services/deep_link_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto settings =
      kelvora::services::read_deep_link_settings(
          kelvora::base::json::parse(R"({"desktop":{"schemes":["kelvora","KV2"]}})").value())
          .value();
  std::vector<std::string> opened;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      opened.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  opened.push_back(std::move(current));
  const auto bounded = kelvora::platform::bound_opened_urls(opened);
  if (bounded.size() > kelvora::platform::kMaxOpenedUrls) std::abort();
  auto links = kelvora::services::deep_links_of(settings, bounded);
  if (!links) return 0;
  for (const std::string& link : *links) {
    if (!kelvora::base::is_valid_utf8(link) || !settings.is_own_scheme(link)) std::abort();
    auto again = kelvora::base::Url::parse(link);
    if (!again) std::abort();
  }
  return 0;
}
