/*
 * Checks how events find their listeners. A ListenerTarget says what a subscription listens to, an
 * EventFilter decides which targets an event reaches, and the ListenerRegistry stores
 * subscriptions by web view and event and applies the filter when it collects deliveries. Targets
 * are also read from JSON and written back, and event names are checked character by character.
 * Passing a filter and being aimed at differ for the "Any" target, and the veto on closing a
 * window rests on that difference.
 */
#include "bridge/listener_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "bridge/event_hub.h"

namespace kelvora::bridge {
namespace {

using Target = ListenerTarget;

TEST(EventFilter, FilterTable) {
  // Six targets that fit "main" or carry no label, plus two labelled "other", which show up any
  // filter that ignores labels.
  const std::map<std::string, Target> records = {
      {"any", Target::any()},
      {"app", Target::app()},
      {"anylabel", Target::any_label("main")},
      {"window", Target::window("main")},
      {"webview", Target::web_view("main")},
      {"webviewwindow", Target::web_view_window("main")},
      {"window-other", Target::window("other")},
      {"anylabel-other", Target::any_label("other")},
  };
  const std::set<std::string> everything = {"any",          "app",           "anylabel",
                                            "window",       "webview",       "webviewwindow",
                                            "window-other", "anylabel-other"};
  // An "Any" record passes every filter here. Sending to a Window does not reach a WebviewWindow
  // of the same label, while the filter for window events does, but that one leaves out AnyLabel.
  const struct {
    const char* name;
    EventFilter filter;
    std::set<std::string> passing;
  } cases[] = {
      {"none", EventFilter::none(), everything},
      {"to Any", EventFilter::to(Target::any()), everything},
      {"to AnyLabel",
       EventFilter::to(Target::any_label("main")),
       {"any", "anylabel", "window", "webview", "webviewwindow"}},
      {"to Window", EventFilter::to(Target::window("main")), {"any", "anylabel", "window"}},
      {"to Webview", EventFilter::to(Target::web_view("main")), {"any", "anylabel", "webview"}},
      {"to WebviewWindow",
       EventFilter::to(Target::web_view_window("main")),
       {"any", "anylabel", "webviewwindow"}},
      {"to App", EventFilter::to(Target::app()), {"any", "app"}},
      {"window events", EventFilter::window("main"), {"any", "window", "webviewwindow"}},
      {"drag events",
       EventFilter::drag("main"),
       {"any", "anylabel", "window", "webview", "webviewwindow"}},
  };
  for (const auto& c : cases) {
    std::set<std::string> passing;
    for (const auto& [name, record] : records) {
      if (c.filter.passes(record)) passing.insert(name);
      // "Any" passes everything but is aimed at nothing.
      EXPECT_EQ(c.filter.aims_at(record), name != "any" && c.filter.passes(record))
          << c.name << " / " << name;
    }
    EXPECT_EQ(passing, c.passing) << c.name;
  }
}

TEST(ListenerTarget, ReadFromJsonWithExactErrors) {
  // A case has either a target or an error text; an empty optional means that decoding must fail
  // with exactly that message. The fields may come in either order, an empty label is accepted,
  // and the kind is matched with its capitals.
  const struct {
    const char* json;
    std::optional<Target> target;
    const char* error;
  } cases[] = {
      {R"({"kind":"Any"})", Target::any(), ""},
      {R"({"kind":"App"})", Target::app(), ""},
      {R"({"kind":"AnyLabel","label":"main"})", Target::any_label("main"), ""},
      {R"({"kind":"Window","label":"Đức"})", Target::window("Đức"), ""},
      {R"({"kind":"Webview","label":""})", Target::web_view(""), ""},
      {R"({"label":"main","kind":"WebviewWindow"})", Target::web_view_window("main"), ""},
      {R"({"kind":"Window"})", std::nullopt, "missing field `label`"},
      {R"({"kind":"Window","label":5})", std::nullopt,
       "invalid type: integer `5`, expected a string"},
      {R"({"label":"main"})", std::nullopt, "missing field `kind`"},
      {R"({"kind":"window","label":"main"})", std::nullopt,
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
       "`WebviewWindow`"},
      {R"("Any")", std::nullopt,
       "invalid type: string \"Any\", expected internally tagged enum ListenerTarget"},
  };
  for (const auto& c : cases) {
    auto decoded = base::json::decode<Target>(base::json::parse(c.json).value());
    if (c.target) {
      ASSERT_TRUE(decoded.has_value()) << c.json << ": " << decoded.error().message;
      EXPECT_EQ(*decoded, *c.target) << c.json;
      // What the shell writes into the page reads back the same.
      EXPECT_EQ(base::json::decode<Target>(decoded->to_json()).value(), *c.target) << c.json;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.json;
      EXPECT_EQ(decoded.error().message, c.error) << c.json;
    }
  }
  // A target without a label leaves the field out instead of writing it empty.
  EXPECT_EQ(base::json::write(Target::app().to_json()), R"({"kind":"App"})");
  EXPECT_EQ(base::json::write(Target::web_view_window("main").to_json()),
            R"({"kind":"WebviewWindow","label":"main"})");
}

TEST(EventName, CharacterRuleOnCodePoints) {
  // Letters and digits of any script are allowed, besides the marks - / : and _, and so is the
  // empty name. The rule works on decoded characters, so a stray 0xff or a cut-off sequence such
  // as a lone 0xc3 makes a name invalid.
  for (std::string_view good : {"", "Đức", "bridge://resize", "deep-link://new-url", "a-b/c:d_e09",
                                "tiếng_Việt", "日本語", "٣ⅻ²"}) {
    EXPECT_TRUE(is_valid_event_name(good)) << good;
  }
  for (std::string_view bad : {"a b", "a.b", "it's", "say\"", "a\u2028b", "a\\b", "a\nb",
                               "a'+alert(1)+'", "\xff", "\xc3"}) {
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
  }
  // Without the length the view would end at the zero byte and hold just "a", and the test would
  // no longer cover a zero inside a name.
  EXPECT_FALSE(is_valid_event_name(std::string_view("a\0b", 3)));
}

TEST(ListenerRegistry, IdsCountFromZeroAcrossWebViews) {
  // next_id takes no web view, so one counter serves them all and an id is unique within the
  // registry.
  ListenerRegistry registry;
  EXPECT_EQ(registry.next_id(), 0u);
  EXPECT_EQ(registry.next_id(), 1u);
  EXPECT_EQ(registry.next_id(), 2u);
}

TEST(ListenerRegistry, CollectsPerWebViewAndForgets) {
  ListenerRegistry registry;
  // The first argument is the web view that owns the subscription, the target what it listens to;
  // the two need not match. Ids are added out of order on purpose for the check below.
  registry.add("side", "ping", Target::web_view("side"), 4);
  registry.add("main", "ping", Target::window("main"), 3);
  registry.add("main", "ping", Target::any(), 1);
  registry.add("main", "pong", Target::any(), 2);
  registry.add("pop", "ping", Target::app(), 5);

  using D = ListenerRegistry::Delivery;
  // Deliveries are sorted by web view and ids ascend within each: main gets {1, 3} although 3 was
  // added first.
  EXPECT_EQ(registry.collect("ping", EventFilter::none()),
            (std::vector<D>{{"main", {1, 3}}, {"pop", {5}}, {"side", {4}}}));
  // Web views whose subscriptions all fail the filter get no delivery at all.
  EXPECT_EQ(registry.collect("ping", EventFilter::to(Target::web_view("side"))),
            (std::vector<D>{{"main", {1}}, {"side", {4}}}));
  EXPECT_TRUE(registry.collect("nobody", EventFilter::none()).empty());

  // An id is removed wherever it is; unknown ones change nothing.
  registry.remove("ping", 1);
  registry.remove("ping", 99);
  // Both event and id have to match: id 3 belongs to "ping", so removing it under another event
  // leaves main's count at 1.
  registry.remove("nobody", 3);
  EXPECT_EQ(registry.count("main", "ping"), 1u);
  EXPECT_EQ(registry.count("main", "pong"), 1u);
  registry.remove("ping", 3);
  EXPECT_EQ(registry.count("main", "ping"), 0u);

  registry.forget_web_view("side");
  registry.forget_web_view("never-there");
  // Only pop is left, as both of main's "ping" subscriptions were removed by id and side was
  // forgotten as a whole. Main's "pong" is untouched by any of this.
  EXPECT_EQ(registry.collect("ping", EventFilter::none()), (std::vector<D>{{"pop", {5}}}));
  EXPECT_EQ(registry.count("main", "pong"), 1u);
}

// A close request is vetoed by a subscription aimed at the window, not by "Any".
TEST(ListenerRegistry, CloseRequestVetoNeedsAnAimedSubscription) {
  const std::string close = "bridge://close-requested";
  const struct {
    Target subscribed;
    bool vetoes;
  } cases[] = {
      {Target::any(), false},
      {Target::window("main"), true},
      {Target::web_view_window("main"), true},
      {Target::web_view("main"), false},
      {Target::any_label("main"), false},
      {Target::app(), false},
      {Target::window("other"), false},
  };
  for (const auto& c : cases) {
    // A fresh registry for each case, so an earlier subscription cannot supply the veto.
    ListenerRegistry registry;
    registry.add("main", close, c.subscribed, 0);
    // Aimed at the right window but for another event, so it must not count as a listener for the
    // close request.
    registry.add("main", "bridge://resize", Target::window("main"), 1);
    EXPECT_EQ(registry.has_aimed_listener(close, EventFilter::window("main")), c.vetoes)
        << base::json::write(c.subscribed.to_json());
  }
}

}  // namespace
}  // namespace kelvora::bridge
