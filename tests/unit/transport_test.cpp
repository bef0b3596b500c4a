/*
 * Checks the path of a page's command call in both directions: a scheme request or a posted
 * message becomes a CommandRequest, and a CommandResponse becomes an HTTP-like answer or a script.
 * Scheme tests start from good_request, spoil one part with set_header and run the result through
 * parse, which reads the headers first and the body second. Posted messages are read whole, and
 * also from their two ends alone. Asset URLs and their answers are checked last. Error texts are
 * compared exactly, down to the column, so rewording a message or moving the point where a parser
 * gives up fails here.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridge/asset_scheme.h"
#include "bridge/ipc_scheme.h"
#include "bridge/posted_message.h"

namespace kelvora::bridge {
namespace {

using platform::HttpHeader;
using platform::SchemeRequest;
using platform::SchemeResponse;

// Copies byte for byte with no decoding, so zero bytes or invalid UTF-8 would show up in a
// comparison unchanged.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The result points into `response`, so it must not be used after the response is gone; a
// temporary response is fine within one full expression, as the tests use it. Names are compared
// exactly, case included, and the first match wins. Null means absent, which the check for a
// missing Bridge-Deliver relies on.
const std::string* header(const SchemeResponse& response, std::string_view name) {
  for (const auto& h : response.headers) {
    if (h.name == name) return &h.value;
  }
  return nullptr;
}

// The baseline that parses without error, so a test that changes one thing knows what caused the
// failure. The command is percent-encoded in the URL: %3A is ':' and %7C is '|'.
SchemeRequest good_request(std::string body = "{\"a\":1}") {
  SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Awindow%7Cis_visible";
  request.headers = {{"Content-Type", "application/json"},
                     {"Bridge-Callback", "12"},
                     {"Bridge-Error", "13"},
                     {"Bridge-Invoke-Key", "key"},
                     {"Origin", "https://kelvora.app"}};
  request.web_view_label = "main";
  // The lambda owns the bytes and returns a copy, so the body can be read more than once and
  // copies of the request stay independent of `body`.
  request.read_body = [bytes = Bytes(body.begin(), body.end())]() -> base::Result<Bytes> {
    return bytes;
  };
  return request;
}

// parse_ipc_headers fails with the text itself, read_ipc_body with an error that holds a
// `message`. This gives both the same shape, so a test can compare `error().message` without
// knowing which step failed.
struct ParseFailure {
  std::string message;
};

// Headers, then the body, as the endpoint reads an admitted request.
std::expected<CommandRequest, ParseFailure> parse(const SchemeRequest& request,
                                                  int* reads = nullptr) {
  // A header failure returns before the body reader is even built, so it leaves `reads` as it was.
  auto headers = parse_ipc_headers(request);
  if (!headers) return std::unexpected(ParseFailure{headers.error()});
  // The body comes through a callback so that read_ipc_body decides whether to read at all.
  // Counting inside the callback records actual reads, not calls of parse.
  auto body = read_ipc_body(*headers, [&]() -> base::Result<Bytes> {
    if (reads != nullptr) ++*reads;
    return request.read_body();
  });
  if (!body) return std::unexpected(ParseFailure{body.error().message});
  return CommandRequest{headers->command, headers->callback, headers->error,      headers->origin,
                        std::move(*body), request.headers,   headers->invoke_key, std::nullopt};
}

// Removes every header of that name before adding, so the request never holds both the old and the
// new value. With nullopt it only removes, which is how tests make a header missing. A replaced
// header moves to the end of the list.
void set_header(SchemeRequest& request, std::string_view name, std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const HttpHeader& h) { return h.name == name; });
  if (value) request.headers.push_back({std::string(name), *value});
}

TEST(IpcScheme, ParsesAGoodRequest) {
  const SchemeRequest request = good_request();
  auto parsed = parse(request);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:window|is_visible");
  EXPECT_EQ(parsed->callback, 12u);
  EXPECT_EQ(parsed->error, 13u);
  EXPECT_EQ(parsed->invoke_key, "key");
  EXPECT_EQ(parsed->url.href(), "https://kelvora.app/");
  ASSERT_TRUE(parsed->has_json_body());
  EXPECT_EQ(base::json::write(*parsed->json_body()), "{\"a\":1}");
  EXPECT_EQ(parsed->headers.size(), 5u);
}

// What the page's client writes after "ipc://localhost/".
std::string encode_uri_component(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // These are the characters encodeURIComponent leaves alone. The dot is among them, so the
    // names "." and ".." reach the URL unescaped. The cast to unsigned char matters: isalnum is
    // undefined for negative values, which bytes from 0x80 up would be where char is signed.
    if (std::isalnum(u) != 0 || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      // Room for '%', two hex digits and the terminating zero: byte 0xC3 gives "%C3".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

std::vector<std::string> wpt_url_inputs() {
  std::ifstream in(std::filesystem::path(KELVORA_TESTDATA_DIR) / "wpt" / "urltestdata.json",
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto data = base::json::parse(text.str());
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. The check below then returns an empty list, and the calling test is
  // already marked as failed.
  EXPECT_TRUE(data.has_value() && data->is_array());
  std::vector<std::string> inputs;
  if (!data || !data->is_array()) return inputs;
  for (const base::json::Value& test : data->as_array()) {
    // Entries that are not objects, or have no string `input`, are skipped instead of counted as
    // errors.
    const base::json::Value* input = test.is_object() ? test.find("input") : nullptr;
    if (input != nullptr && input->is_string()) inputs.push_back(input->as_string());
  }
  return inputs;
}

// Compares three readers of one URL: the full parse, the short path that may decline, and
// ipc_command, which must give the full parser's answer whichever way it takes.
TEST(IpcScheme, CommandFromTheUrl) {
  struct Case {
    std::string_view url;
    std::string_view command;
    bool plain;  // read without the full parser
  };
  const Case cases[] = {
      {"ipc://localhost/plugin%3Aapp%7Cversion", "plugin:app|version", true},
      {"ipc://localhost/plugin:app|version", "plugin:app|version", true},
      {"ipc://localhost/plugin%3aevent%7clisten", "plugin:event|listen", true},
      {"ipc://localhost/a%2Fb%3F%23", "a/b?#", true},
      {"ipc://localhost/", "", true},
      {"ipc://localhost/%2e", "", false},
      {"ipc://localhost/.%2E", "", false},
      {"ipc://localhost/a/../b", "b", false},
      {"ipc://localhost/a%zz", "a%zz", false},
      {"ipc://localhost/a%", "a%", false},
      {"ipc://localhost/%C3%A9", "\xC3\xA9", true},
      {"ipc://localhost/%FF", "\xEF\xBF\xBD", false},
      {"ipc://localhost/a b", "a b", false},
      {"ipc://localhost/a?b#c", "a", false},
      {"ipc://localhost/a\tb", "ab", false},
      {"IPC://localhost/x", "x", false},
      {"ipc://other/x", "x", false},
      {"ipc://localhost", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url));
    EXPECT_EQ(parsed_ipc_command(c.url), c.command);
    EXPECT_EQ(ipc_command(c.url), c.command);
    // Checks which way was taken, not only the answer. A short path that declined too often would
    // still give correct commands and pass the two checks above.
    EXPECT_EQ(plain_ipc_command(c.url).has_value(), c.plain);
  }
}

// The short path must agree with the full parser wherever it answers: over every
// pair of ASCII characters and escapes, and over the URL conformance inputs both as
// they are and as the page's client writes them.
TEST(IpcScheme, PlainCommandAgreesWithTheFullParse) {
  std::vector<std::string> suffixes;
  for (int a = 0; a < 0x80; ++a) {
    suffixes.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 0x80; ++b) {
      // The braces select the constructor that takes a list of characters. Parentheses would mean
      // `a` copies of `b`.
      suffixes.push_back(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
  }
  for (int byte = 0; byte < 0x100; ++byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%%%02x", byte);
    // Neighbours that can change what an escape means: "." or "%2e" next to "%2e" forms a
    // double-dot segment, and "a" makes the escape part of an ordinary name.
    for (std::string_view around : {"", ".", "a", "%2e"}) {
      suffixes.push_back(hex);
      suffixes.push_back(std::string(around) + hex);
      suffixes.push_back(std::string(hex) + std::string(around));
    }
  }
  std::size_t plain = 0;
  for (const std::string& input : wpt_url_inputs()) {
    suffixes.push_back(input);
    suffixes.push_back(encode_uri_component(input));
    // Every name the client can write takes the short path.
    const std::string url = "ipc://localhost/" + encode_uri_component(input);
    // "." and ".." are the two exceptions because the encoding leaves dots as they are, and the
    // URL parser then takes them as path steps instead of names.
    EXPECT_TRUE(plain_ipc_command(url).has_value() || input == "." || input == "..") << url;
  }
  for (const std::string& suffix : suffixes) {
    const std::string url = "ipc://localhost/" + suffix;
    if (auto command = plain_ipc_command(url)) {
      ++plain;
      EXPECT_EQ(*command, parsed_ipc_command(url)) << url;
    }
  }
  // Agreement is checked only where the short path answers, so a version that always declined
  // would pass the loop. The ASCII part alone supplies 128 + 128 * 128 = 16512 suffixes, and this
  // floor makes sure that many of them are really compared.
  EXPECT_GT(plain, 5000u);
}

// No Content-Type means bytes, even for an empty body. An empty body declared as JSON is read as
// an empty object instead of failing as incomplete JSON.
TEST(IpcScheme, BodiesByContentType) {
  SchemeRequest raw = good_request("");
  set_header(raw, "Content-Type", std::nullopt);
  auto parsed = parse(raw);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(std::get<Bytes>(parsed->body).empty());

  SchemeRequest empty_json = good_request("");
  parsed = parse(empty_json);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(base::json::write(*parsed->json_body()), "{}");

  SchemeRequest bytes = good_request("\x01\x02");
  set_header(bytes, "Content-Type", "application/octet-stream");
  parsed = parse(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(std::get<Bytes>(parsed->body), (Bytes{1, 2}));
}

// The argument a service reads as bytes comes out of a JSON body only; a bytes body and
// a body that is not JSON stay as they are.
TEST(IpcScheme, ByteArgumentOfAJsonBody) {
  struct Case {
    std::string body;
    std::optional<std::string> content_type;
    std::optional<Bytes> bytes;
    std::string rest;  // the JSON body written back, or the error's text
  };
  // In the first case the member moves out of the JSON, leaving only `width`. In the second, 256
  // does not fit in a byte, so nothing is extracted and the whole array stays in the JSON. In the
  // third the text ends after its 16th character, the comma, which is the column reported.
  const Case cases[] = {
      {R"({"rgba":[1,2,255],"width":1})", "application/json", Bytes{1, 2, 255}, R"({"width":1})"},
      {R"({"rgba":[1,2,256],"width":1})", "application/json", std::nullopt,
       R"({"rgba":[1,2,256],"width":1})"},
      {R"({"rgba":[1,2,3],)", "application/json", std::nullopt,
       "EOF while parsing an object at line 1 column 16"},
      {R"({"rgba":[1,2]})", "application/octet-stream", std::nullopt, R"({"rgba":[1,2]})"},
  };
  for (const Case& c : cases) {
    SchemeRequest request = good_request(c.body);
    set_header(request, "Content-Type", c.content_type);
    auto headers = parse_ipc_headers(request);
    ASSERT_TRUE(headers.has_value());
    // Starting with a value shows that the reader clears the argument when it finds no bytes: a
    // leftover 9 would fail the cases that expect nullopt.
    std::optional<Bytes> bytes = Bytes{9};  // replaced by what the body holds
    auto body = read_ipc_body(*headers, request.read_body, "rgba", &bytes);
    EXPECT_EQ(bytes, c.bytes) << c.body;
    // `rest` is compared by outcome: the message on failure, the rewritten JSON for a JSON body,
    // the raw text for a bytes body.
    if (!body) {
      EXPECT_EQ(body.error().message, c.rest);
    } else if (const auto* value = std::get_if<base::json::Value>(&*body)) {
      EXPECT_EQ(base::json::write(*value), c.rest);
    } else {
      EXPECT_EQ(text_of(std::get<Bytes>(*body)), c.rest);
    }
  }
}

// The ids are unsigned 32-bit numbers: 4294967295 is the largest accepted and one more is refused.
// A leading plus is allowed; a minus, a space, a fraction or an empty value is not.
TEST(IpcScheme, CallbackNumbers) {
  const std::pair<std::string, bool> cases[] = {
      {"+7", true},  {"4294967295", true}, {"0", true},   {"4294967296", false},
      {"-1", false}, {"", false},          {" 1", false}, {"1.0", false},
  };
  for (const auto& [value, ok] : cases) {
    SchemeRequest request = good_request();
    set_header(request, "Bridge-Callback", value);
    auto parsed = parse(request);
    EXPECT_EQ(parsed.has_value(), ok) << value;
    if (!ok) {
      EXPECT_EQ(parsed.error().message, "Bridge-Callback header value must be a numeric string");
    }
  }
}

// Cases with several faults fix which one is reported: the invoke key comes before Origin, and
// Origin before the callback. A value with a control byte or a non-ASCII byte fails as "must be a
// string" before its meaning is looked at, so "\x7F" in Bridge-Error is not reported as a bad
// number.
TEST(IpcScheme, ParseErrorsInOrder) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {{{"Bridge-Invoke-Key", std::nullopt},
        {"Origin", std::nullopt},
        {"Bridge-Callback", std::nullopt},
        {"Bridge-Error", std::nullopt}},
       "{}",
       "missing Bridge-Invoke-Key header"},
      {{{"Content-Type", "text/"}}, "{}", "unknown content type"},
      {{{"Bridge-Invoke-Key", "k\x01"}}, "{}", "Bridge-Invoke-Key header value must be a string"},
      {{{"Origin", std::nullopt}, {"Bridge-Callback", std::nullopt}},
       "{}",
       "missing Origin header"},
      {{{"Origin", "caf\xC3\xA9"}}, "{}", "Origin header value must be a string"},
      {{{"Origin", "not a url"}}, "{}", "Origin header is not a valid URL"},
      {{{"Bridge-Callback", std::nullopt}}, "{}", "missing Bridge-Callback header"},
      {{{"Bridge-Error", std::nullopt}}, "{}", "missing Bridge-Error header"},
      {{{"Bridge-Error", "x"}}, "{}", "Bridge-Error header value must be a numeric string"},
      {{{"Bridge-Error", "\x7F"}}, "{}", "Bridge-Error header value must be a string"},
      {{}, "{\"a\":}", "expected value at line 1 column 6"},
      {{{"Content-Type", "text/plain"}}, "x", "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    SchemeRequest request = good_request(c.body);
    for (const auto& [name, value] : c.changes) set_header(request, name, value);
    auto parsed = parse(request);
    ASSERT_FALSE(parsed.has_value()) << c.error;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

// `reads` is shared by the first two parses and must still be 0 after both: neither a missing
// header nor a content type that is not implemented may cost a body read.
TEST(IpcScheme, BodyIsReadOnlyAfterTheHeadersAndNeverCutShort) {
  int reads = 0;
  SchemeRequest request = good_request();
  set_header(request, "Origin", std::nullopt);
  EXPECT_FALSE(parse(request, &reads).has_value());
  set_header(request, "Origin", "https://kelvora.app");
  set_header(request, "Content-Type", "text/plain");
  EXPECT_EQ(parse(request, &reads).error().message, "content type text/plain is not implemented");
  EXPECT_EQ(reads, 0);

  // A body that cannot be read to its end is an error, not the part that arrived.
  set_header(request, "Content-Type", "application/octet-stream");
  // The headers are all acceptable by now, so the error can only come from the reader, and its
  // text must arrive unchanged.
  request.read_body = []() -> base::Result<Bytes> {
    return base::fail("failed to read the request body: Connection reset");
  };
  EXPECT_EQ(parse(request).error().message, "failed to read the request body: Connection reset");
}

TEST(IpcScheme, Answers) {
  const SchemeResponse options = ipc_options_response();
  EXPECT_EQ(options.status, 200);
  EXPECT_TRUE(options.body.empty());
  EXPECT_EQ(*header(options, "Access-Control-Allow-Headers"), "*");

  const SchemeResponse get = ipc_method_not_allowed_response();
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(text_of(get.body), "only POST and OPTIONS are allowed");

  // The page can read an answer from another origin, and these two headers of it, only if the
  // answer allows it. Refusals and errors therefore need the same headers as successes.
  for (const SchemeResponse& r :
       {options, get, ipc_error_response("x"), ipc_command_response(CommandResponse::ok(1))}) {
    EXPECT_EQ(*header(r, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(*header(r, "Access-Control-Expose-Headers"), "Bridge-Response, Bridge-Deliver");
  }
  // An event carried by the answer: its listener ids in a header, the event as the body.
  const SchemeResponse carried =
      ipc_command_response(CommandResponse::delivery(R"({"event":"e","payload":1})", {4, 0, 9}));
  EXPECT_EQ(*header(carried, "Bridge-Response"), "ok");
  // The ids keep the order they were given in; they are not sorted.
  EXPECT_EQ(*header(carried, "Bridge-Deliver"), "4,0,9");
  EXPECT_EQ(text_of(carried.body), R"({"event":"e","payload":1})");
  EXPECT_FALSE(header(ipc_command_response(CommandResponse::ok(1)), "Bridge-Deliver"));

  const SchemeResponse ok = ipc_command_response(CommandResponse::ok(base::json::Value("hi")));
  EXPECT_EQ(*header(ok, "Bridge-Response"), "ok");
  EXPECT_EQ(*header(ok, "Content-Type"), "application/json");
  EXPECT_EQ(text_of(ok.body), "\"hi\"");
  const SchemeResponse raw = ipc_command_response(CommandResponse::bytes({1, 2, 3}));
  EXPECT_EQ(*header(raw, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(raw.body, (Bytes{1, 2, 3}));
  // A failure text is written as a JSON string, quotes included, so the body of an error is still
  // valid JSON.
  const SchemeResponse error = ipc_command_response(CommandResponse::failure("nope"));
  EXPECT_EQ(*header(error, "Bridge-Response"), "error");
  EXPECT_EQ(text_of(error.body), "\"nope\"");
}

// The URL of a posted message is the frame's own, path included, where the scheme has only an
// Origin to go by. Unknown members such as `extra` are ignored. Headers from `options` come first
// and the added Bridge-Events after them.
TEST(PostedMessage, ParsesAndReportsPositions) {
  const base::Url frame = base::Url::parse("https://kelvora.app/chat").value();
  auto ok =
      parse_posted_message(R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":{},)"
                           R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},)"
                           R"("__BRIDGE_INVOKE_KEY__":"k","extra":0})",
                           frame);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->command, "plugin:app|version");
  EXPECT_EQ(ok->url.href(), "https://kelvora.app/chat");
  // Only the main frame's client can post: its answers may carry events.
  ASSERT_EQ(ok->headers.size(), 2u);
  EXPECT_EQ(ok->headers[0].name, "X-A");
  EXPECT_EQ(ok->headers[1].name, "Bridge-Events");

  EXPECT_TRUE(
      parse_posted_message(R"({"cmd":"x","callback":1,"error":2,"payload":null,"options":null,)"
                           R"("__BRIDGE_INVOKE_KEY__":"k"})",
                           frame)
          .has_value());

  // Columns count from 1 and name the last character read. A missing field is noticed at the
  // closing brace, here column 65; a repeated `cmd` at the end of its second value, column 20; the
  // number -1 at its last digit, column 24.
  const std::pair<std::string, std::string> errors[] = {
      {R"({"callback":1,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"})",
       "missing field `cmd` at line 1 column 65"},
      {R"({"cmd":"x","callback":-1,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 24"},
      {R"({"cmd":"x","cmd":"y","callback":1,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k"})",
       "duplicate field `cmd` at line 1 column 20"},
      {R"({"cmd":"x","callback":1,"error":2,"payload":{},"__BRIDGE_INVOKE_KEY__":"k",)"
       R"("options":{"headers":{"Bad Name":"v"}}})",
       "invalid header `Bad Name` `v` at line 1 column 111"},
      {"[", "EOF while parsing a list at line 1 column 1"},
  };
  for (const auto& [text, message] : errors) {
    auto parsed = parse_posted_message(text, frame);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().message, message);
  }
}

// A posted message is admitted from its two ends: the leading ids and command, and
// the key the client writes last.
TEST(PostedMessage, HeadAndKeyAreReadFromTheEnds) {
  const std::string key = R"(,"__BRIDGE_INVOKE_KEY__":"k-1"})";
  auto head = read_posted_head(R"( { "cmd" : "plugin:a|b\u0021", "callback":3 ,"error":4,)"
                               R"("options":[never read)");
  ASSERT_TRUE(head.has_value()) << head.error().message;
  EXPECT_EQ(head->cmd, "plugin:a|b!");
  EXPECT_EQ(head->callback, 3u);
  EXPECT_EQ(head->error, 4u);

  // The third case does contain an `error`, but after `payload`. It counts as missing, because
  // only the leading members belong to the head.
  const std::pair<std::string, std::string> head_errors[] = {
      {R"({"callback":1})", "missing field `cmd` at line 1 column 14"},
      {R"({"cmd":"plugin:app|name","callback":-1,"error":2})",
       "invalid value: integer `-1`, expected u32 at line 1 column 38"},
      {R"({"cmd":"x","callback":1,"payload":{},"error":2})",
       "missing field `error` at line 1 column 47"},
      {R"({"cmd":"x","cmd":"y","callback":1,"error":2})",
       "duplicate field `cmd` at line 1 column 20"},
      {R"({"cmd":5,"callback":1,"error":2})",
       "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"(["x",1,2])", "a command message must be a JSON object at line 1 column 1"},
      {R"({"cmd":"unterminated)", "invalid value for `cmd` at line 1 column 20"},
  };
  for (const auto& [text, message] : head_errors) {
    auto read = read_posted_head(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }

  // The key counts only as the last member: a comma or opening brace before its exact name, a
  // string value without escapes, then the closing brace and at most white space. What stands
  // earlier is not checked, so the tail may begin in the middle of a payload, as in the first
  // case.
  const std::pair<std::string, std::optional<std::string>> keys[] = {
      {"...payload\":[1,2]" + key, "k-1"},
      {R"({"__BRIDGE_INVOKE_KEY__":"k-1"})", "k-1"},
      {"xx , \"__BRIDGE_INVOKE_KEY__\" : \"k-1\" }\n", "k-1"},
      {R"(,"__BRIDGE_INVOKE_KEY__":""})", ""},                // read as it is, to be refused
      {R"(,"__BRIDGE_INVOKE_KEY__":"a\"b"})", std::nullopt},  // never a run's key
      {R"(,"__BRIDGE_INVOKE_KEY__":"k-1","extra":0})", std::nullopt},
      {R"(,"x__BRIDGE_INVOKE_KEY__":"k-1"})", std::nullopt},
      {R"("__BRIDGE_INVOKE_KEY__":"k-1"})", std::nullopt},
      {R"(,"__BRIDGE_INVOKE_KEY__":"k-1")", std::nullopt},
      {R"(,"__BRIDGE_INVOKE_KEY__":1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [tail, expected] : keys) {
    const auto read = read_posted_key(tail);
    EXPECT_EQ(read ? std::optional<std::string>(*read) : std::nullopt, expected) << tail;
  }
}

// The byte member of the payload is read as bytes, as the scheme reads it from a body.
TEST(PostedMessage, PayloadByteArgument) {
  // The same text is parsed twice. With the member named, its four numbers become bytes and leave
  // the JSON; without a name, `byte_argument` stays empty and the array remains in the payload
  // with its 4 elements.
  const base::Url frame = base::Url::parse("https://kelvora.app/chat").value();
  const std::string text =
      R"({"cmd":"plugin:image|new","callback":1,"error":2,"options":{},)"
      R"("payload":{"rgba":[0,128,255,7],"width":1,"height":1},"__BRIDGE_INVOKE_KEY__":"k"})";
  auto request = parse_posted_message(text, frame, "rgba");
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->byte_argument, (Bytes{0, 128, 255, 7}));
  EXPECT_EQ(base::json::write(*request->json_body()), R"({"width":1,"height":1})");
  request = parse_posted_message(text, frame);
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->byte_argument.has_value());
  EXPECT_EQ(request->json_body()->find("rgba")->as_array().size(), 4u);
}

TEST(FallbackAnswer, CallbackExpressions) {
  EXPECT_EQ(callback_expression(7, "null"), "window.__BRIDGE_INTERNALS__.runCallback(7, null)");

  // Objects and arrays of every size go through JSON.parse, which keeps a
  // "__proto__" member a member; quotes and backslashes are escaped for the literal.
  const std::pair<std::string, std::string> parsed[] = {
      {R"({"__proto__":{"admin":true},"name":"a"})",
       R"(JSON.parse('{"__proto__":{"admin":true},"name":"a"}'))"},
      {R"([{"__proto__":1}])", R"(JSON.parse('[{"__proto__":1}]'))"},
      {R"({"a":"'\"})", R"(JSON.parse('{"a":"\'\\"}'))"},
  };
  // In the last case the apostrophe and the backslash each gain a backslash, while double quotes
  // stay, since the literal is in single quotes. That text is not complete JSON either:
  // callback_expression escapes what it gets and does not check it.
  for (const auto& [json, expression] : parsed) {
    EXPECT_EQ(callback_expression(1, json),
              "window.__BRIDGE_INTERNALS__.runCallback(1, " + expression + ")");
  }
  const std::string large = "{\"a\":\"" + std::string(20000, 'x') + "\"}";
  EXPECT_EQ(callback_expression(1, large),
            "window.__BRIDGE_INTERNALS__.runCallback(1, JSON.parse('" + large + "'))");
  // A long string is not an object or array: embedded as it is.
  std::string long_string = "\"" + std::string(20000, 'x') + "\"";
  EXPECT_EQ(callback_expression(2, long_string),
            "window.__BRIDGE_INTERNALS__.runCallback(2, " + long_string + ")");

  // The two numbers are the success and the error callback. Bytes go to callback 1 as a JSON
  // array, and a failure goes to callback 2 as a string.
  EXPECT_EQ(fallback_answer_script(CommandResponse::bytes({1, 2, 3}), 1, 2),
            "window.__BRIDGE_INTERNALS__.runCallback(1, JSON.parse('[1,2,3]'))");
  EXPECT_EQ(fallback_answer_script(CommandResponse::failure("no"), 1, 2),
            "window.__BRIDGE_INTERNALS__.runCallback(2, \"no\")");
  // JSON text handed over ready-made is still checked: "{" is incomplete, so the page's error
  // callback 2 runs with the parser's message instead of callback 1 with broken input.
  EXPECT_EQ(fallback_answer_script(CommandResponse::ok_json_text("{"), 1, 2),
            "window.__BRIDGE_INTERNALS__.runCallback(2, \"EOF while parsing an object at line 1 "
            "column 1\")");
}

// Query and fragment are dropped, escapes decoded and a trailing slash removed, so "a%20b/#frag"
// gives "a b". An empty path gives index.html, and so does any path on a host other than
// localhost.
TEST(AssetScheme, KeysAndAnswer) {
  const std::pair<std::string, std::string> keys[] = {
      {"bridge://localhost/", "index.html"},
      {"bridge://localhost", "index.html"},
      {"bridge://localhost/app/main.js?x=1", "app/main.js"},
      {"bridge://localhost/a%20b/#frag", "a b"},
      {"bridge://elsewhere/x", "index.html"},
      {"bridge://localhost/%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& [url, key] : keys) EXPECT_EQ(asset_key(url), key) << url;

  const SchemeResponse r = asset_response("bridge://localhost/x", "http://localhost:9003/chat");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(text_of(r.body), "asset not found: x");
  // The allowed origin is the page's URL cut down to scheme, host and port, so the port 9003 stays
  // and "/chat" goes. A data: URL has an opaque origin, which is written as "null".
  EXPECT_EQ(*header(r, "Access-Control-Allow-Origin"), "http://localhost:9003");
  EXPECT_EQ(*header(asset_response("bridge://localhost/", "https://kelvora.app/chat"),
                    "Access-Control-Allow-Origin"),
            "https://kelvora.app");
  EXPECT_EQ(*header(asset_response("bridge://localhost/", "data:text/html,x"),
                    "Access-Control-Allow-Origin"),
            "null");
}

}  // namespace
}  // namespace kelvora::bridge
