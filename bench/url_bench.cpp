// URL parsing throughput on generated but realistic addresses: the chat page and
// its origin variants, deep links with queries and fragments, command transport
// addresses, internationalised hosts, and relative references against the page.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/url.h"

namespace {

using kelvora::base::Url;

// Size of the list that each generator returns. BM_ParseMixed indexes two of those lists up to
// this bound, so neither may come back shorter.
constexpr std::size_t kCount = 4000;

// Each round appends eight address forms, so i runs from 0 to 499 to reach 4000 entries; the level
// parameter cycles through A1, A2 and A3.
std::vector<std::string> ascii_urls() {
  std::vector<std::string> urls;
  urls.reserve(kCount);
  for (std::size_t i = 0; urls.size() < kCount; ++i) {
    const std::string n = std::to_string(i);
    urls.push_back("https://kelvora.app/chat");
    urls.push_back("https://kelvora.app/chat?lesson=" + n + "&level=A" + std::to_string(i % 3 + 1));
    urls.push_back("http://localhost:9003/chat");
    urls.push_back("kelvora://lesson/" + n + "?tab=vocab#x" + n);
    urls.push_back("kelvora://review/deck-" + n + "?from=notification&card=" + n);
    urls.push_back("ipc://localhost/plugin%3Anotification%7Cnotify");
    urls.push_back("bridge://localhost/assets/icons/lesson-" + n + ".png");
    urls.push_back("https://cdn.kelvora.app:8443/media/audio/word_" + n + ".mp3?v=3");
  }
  // A round is always finished once begun, so a count of forms that doesn't divide kCount would
  // overshoot; this cuts the list back to size.
  urls.resize(kCount);
  return urls;
}

// One address per round, rotating through the hosts, so the list ends at exactly kCount and needs
// no trimming.
std::vector<std::string> idna_urls() {
  const char* const hosts[] = {"bücher.example", "tiếng-việt.example", "straße.de",
                               "日本語.jp",      "học-tiếng-đức.vn",   "xn--bcher-kva.example"};
  std::vector<std::string> urls;
  urls.reserve(kCount);
  for (std::size_t i = 0; urls.size() < kCount; ++i) {
    urls.push_back(std::string("https://") + hosts[i % std::size(hosts)] + "/bài/" +
                   std::to_string(i));
  }
  return urls;
}

std::vector<std::string> relative_refs() {
  std::vector<std::string> refs;
  refs.reserve(kCount);
  for (std::size_t i = 0; refs.size() < kCount; ++i) {
    const std::string n = std::to_string(i);
    refs.push_back("index.html");
    refs.push_back("../assets/img-" + n + ".png");
    refs.push_back("/chat?lesson=" + n);
    refs.push_back("#card-" + n);
  }
  refs.resize(kCount);
  return refs;
}

// A null base selects the one-argument parse. Successes are summed over all iterations, so a
// single failed parse in any of them makes the total differ from list size times iterations and
// marks the run as an error.
void run(benchmark::State& state, const std::vector<std::string>& urls, const Url* base) {
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (const std::string& text : urls) {
      auto url = base != nullptr ? Url::parse(text, *base) : Url::parse(text);
      parsed += url.has_value() ? 1 : 0;
      // Keeps the compiler from dropping a parse whose result is otherwise barely used.
      benchmark::DoNotOptimize(url);
    }
  }
  if (parsed != urls.size() * static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a benchmark URL failed to parse");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
}

void BM_ParseAscii(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count; the
  // static list is built once, outside the timed loop.
  static const auto urls = ascii_urls();
  run(state, urls, nullptr);
}

void BM_ParseIdnaHosts(benchmark::State& state) {
  static const auto urls = idna_urls();
  run(state, urls, nullptr);
}

void BM_ParseRelativeToPage(benchmark::State& state) {
  static const auto refs = relative_refs();
  // Parsed once up front, so the loop times only the resolving of references.
  static const Url base = *Url::parse("https://kelvora.app/chat/lesson/12?tab=vocab");
  run(state, refs, &base);
}

void BM_ParseMixed(benchmark::State& state) {
  static const auto urls = [] {
    std::vector<std::string> all;
    const auto ascii = ascii_urls();
    const auto idna = idna_urls();
    // Indexes 0, 10, 20 and so on take the internationalised address, giving 400 of the 4000; the
    // rest keep their ASCII entry from the same position.
    for (std::size_t i = 0; i < kCount; ++i) all.push_back(i % 10 == 0 ? idna[i] : ascii[i]);
    return all;
  }();
  run(state, urls, nullptr);
}

BENCHMARK(BM_ParseAscii);
BENCHMARK(BM_ParseIdnaHosts);
BENCHMARK(BM_ParseRelativeToPage);
BENCHMARK(BM_ParseMixed);

}  // namespace

BENCHMARK_MAIN();
