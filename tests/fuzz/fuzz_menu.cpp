// Menus a page builds: item descriptions and options sent to the `menu` service, a
// few commands in a row. Every command is answered once and a refusal says why (a
// limit it names comes with the number that went past it); a refused build leaves
// nothing behind; whatever was accepted keeps the bounds (entries a level, nesting,
// text length) and its accelerators read back through the shared parser to the same
// key; and a menu just built or grown can be shown unless it shows too many entries.
//
// Input: one command per line, the line's first byte picks the command and the rest
// is its JSON payload. Objects get the resource ids 1, 2, 3, ... in the order made.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "bridge/menu_model.h"
#include "bridge/menu_service.h"
#include "tests/fuzz/page_objects.h"

namespace {

using namespace kelvora;
using base::json::Value;
using bridge::MenuObject;
using fuzzing::require;

constexpr std::array<std::string_view, 12> kCommands = {
    "new",      "append",          "prepend", "insert", "remove", "remove_at",
    "set_text", "set_accelerator", "items",   "get",    "popup",  "set_as_window_menu"};

constexpr std::string_view kTooDeep = "the menu is nested ";
constexpr std::string_view kTooMany = "the menu shows more than ";

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
  return count;
}

void check_limit(const std::string& text) {
  // The snapshot stops counting at its budget: "more than <limit>" is its number.
  if (text.find(kTooMany) != std::string::npos) return;
  fuzzing::check_limit_text(text);
}

void check_object(const MenuObject& object) {
  require(characters(object.text()) <= bridge::kMaxMenuText);
  require(characters(object.id()) <= bridge::kMaxMenuText);
  if (auto key = object.accelerator(); key && !key->text.empty()) {
    auto again = bridge::menu_key(key->text, platform::Os::kLinux);
    require(again.has_value() && again->key == key->key);
  }
  if (object.is_container()) require(object.items().size() <= bridge::kMaxMenuEntries);
}

// What the window system would be given keeps the bounds.
std::size_t check_node(const platform::MenuNode& node, std::size_t depth) {
  require(depth <= bridge::kMaxMenuDepth);
  require(node.children.size() <= bridge::kMaxMenuEntries);
  require(characters(node.text) <= bridge::kMaxMenuText);
  std::size_t count = 1;
  for (const auto& child : node.children) count += check_node(child, depth + 1);
  return count;
}

// A snapshot is shown, or refused for its depth or its size only.
void check_snapshot(const MenuObject& object, bool must_show) {
  auto node = object.snapshot();
  if (node) {
    require(check_node(*node, 1) <= bridge::kMaxSnapshotEntries);
    return;
  }
  const std::string& text = node.error().message;
  check_limit(text);
  if (must_show) {
    require(text.starts_with(kTooMany));
  } else {
    require(text.starts_with(kTooDeep) || text.starts_with(kTooMany));
  }
}

std::shared_ptr<MenuObject> menu_at(fuzzing::PageObjects& page, const Value& rid) {
  if (rid.kind() != base::json::Kind::kUnsigned || rid.as_unsigned() > UINT32_MAX) return nullptr;
  return page.table()->find_as<MenuObject>(static_cast<std::uint32_t>(rid.as_unsigned()));
}

void run_line(fuzzing::PageObjects& page, std::string_view line) {
  if (line.empty()) return;
  const std::string command(kCommands[static_cast<unsigned char>(line[0]) % kCommands.size()]);
  auto payload = base::json::parse(line.substr(1));
  if (!payload) return;

  // The menu a command grows, and its entries before.
  std::shared_ptr<MenuObject> target;
  if (const Value* rid = payload->find("rid"); rid != nullptr) target = menu_at(page, *rid);
  const std::size_t entries_before = target ? target->items().size() : 0;
  const std::size_t objects_before = page.table()->size();

  const fuzzing::Answer answer = page.call(page.menu, command, *payload);
  const bool builds =
      command == "new" || command == "append" || command == "prepend" || command == "insert";
  if (!answer.ok) {
    check_limit(answer.text);
    if (builds) {
      require(page.table()->size() == objects_before);
      if (target) require(target->items().size() == entries_before);
    }
    return;
  }
  if (command == "new") {
    require(answer.value.is_array() && answer.value.as_array().size() == 2);
    target = menu_at(page, answer.value.as_array()[0]);
    require(target != nullptr && target->id() == answer.value.as_array()[1].as_string());
    require(page.table()->size() > objects_before);
  }
  // The subtree a build saw is the one it checked: it can be shown.
  if (builds && target && target->is_container()) check_snapshot(*target, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::PageObjects page;
  page.reset();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::for_each_line(input, 16, [&](std::string_view line) { run_line(page, line); });
  // Everything the page holds now keeps the bounds.
  for (const auto& resource : page.table()->take_all()) {
    if (auto object = std::dynamic_pointer_cast<MenuObject>(resource)) {
      check_object(*object);
      if (object->is_container()) check_snapshot(*object, false);
    }
  }
  return 0;
}
