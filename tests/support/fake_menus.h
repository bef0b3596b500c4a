/*
 * Stands in for the system's menus and status icons by storing copies of what the code under test
 * sends and playing the user's part back through the handlers it registered. A test lets the code
 * show menus or add icons, checks the recorded fields, then calls `choose` or `send`. Setting
 * `refusal` makes the calls that can fail return that text and record nothing, until the test
 * clears it.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "platform/menus.h"
#include "platform/status_icons.h"

namespace kelvora::testing {

// Native menus that record what was shown; the test chooses items as a user would.
class FakeMenus final : public platform::Menus {
 public:
  struct Popup {
    std::string window;
    platform::MenuNode menu;
    std::optional<platform::Position> at;
  };

  base::Result<void> popup(platform::Window& window, const platform::MenuNode& menu,
                           std::optional<platform::Position> at) override {
    if (refusal) return base::fail(*refusal);
    popups.push_back({window.label(), menu, at});
    return {};
  }
  base::Result<void> set_window_menu(platform::Window& window,
                                     const platform::MenuNode* menu) override {
    if (refusal) return base::fail(*refusal);
    // A null menu takes the window's own menu away; erasing a label with no entry does nothing.
    if (menu == nullptr) {
      window_menus.erase(window.label());
    } else {
      window_menus[window.label()] = *menu;
    }
    return {};
  }
  base::Result<void> set_application_menu(const platform::MenuNode& menu) override {
    if (refusal) return base::fail(*refusal);
    application_menu = menu;
    return {};
  }
  void set_activation_handler(platform::MenuActivated handler) override {
    activated = std::move(handler);
  }

  // The user chose the item with `id`.
  void choose(std::string_view id) {
    // The id is passed on without a look at the recorded menus, so an id no menu holds reaches the
    // handler too.
    if (activated) activated(id);
  }

  std::vector<Popup> popups;
  std::map<std::string, platform::MenuNode> window_menus;
  std::optional<platform::MenuNode> application_menu;
  std::optional<std::string> refusal;  // the system's text for every call
  platform::MenuActivated activated;
};

// Status-bar icons that record what they show; the test clicks them and chooses
// their menu items.
class FakeStatusIcons final : public platform::StatusIcons {
 public:
  struct Icon {
    platform::StatusIconSpec spec;
    platform::StatusIconHandlers handlers;
  };

  base::Result<void> add(platform::StatusIconSpec spec,
                         platform::StatusIconHandlers handlers) override {
    if (refusal) return base::fail(*refusal);
    // Copied first, because `spec` is moved from in the statement that files it under this id.
    const std::string id = spec.id;
    icons[id] = Icon{std::move(spec), std::move(handlers)};
    // A log of additions: adding "a" twice leaves one icon but two entries here, and `remove`
    // takes none away.
    order.push_back(id);
    return {};
  }
  base::Result<void> update(platform::StatusIconSpec spec) override {
    if (refusal) return base::fail(*refusal);
    auto it = icons.find(spec.id);
    if (it == icons.end()) return base::fail("no status icon " + spec.id);
    // Replaces the spec alone; the handlers given to `add` stay in force.
    it->second.spec = std::move(spec);
    return {};
  }
  void remove(std::string_view id) override { icons.erase(std::string(id)); }
  std::vector<std::string> ids() const override {
    // Ids come out sorted, since `icons` is a map; `order` has the sequence of additions.
    std::vector<std::string> out;
    for (const auto& [id, icon] : icons) out.push_back(id);
    return out;
  }

  void send(const std::string& id, const platform::StatusIconEvent& event) {
    auto it = icons.find(id);
    if (it != icons.end() && it->second.handlers.on_event) it->second.handlers.on_event(event);
  }
  void choose(const std::string& id, std::string_view item) {
    auto it = icons.find(id);
    if (it != icons.end() && it->second.handlers.on_menu) it->second.handlers.on_menu(item);
  }

  std::map<std::string, Icon> icons;
  std::vector<std::string> order;  // ids in the order they were added
  std::optional<std::string> refusal;
};

}  // namespace kelvora::testing
