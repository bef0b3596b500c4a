#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/status_icons.h"

namespace kelvora::platform::gtk {

// Status-area icons as StatusNotifierItems, each on a session-bus connection of its
// own: hosts tell items apart by the connection that owns them and drop an item when
// that connection leaves the bus, so removing an icon closes its connection. The
// item's menu is served beside it as com.canonical.dbusmenu. Nothing here blocks the
// main loop: connections open, names are taken and the watcher is called
// asynchronously, and with no watcher on the bus icons simply wait for one.
// Main thread only.
class GtkStatusIcons final : public StatusIcons {
 public:
  static constexpr int kCallTimeoutMs = 5000;
  // Menu calls that may wait for their turn at once, from one caller and from all,
  // and their size: more come only from a program flooding the icon, and are refused
  // until its list is shorter, while a panel's calls still wait their turn.
  static constexpr std::size_t kMaxWaitingCallsPerCaller = 64;
  static constexpr std::size_t kMaxWaitingBytesPerCaller = std::size_t{1} << 20;
  static constexpr std::size_t kMaxWaitingCalls = 1024;
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{16} << 20;

  // `default_title` is what hosts show for an icon without a title.
  explicit GtkStatusIcons(std::string default_title);
  ~GtkStatusIcons() override;
  GtkStatusIcons(const GtkStatusIcons&) = delete;
  GtkStatusIcons& operator=(const GtkStatusIcons&) = delete;

  // Icons connect to the session bus at `address`; until then they wait.
  void attach(std::string address);
  // What a standard Quit item in an icon's menu does.
  void set_quit_handler(std::function<void()> quit);

  base::Result<void> add(StatusIconSpec spec, StatusIconHandlers handlers) override;
  base::Result<void> update(StatusIconSpec spec) override;
  void remove(std::string_view id) override;
  std::vector<std::string> ids() const override;

  struct Item;

 private:
  void connect(const std::shared_ptr<Item>& item);

  std::string default_title_;
  std::string address_;
  std::shared_ptr<std::function<void()>> quit_;
  std::map<std::string, std::shared_ptr<Item>, std::less<>> items_;
  unsigned next_bus_number_ = 0;
};

}  // namespace kelvora::platform::gtk
