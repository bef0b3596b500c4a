#pragma once

// The services behind a page's own objects (images, menus, status-bar
// icons) on the fake platform, for fuzz targets that send them commands as a page
// would. Resource ids are 1, 2, 3, ... from the start of each input, so that inputs
// can name the objects they made.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/url.h"
#include "bridge/image_service.h"
#include "bridge/menu_service.h"
#include "bridge/page_menus.h"
#include "bridge/tray_service.h"
#include "tests/support/fake_platform.h"

namespace kelvora::fuzzing {

inline void require(bool condition) {
  if (!condition) std::abort();
}

// Hands `run` each of the first `max_lines` lines of a fuzz input.
template <class Run>
void for_each_line(std::string_view input, int max_lines, Run&& run) {
  std::size_t start = 0;
  for (int lines = 0; lines < max_lines && start < input.size(); ++lines) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    run(input.substr(start, end - start));
    start = end + 1;
  }
}

// One command's answer: every command is answered exactly once, and a refusal
// always says why.
struct Answer {
  bool ok = false;
  std::string text;         // the JSON answer, or the error's text
  base::json::Value value;  // the JSON answer read back
};

class PageObjects {
 public:
  PageObjects() {
    platform::WindowSpec spec;
    require(app.create_window(spec).has_value());
    views.add("main", "main", "http://localhost:9003/chat");
    for (bridge::Service* service :
         {static_cast<bridge::Service*>(&image), static_cast<bridge::Service*>(&menu),
          static_cast<bridge::Service*>(&tray)}) {
      require(service->initialise(context, base::json::Value()).has_value());
    }
    context.attach(app);
    require(menu.on_ready(app).has_value());
  }

  // Forgets what the previous input made.
  void reset() {
    context.resources().forget_web_view("main");
    for (const auto& object : context.resources().application().take_all()) {
      if (auto icon = std::dynamic_pointer_cast<bridge::TrayObject>(object)) {
        page_menus->forget_tray(icon->id());
      }
    }
    app.tray.icons.clear();
    app.tray.order.clear();
    app.native_menus.popups.clear();
    app.native_menus.window_menus.clear();
    page_menus->exchange_window_menu("main", nullptr);
    page_menus->exchange_application_menu(nullptr);
    next_rid() = 0;
  }

  Answer call(bridge::Service& service, const std::string& command, base::json::Value payload) {
    int answers = 0;
    Answer answer;
    bridge::Invocation invocation{
        bridge::CommandRequest{command,
                               1,
                               2,
                               base::Url::parse("http://localhost:9003/chat").value(),
                               std::move(payload),
                               {},
                               "key",
                               std::nullopt},
        bridge::WebViewRef{"main", "main"},
        {},
        bridge::CommandResponder([&](bridge::CommandResponse response) {
          ++answers;
          answer.ok = response.kind != bridge::CommandResponse::Kind::kError;
          if (response.kind == bridge::CommandResponse::Kind::kRaw) {
            // Bytes read back as the array of values the page would make of them.
            base::json::Array values;
            for (std::uint8_t byte : response.raw) values.emplace_back(byte);
            answer.value = base::json::Value(std::move(values));
            answer.text = base::json::write(answer.value);
            return;
          }
          auto read = base::json::parse(response.json);
          require(read.has_value());
          answer.value = std::move(*read);
          answer.text = answer.ok ? response.json : answer.value.as_string();
        }),
        &context.channels()};
    require(service.handle(invocation));
    require(answers == 1);
    require(answer.ok || !answer.text.empty());
    return answer;
  }

  std::shared_ptr<bridge::ResourceTable> table() { return context.resources().web_view("main"); }

  testing::FakeWebViews views;
  base::TaskPool tasks{1};
  testing::FakeApplication app;
  bridge::ServiceContext context{views, tasks, &counting_entropy};
  std::shared_ptr<bridge::PageMenus> page_menus = std::make_shared<bridge::PageMenus>();
  bridge::ImageService image;
  bridge::MenuService menu{page_menus, bridge::AppInfo{"0.2.0", "Kelvora", "app.kelvora.desktop"},
                           platform::Os::kLinux};
  bridge::TrayService tray{page_menus};

 private:
  static std::uint32_t& next_rid() {
    static std::uint32_t rid = 0;
    return rid;
  }
  static int counting_entropy(void* buffer, std::size_t length) {
    const std::uint32_t rid = ++next_rid();
    std::memset(buffer, 0, length);
    std::memcpy(buffer, &rid, std::min(length, sizeof rid));
    return 0;
  }
};

// A refusal that ends naming a limit ("…, the limit is 1000") also names the number
// that reached or went past it, before the limit. (Texts that quote what the page sent may hold
// the words anywhere; only the end is the shell's.)
inline void check_limit_text(const std::string& text) {
  const std::string marker = "the limit is ";
  const std::size_t at = text.rfind(marker);
  if (at == std::string::npos || at + marker.size() == text.size()) return;
  for (std::size_t i = at + marker.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return;
  }
  const std::uint64_t limit = std::strtoull(text.c_str() + at + marker.size(), nullptr, 10);
  bool named = false;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] < '0' || text[i] > '9' || (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')) {
      continue;
    }
    named = named || std::strtoull(text.c_str() + i, nullptr, 10) >= limit;
  }
  require(named);
}

}  // namespace kelvora::fuzzing
