// Parse and write throughput of the project's JSON against nlohmann::json, RapidJSON
// and simdjson, on the usual benchmark documents and a 16 MiB array of numbers.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "base/json.h"

namespace {

// Binary mode keeps the bytes, and so the reported sizes, equal to the file's. A file that cannot
// be opened yields an empty string.
std::string read_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(KELVORA_TESTDATA_DIR) / "json-bench" / name,
                   std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// About 16 MiB of integers and doubles, the same on every run.
std::string numbers_document() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::string text = "[";
  while (text.size() < (16u << 20)) {
    // A size of 1 means only the "[" is there, so the first number gets no comma.
    if (text.size() > 1) text += ',';
    const auto n = random();
    if (n % 2 == 0) {
      // The shift leaves 44 bits, so the integers run from -2^42 to just below 3 * 2^42. They take
      // both signs and stay exact even in a parser that stores them as doubles.
      text += std::to_string(static_cast<std::int64_t>(n >> 20) - (1LL << 42));
    } else {
      char buffer[32];
      // Seventeen significant digits identify a double exactly, which gives the parsers long
      // fractions to round. The sign, point and exponent still fit in the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g", real(random));
      text += buffer;
    }
  }
  text += ']';
  return text;
}

// Loads or generates a document on first use and keeps it for the later benchmarks. References
// stay valid because a std::map does not move its elements on insertion. The cache has no lock, so
// it relies on the benchmarks running in one thread, as register_all sets them up.
const std::string& document(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    it = cache.emplace(name, name == "numbers" ? numbers_document() : read_file(name + ".json"))
             .first;
  }
  return it->second;
}

// Call this after the timing loop, when the iteration count is final; before the loop it is still
// zero.
void set_bytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void parse_kelvora(benchmark::State& state, const std::string& name) {
  // Fetched ahead of the loop, so reading or generating the text is not timed. The parsed value
  // lives inside the loop, so its destruction is timed too.
  const std::string& text = document(name);
  for (auto _ : state) {
    auto value = kelvora::base::json::parse(text);
    if (!value) state.SkipWithError(value.error().message.c_str());
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}

void parse_nlohmann(benchmark::State& state, const std::string& name) {
  const std::string& text = document(name);
  for (auto _ : state) {
    // This parser throws on malformed text, so there is no error branch as in the other readers.
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}

void parse_rapidjson(benchmark::State& state, const std::string& name) {
  const std::string& text = document(name);
  for (auto _ : state) {
    rapidjson::Document value;
    // RapidJSON's default number parsing trades the last bits of a double for speed. The flag asks
    // for correct rounding, which makes the comparison on number-heavy documents fairer.
    value.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (value.HasParseError()) state.SkipWithError("rapidjson parse error");
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}

void parse_simdjson(benchmark::State& state, const std::string& name) {
  const std::string& text = document(name);
  // simdjson reads beyond the end of the text and needs spare bytes there. The padded copy is made
  // outside the timed loop, and the throughput still counts the unpadded size.
  simdjson::padded_string padded(text);
  // The parser owns the parsed document and reuses its buffers from pass to pass, while the
  // element is only a handle into it.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element value;
    if (parser.parse(padded).get(value) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson parse error");
    }
    benchmark::DoNotOptimize(value);
  }
  set_bytes(state, text.size());
}

// Parses once, untimed, then times serialisation alone. Throughput is based on the bytes written,
// not on the source text, so each library is measured by its own output, whose length depends on
// how it prints numbers.
void write_kelvora(benchmark::State& state, const std::string& name) {
  const auto value = kelvora::base::json::parse(document(name)).value();
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = kelvora::base::json::write(value);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, size);
}

void write_nlohmann(benchmark::State& state, const std::string& name) {
  const auto value = nlohmann::json::parse(document(name));
  std::size_t size = 0;
  for (auto _ : state) {
    // Without an indent argument, dump() writes compact JSON, comparable to the other writers.
    std::string out = value.dump();
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, size);
}

void write_rapidjson(benchmark::State& state, const std::string& name) {
  rapidjson::Document value;
  value.Parse<rapidjson::kParseFullPrecisionFlag>(document(name).c_str());
  std::size_t size = 0;
  for (auto _ : state) {
    // The buffer is new on each pass because the writer appends to it; a reused one would have to
    // be cleared first. Its growth is therefore part of the measured time.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    size = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  set_bytes(state, size);
}

void write_simdjson(benchmark::State& state, const std::string& name) {
  simdjson::padded_string padded(document(name));
  // Must outlive `value`, which refers to memory the parser owns.
  simdjson::dom::parser parser;
  simdjson::dom::element value = parser.parse(padded).value();
  std::size_t size = 0;
  for (auto _ : state) {
    // Given an element, minify serialises the parsed document instead of stripping white space
    // from the source text.
    std::string out = simdjson::minify(value);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  set_bytes(state, size);
}

// Registers each document with each library, once for parsing and once for writing: 4 * 8 = 32
// benchmarks. Names such as "parse/canada/simdjson" put the libraries for one document side by
// side and let a filter select by any part.
void register_all() {
  using Fn = void (*)(benchmark::State&, const std::string&);
  const std::pair<const char*, Fn> readers[] = {{"kelvora", parse_kelvora},
                                                {"nlohmann", parse_nlohmann},
                                                {"rapidjson", parse_rapidjson},
                                                {"simdjson", parse_simdjson}};
  const std::pair<const char*, Fn> writers[] = {{"kelvora", write_kelvora},
                                                {"nlohmann", write_nlohmann},
                                                {"rapidjson", write_rapidjson},
                                                {"simdjson", write_simdjson}};
  for (const char* name : {"twitter", "citm_catalog", "canada", "numbers"}) {
    for (const auto& [library, fn] : readers) {
      benchmark::RegisterBenchmark((std::string("parse/") + name + "/" + library).c_str(), fn,
                                   std::string(name))
          ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [library, fn] : writers) {
      benchmark::RegisterBenchmark((std::string("write/") + name + "/" + library).c_str(), fn,
                                   std::string(name))
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  // Takes the library's own flags, such as the filter, out of the arguments, so it has to come
  // before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
