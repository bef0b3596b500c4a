// Parses arbitrary bytes as a URL, alone and against a few bases. Whatever parses must
// serialise to a URL that parses back to the same href, and its components must put
// that href back together; the href is printable ASCII.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url.h"

namespace {

using kelvora::base::Url;

void check(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) __builtin_trap();

  std::string rebuilt(url.protocol());
  if (url.has_host()) {
    rebuilt += "//";
    rebuilt += url.username();
    if (!url.password().empty()) {
      rebuilt += ':';
      rebuilt += url.password();
    }
    if (!url.username().empty() || !url.password().empty()) rebuilt += '@';
    rebuilt += url.host();
  } else if (!url.has_opaque_path() && url.pathname().starts_with("//")) {
    rebuilt += "/.";
  }
  rebuilt += url.pathname();
  if (const auto query = url.query()) {
    rebuilt += '?';
    rebuilt += *query;
  }
  if (const auto fragment = url.fragment()) {
    rebuilt += '#';
    rebuilt += *fragment;
  }
  if (rebuilt != url.href()) __builtin_trap();
  for (unsigned char c : url.href()) {
    if (c < 0x20 || c >= 0x7F) __builtin_trap();
  }
  (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url kBases[] = {
      *Url::parse("https://kelvora.app/chat/lesson?tab=vocab#x"),
      *Url::parse("file:///C:/dir/file"),
      *Url::parse("kelvora://lesson/12/"),
      *Url::parse("sc:opaque?q#f"),
  };
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::parse(input)) check(*url);
  for (const Url& base : kBases) {
    if (auto url = Url::parse(input, base)) check(*url);
  }
  return 0;
}
