/*
 * Pins how values get into JavaScript source. A value goes in as a `JSON.parse('...')` expression,
 * raw text goes in unchanged, and text already inserted is not searched for markers. The first
 * tests compare rendered text with exact strings. The last one closes the loop: it renders a
 * script with awkward strings, runs it under node, reads the printed JSON back and compares it
 * with what went in. Where node is absent that test is skipped.
 */
#include "base/script_template.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace kelvora::base {
namespace {

TEST(ScriptTemplate, ValueMarkersBecomeEscapedJsonParseCalls) {
  struct Case {
    json::Value value;
    std::string_view expression;
  };
  json::Value object = json::Value::object();
  object.set("pattern", "brownfield");
  // Two escapings stack up here. JSON writes the value first, then each backslash and single quote
  // gets a backslash for the JavaScript literal. A line feed is `\n` in JSON and so `\\n` in the
  // script, while `it's`, which JSON leaves alone, becomes `it\'s`.
  const Case cases[] = {
      {"macos", R"(JSON.parse('"macos"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      {"a\\b", R"(JSON.parse('"a\\\\b"'))"},  // JSON writes \\, each gets one more
      {"say \"hi\"", R"(JSON.parse('"say \\"hi\\""'))"},
      {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
      {object, R"(JSON.parse('{"pattern":"brownfield"}'))"},
      {false, "JSON.parse('false')"},
      {nullptr, "JSON.parse('null')"},
      {json::Value::array({1, -2, 1.5}), "JSON.parse('[1,-2,1.5]')"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_parse_expression(c.value), c.expression);
}

TEST(ScriptTemplate, ReplacesEveryOccurrenceInOnePass) {
  ScriptTemplate script;
  script.value("os_name", "linux")
      .value("key", "__RAW_body__")  // inserted text is not scanned for markers again
      .raw("body", "run(__TEMPLATE_os_name__)")
      .raw("body_extra", "X");
  // `___RAW_body__` has one underscore too many: the first stays as text and the marker behind it
  // is still found. `__RAW_body_extra__` must not be taken for `body`. An unknown name, or a
  // marker without its closing underscores, stays as written.
  EXPECT_EQ(
      script.render("a=__TEMPLATE_os_name__;b=__TEMPLATE_os_name__;k=__TEMPLATE_key__;"
                    "__RAW_body__;__RAW_body_extra__;___RAW_body__;"
                    "__TEMPLATE_unknown__;__RAW_body"),
      "a=JSON.parse('\"linux\"');b=JSON.parse('\"linux\"');"
      "k=JSON.parse('\"__RAW_body__\"');run(__TEMPLATE_os_name__);X;_run(__TEMPLATE_os_name__);"
      "__TEMPLATE_unknown__;__RAW_body");
  EXPECT_EQ(script.render(""), "");
  EXPECT_EQ(script.render("no markers __ here"), "no markers __ here");
}

TEST(ScriptTemplate, GivingANameAgainReplacesItsText) {
  ScriptTemplate script;
  script.raw("x", "first").raw("x", "second").value("v", 1).value("v", 2);
  EXPECT_EQ(script.render("__RAW_x__ __TEMPLATE_v__"), "second JSON.parse('2')");
}

// Runs `program` with node and returns what it printed, or nullopt when node is absent.
std::optional<std::string> run_node(const std::string& program) {
  // A shell that cannot find node exits with a nonzero status, so this probe tells a missing node
  // from a script that fails later.
  if (std::system("node --version >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes that run side by side from writing to the same file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("kelvora_template_" + std::to_string(::getpid()) + ".js");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before node opens it.
  std::ofstream(path, std::ios::binary) << program;
  std::string output;
  // Node's error text goes into the same pipe, so a failing script shows its reason in the
  // returned string.
  FILE* pipe = ::popen(("node " + path.string() + " 2>&1").c_str(), "r");
  if (pipe != nullptr) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  return output;
}

TEST(ScriptTemplate, RenderedValuesEvaluateToTheOriginalInJavaScript) {
  // The NUL case gives its length, 3 + 1 + 4 = 8, because a plain C string would end at the NUL.
  const std::string tricky[] = {
      "it's",
      "back\\slash",
      "\\'",
      "'\\\"",
      "\"quoted\"",
      "line\nbreak\r\ttab",
      std::string("nul\0byte", 8),
      "\xe2\x80\xa8 and \xe2\x80\xa9",  // U+2028, U+2029: line terminators in old JavaScript
      "\x01\x1f\x7f",
      "</script><!--",
      "\\u0041 is not A",
      "ti\xe1\xba\xbfng Vi\xe1\xbb\x87t \xf0\x9f\x98\x80",
      "",
  };
  json::Value expected = json::Value::array();
  std::string checks = "const results = [];\n";
  ScriptTemplate script;
  for (std::size_t i = 0; i < std::size(tricky); ++i) {
    json::Value item = json::Value::object();
    item.set("text", tricky[i]);
    item.set("list", json::Value::array({tricky[i], 7}));
    script.value("v" + std::to_string(i), item);
    checks += "results.push(__TEMPLATE_v" + std::to_string(i) + "__);\n";
    // The move has to come last, since `script.value` above still needs the item's content.
    expected.push_back(std::move(item));
  }
  // The page sees the values; print them back as JSON to compare with what went in.
  checks += "process.stdout.write(JSON.stringify(results));\n";
  const auto printed = run_node(script.render(checks));
  if (!printed) GTEST_SKIP() << "node is not installed: cannot evaluate rendered scripts";
  const auto read_back = json::parse(*printed);
  ASSERT_TRUE(read_back.has_value()) << "node printed: " << *printed;
  EXPECT_EQ(*read_back, expected) << "node printed: " << *printed;
}

}  // namespace
}  // namespace kelvora::base
