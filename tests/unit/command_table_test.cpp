#include "bridge/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/permissions.h"
#include "tests/support/command_calls.h"

namespace kelvora::bridge {
namespace {

using testing::call_service;

// A family of four rows, one of each kind the table knows.
class SampleFamily final : public TableFamily<SampleFamily> {
 public:
  SampleFamily() : TableFamily("sample") {}

  static std::span<const Command<SampleFamily>> commands() noexcept {
    using F = SampleFamily;
    static constexpr Command<F> kTable[] = {
        {"answer", &F::answer},
        {"fail", &F::fail},
        {"take_bytes", &F::answer, Execution::kInline, "data_bytes"},
        {"a_quiet_one", &F::answer, Execution::kTaskPool, {}, false},
    };
    return kTable;
  }

 private:
  base::Result<void> answer(Invocation& invocation) const {
    invocation.responder.resolve(base::json::Value(1));
    return {};
  }
  base::Result<void> fail(Invocation& /*invocation*/) const { return base::fail("it broke"); }
};

TEST(CommandTableTest, RowsDriveDispatchAndTheTransportFacts) {
  SampleFamily family;
  auto answered = call_service(family, "answer");
  EXPECT_TRUE(answered.taken);
  EXPECT_EQ(answered.ok, true);
  EXPECT_EQ(answered.text, "1");

  // A handler's error is the page's one answer.
  testing::Answers answers;
  auto failing = testing::invocation("fail", "{}", {"main", "main"}, answers.responder());
  EXPECT_TRUE(family.handle(failing));
  EXPECT_EQ(answers.all(), std::vector<std::string>{"error: it broke"});

  for (const char* unknown : {"", "Answer", "answer ", "sample|answer"}) {
    testing::Answers none;
    auto sent = testing::invocation(unknown, "{}", {"main", "main"}, none.responder());
    EXPECT_FALSE(family.handle(sent)) << unknown;
    EXPECT_TRUE(none.all().empty()) << unknown;
    EXPECT_EQ(family.execution(unknown), Execution::kInline) << unknown;
    EXPECT_EQ(family.byte_argument(unknown), "") << unknown;
  }

  EXPECT_EQ(family.execution("answer"), Execution::kTaskPool);
  EXPECT_EQ(family.execution("take_bytes"), Execution::kInline);
  EXPECT_EQ(family.byte_argument("take_bytes"), "data_bytes");
  EXPECT_EQ(family.byte_argument("answer"), "");
}

TEST(CommandTableTest, CatalogueWordsAreSortedNamesAndTheDefaultSetInTableOrder) {
  const CommandWords words = command_words(SampleFamily::commands());
  EXPECT_EQ(words.commands, "a_quiet_one answer fail take_bytes");
  EXPECT_EQ(words.defaults, "allow-answer allow-fail allow-take-bytes");
}

// The keys read from command tables say what the written lists said before them.
TEST(CommandTableTest, TableKeysOfTheCatalogueKeepTheirLists) {
  const auto catalogue = permission_catalogue();
  EXPECT_TRUE(std::ranges::is_sorted(catalogue, {}, &PermissionKey::key));
  auto key = [&](std::string_view name) {
    const auto found = std::ranges::find(catalogue, name, &PermissionKey::key);
    EXPECT_NE(found, catalogue.end()) << name;
    EXPECT_EQ(std::ranges::count(catalogue, name, &PermissionKey::key), 1) << name;
    return found != catalogue.end() ? *found : PermissionKey{};
  };
  const PermissionKey menu = key("core:menu");
  EXPECT_EQ(menu.commands,
            "append create_default get insert is_checked is_enabled items new popup prepend remove "
            "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
            "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
            "set_text text");
  EXPECT_EQ(menu.defaults,
            "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at "
            "allow-items allow-get allow-popup allow-create-default allow-set-as-app-menu "
            "allow-set-as-window-menu allow-text allow-set-text allow-is-enabled allow-set-enabled "
            "allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
            "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon");
  const PermissionKey image = key("core:image");
  EXPECT_EQ(image.commands, "from_bytes from_path new rgba size");
  EXPECT_EQ(image.defaults, "allow-new allow-from-bytes allow-from-path allow-rgba allow-size");
  const PermissionKey resources = key("core:resources");
  EXPECT_EQ(resources.commands, "close");
  EXPECT_EQ(resources.defaults, "allow-close");
  const PermissionKey tray = key("core:tray");
  EXPECT_EQ(tray.commands,
            "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
            "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible");
  EXPECT_EQ(tray.defaults,
            "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu "
            "allow-set-tooltip allow-set-title allow-set-visible allow-set-temp-dir-path "
            "allow-set-icon-as-template allow-set-show-menu-on-left-click");
}

}  // namespace
}  // namespace kelvora::bridge
