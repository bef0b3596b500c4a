#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_decode.h"
#include "bridge/channel.h"
#include "bridge/invocation.h"
#include "bridge/menu_model.h"
#include "bridge/option_record.h"
#include "bridge/resource_table.h"
#include "platform/os_name.h"

namespace kelvora::bridge {

// Reads the descriptions and options of one command into new menu objects. Objects
// are added to the caller's table only once the whole description was read.
class MenuReader {
 public:
  MenuReader(const Invocation& invocation, std::string_view key, ResourceTable& table,
             platform::Os os)
      : invocation_(invocation), key_(key), table_(table), os_(os) {}

  base::Result<std::shared_ptr<MenuObject>> create(ItemKind kind, const base::json::Value& options,
                                                   std::optional<Channel> handler,
                                                   std::size_t depth);
  base::Result<std::vector<std::shared_ptr<MenuObject>>> items(const base::json::Value& list,
                                                               std::size_t depth);
  // Adds every object made to the table, or none of them when the table is full.
  base::Result<void> keep();
  // Takes the objects `keep` added out of the table again.
  void release();
  const std::vector<std::shared_ptr<MenuObject>>& made() const noexcept { return made_; }

  // An existing object given as [rid, kind].
  base::Result<std::shared_ptr<MenuObject>> reference(const base::json::Value& pair) const;

 private:
  base::Error frame(const std::string& message) const {
    return detail::args_error(key_, invocation_.command(), message);
  }
  // An option object read by its record, a refused field named in the frame.
  template <class T>
  base::Result<T> record(const base::json::Value& object) const {
    auto read = read_options<T>(object);
    if (!read) {
      return std::unexpected(
          frame("`" + std::string(read.error().field) + "`: " + read.error().message));
    }
    return std::move(*read);
  }
  base::Result<void> predefined(const base::json::Value& item, MenuObject::Init& init) const;

  const Invocation& invocation_;
  std::string_view key_;
  ResourceTable& table_;
  platform::Os os_;
  std::vector<std::shared_ptr<MenuObject>> made_;
  std::vector<std::uint32_t> kept_;
};

// The menu object under `rid`, which must be of `kind`.
base::Result<std::shared_ptr<MenuObject>> lookup(const ResourceTable& table, std::uint32_t rid,
                                                 ItemKind kind);

// A kind given by its name ("Menu", "MenuItem", ...).
base::Result<ItemKind> read_kind(const base::json::Value& value);

// A popup's place: {"Physical": {x, y}} or {"Logical": {x, y}}.
struct PopupPlace {
  double x = 0;
  double y = 0;
  bool logical = false;
};
base::Result<PopupPlace> read_popup_place(const base::json::Value& value);

// Parses a page's accelerator text for a menu item, CommandOrControl as on `os`.
base::Result<MenuKey> menu_key(std::string_view text, platform::Os os);

}  // namespace kelvora::bridge
