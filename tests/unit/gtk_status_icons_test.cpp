/*
 * Drives status icons from the host's side of a private bus and checks what a panel would see and
 * what the handlers receive. The fixture opens a second connection as the host, records the
 * signals it hears, and then attaches the icons to the same bus. A test adds an icon, waits until
 * its numbered bus name is owned, and only then calls it through the helpers. Both ends live on
 * one thread, so every wait has to keep the main context running; a blocking call would stop the
 * icon from answering.
 */
#include "platform/gtk/gtk_status_icons.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_activation.h"

// GtkStatusIcons against a host peer on a private bus (GTestDBus starts a
// dbus-daemon); everything is dispatched on this thread's main context.
namespace kelvora::platform::gtk {
namespace {

// Runs the main context without blocking until the predicate holds, and returns false after 20
// seconds so that a missing signal fails the test instead of hanging it. The predicate is
// evaluated up to twice a round and may run the loop itself, as owned() does through call(), so it
// must tolerate being repeated and nested.
bool spin_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    g_main_context_iteration(nullptr, FALSE);
    if (!done()) g_usleep(1000);
  }
  return true;
}

MenuNode plain(std::string id, std::string text, bool enabled = true) {
  MenuNode node;
  node.id = std::move(id);
  node.text = std::move(text);
  node.enabled = enabled;
  return node;
}

// A valid icon with one opaque red pixel and three menu entries in a fixed order: enabled,
// separator, disabled. Tests rely on those positions when they index the result of top_ids().
StatusIconSpec icon_spec(std::string id) {
  StatusIconSpec spec;
  spec.id = std::move(id);
  spec.image = std::make_shared<OwnedImage>(OwnedImage{{255, 0, 0, 255}, 1, 1});
  MenuNode menu;
  MenuNode separator;
  separator.kind = MenuNode::Kind::kStandard;
  separator.action = StandardAction::kSeparator;
  menu.children = {plain("open", "&Mở"), separator, plain("off", "Tắt", false)};
  spec.menu = menu;
  return spec;
}

struct GtkStatusIconsTest : ::testing::Test {
  GtkStatusIconsTest() {
    // Starting the test bus overwrites this variable and stopping it unsets it, so the earlier
    // value is saved first and put back by the destructor.
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address_ = address;
    g_test_dbus_up(bus);
    GError* error = nullptr;
    // A private connection rather than the shared session one, so the host is a separate peer with
    // its own unique name. The message-bus flag is what makes it register with the daemon and get
    // that name.
    host = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_EQ(error, nullptr);
    if (error != nullptr) g_error_free(error);
    // The null filters match any sender, interface, member and path. The callback holds a raw
    // pointer to the fixture, which is why the destructor unsubscribes before anything else.
    signals_ = g_dbus_connection_signal_subscribe(
        host, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char* interface, const char* member,
           GVariant* parameters, gpointer self) {
          // The bus's own signals (names coming and going) are not the item's.
          if (std::string_view(interface) == "org.freedesktop.DBus") return;
          std::string text = member;
          // Arguments are appended in GVariant text form, so a status change is stored as
          // NewStatus('Passive',) with the comma of a one-element tuple, while a signal without
          // arguments is stored as its bare name.
          if (g_variant_n_children(parameters) > 0) {
            g_autofree char* printed = g_variant_print(parameters, FALSE);
            text += printed;
          }
          static_cast<GtkStatusIconsTest*>(self)->heard.push_back(text);
        },
        this, nullptr);
    icons.attach(g_test_dbus_get_bus_address(bus));
  }
  // The host connection is closed while the daemon still runs. Being a member, icons is destroyed
  // only after this body, when the bus is already down.
  ~GtkStatusIconsTest() override {
    g_dbus_connection_signal_unsubscribe(host, signals_);
    g_dbus_connection_close_sync(host, nullptr, nullptr);
    g_object_unref(host);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    if (saved_address_) g_setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_->c_str(), TRUE);
  }

  // Items carry this process's id and a number that starts at 1 for each fixture: in process 4321
  // the first icon added is org.kde.StatusNotifierItem-4321-1. The number follows the order of
  // adding, not the icon's id.
  static std::string item_name(int number) {
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(number);
  }

  // The reply, or the D-Bus error's name with its message.
  GVariant* call(const std::string& name, const char* path, const char* interface,
                 const char* method, GVariant* args, std::string* error_name = nullptr) {
    GVariant* reply = nullptr;
    bool done = false;
    GError* error = nullptr;
    // The C callback takes a single pointer, so this bundles the addresses of the three locals it
    // fills in. They have to stay alive until the callback has run.
    struct Wait {
      GVariant** reply;
      bool* done;
      GError** error;
    } wait{&reply, &done, &error};
    // Sent asynchronously and then waited for with spin_until, because the item answers from this
    // same thread. The 5 second timeout is shorter than the 20 seconds of spin_until, so a silent
    // peer ends in an error reply while the locals still exist. A floating args is consumed here,
    // and the returned reply belongs to the caller.
    g_dbus_connection_call(
        host, name.c_str(), path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          *w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, w->error);
          *w->done = true;
        },
        &wait);
    EXPECT_TRUE(spin_until([&] { return done; }));
    if (error != nullptr) {
      if (error_name != nullptr) {
        // A failure raised locally, such as a timeout, has no D-Bus error name, so its message
        // text is used instead.
        g_autofree char* remote = g_dbus_error_get_remote_error(error);
        *error_name = remote != nullptr ? remote : error->message;
      }
      g_error_free(error);
    }
    return reply;
  }

  // Asks the bus daemon itself, not the item, so it also works before the item appears and after
  // it has gone. A failed call counts as not owned.
  bool owned(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()));
    gboolean has = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &has);
      g_variant_unref(reply);
    }
    return has != FALSE;
  }

  // Returns the value in GVariant text form, so strings come back with their quotes: a title reads
  // 'Kelvora' and a boolean reads false. The marker for a failed call has no such quotes and can't
  // be mistaken for a string value.
  std::string property(const std::string& name, const char* property_name) {
    GVariant* reply = call(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property_name));
    if (reply == nullptr) return "<error>";
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    g_autofree char* printed = g_variant_print(value, FALSE);
    return printed;
  }

  // The dbusmenu ids of the menu's top level.
  std::vector<std::int32_t> top_ids(const std::string& name) {
    // An empty, null-terminated list places no restriction on which properties are returned. In
    // the call, 0 is the root of the menu and 1 limits the depth to its direct children.
    const char* all_properties[] = {nullptr};
    GVariant* reply = call(name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, 1, all_properties));
    std::vector<std::int32_t> ids;
    if (reply == nullptr) return ids;
    // The reply is a revision followed by the root node, and a node is its id, its properties and
    // its children. Hence child 1 of the reply, then child 2 of the node; each entry in that list
    // is boxed in a variant and must be unwrapped before its id can be read.
    g_autoptr(GVariant) layout = g_variant_get_child_value(reply, 1);
    g_autoptr(GVariant) children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      g_autoptr(GVariant) boxed = g_variant_get_child_value(children, i);
      g_autoptr(GVariant) child = g_variant_get_variant(boxed);
      gint32 id = 0;
      g_variant_get_child(child, 0, "i", &id);
      ids.push_back(id);
    }
    g_variant_unref(reply);
    return ids;
  }

  // Sends a click on a menu item; the error's name when it is refused.
  std::string click(const std::string& name, std::int32_t id) {
    // An empty result means only that the call was accepted. Whether a handler ran has to be
    // checked separately, since separators and disabled entries accept the click too.
    std::string error;
    GVariant* reply =
        call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), &error);
    if (reply != nullptr) g_variant_unref(reply);
    return error;
  }

  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  GDBusConnection* host = nullptr;
  // The name given here is the title an icon shows when its spec has none.
  GtkStatusIcons icons{"Kelvora"};
  std::vector<std::string> heard;

 private:
  std::optional<std::string> saved_address_;
  guint signals_ = 0;
};

TEST_F(GtkStatusIconsTest, ChangesAreSignalledAndRemovingTakesTheItemOffTheBus) {
  ASSERT_TRUE(icons.add(icon_spec("a"), {}).has_value());
  const std::string name = item_name(1);
  ASSERT_TRUE(spin_until([&] { return owned(name); }));
  EXPECT_EQ(property(name, "Title"), "'Kelvora'");
  EXPECT_EQ(property(name, "ItemIsMenu"), "false");
  EXPECT_EQ(property(name, "Menu"), "'/MenuBar'");

  // A second add with the same id must fail and leave the first icon in place; an update of an id
  // that was never added fails too.
  auto refused = icons.add(icon_spec("a"), {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "a status-bar icon with the id `a` already exists");
  EXPECT_FALSE(icons.update(icon_spec("b")).has_value());

  StatusIconSpec changed = icon_spec("a");
  changed.title = "Học";
  changed.visible = false;
  changed.menu_on_left_click = true;
  // Signals from adding the icon are dropped so that the whole list can be compared exactly, order
  // included.
  heard.clear();
  ASSERT_TRUE(icons.update(changed).has_value());
  ASSERT_TRUE(spin_until([&] { return heard.size() >= 3; }));
  // Hiding the icon shows up as the Passive status. The left-click change brings no signal in this
  // list and is checked by reading ItemIsMenu. The menu is announced with a new revision even
  // though its entries are the same as before.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"NewTitle", "NewStatus('Passive',)", "LayoutUpdated(2, 0)"}));
  EXPECT_EQ(property(name, "Title"), "'Học'");
  EXPECT_EQ(property(name, "Status"), "'Passive'");
  EXPECT_EQ(property(name, "ItemIsMenu"), "true");

  // Title and visibility stay as the previous update left them, so their signals must not be
  // repeated; only the picture, the tooltip and the next menu revision are announced.
  changed.image = std::make_shared<OwnedImage>(OwnedImage{{0, 0, 255, 255}, 1, 1});
  changed.tooltip = "Bài 3";
  heard.clear();
  ASSERT_TRUE(icons.update(changed).has_value());
  ASSERT_TRUE(spin_until([&] { return heard.size() >= 3; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"NewIcon", "NewToolTip", "LayoutUpdated(3, 0)"}));
  // The pixel goes in as red, green, blue, alpha (0, 0, 255, 255) and comes out with alpha first:
  // ff, 00, 00, ff. The leading ones are width and height.
  EXPECT_EQ(property(name, "IconPixmap"), "[(1, 1, [0xff, 0x00, 0x00, 0xff])]");

  EXPECT_EQ(icons.ids(), std::vector<std::string>{"a"});
  // Removing an id that is already gone must do nothing. The id list is expected to be empty at
  // once, whereas the bus name is polled for because its release has to travel through the daemon.
  icons.remove("a");
  icons.remove("a");
  EXPECT_TRUE(icons.ids().empty());
  EXPECT_TRUE(spin_until([&] { return !owned(name); }));
}

// A page's icon always names the application: its title follows the name, its
// tooltip is the body under the name. The shell's own icons show theirs as they are.
TEST_F(GtkStatusIconsTest, APagesIconNamesTheApplication) {
  StatusIconSpec page = icon_spec("wifi");
  page.page_made = true;
  page.title = "Wi-Fi";
  page.tooltip = "Đã kết nối";
  StatusIconSpec own = icon_spec("own");
  own.title = "Học";
  own.tooltip = "Bài 3";
  ASSERT_TRUE(icons.add(page, {}).has_value());
  ASSERT_TRUE(icons.add(own, {}).has_value());
  const std::string page_name = item_name(1);
  const std::string own_name = item_name(2);
  ASSERT_TRUE(spin_until([&] { return owned(page_name) && owned(own_name); }));
  // The last two tooltip fields are heading and body. The page's text lands in the body under the
  // application's name, while the shell's own icon has its text in the heading and an empty body.
  EXPECT_EQ(property(page_name, "Title"), "'Kelvora – Wi-Fi'");
  EXPECT_EQ(property(page_name, "ToolTip"), "('', [], 'Kelvora', 'Đã kết nối')");
  EXPECT_EQ(property(own_name, "Title"), "'Học'");
  EXPECT_EQ(property(own_name, "ToolTip"), "('', [], 'Bài 3', '')");

  // With nothing from the page left, the title falls back to the bare name, without a dangling
  // dash, and the tooltip keeps its heading.
  page.title.clear();
  page.tooltip.clear();
  ASSERT_TRUE(icons.update(page).has_value());
  EXPECT_EQ(property(page_name, "Title"), "'Kelvora'");
  EXPECT_EQ(property(page_name, "ToolTip"), "('', [], 'Kelvora', '')");
}

TEST_F(GtkStatusIconsTest, ClicksAndMenuEventsReachTheHandlers) {
  std::vector<std::string> chosen;
  std::vector<std::string> events;
  StatusIconHandlers handlers;
  handlers.on_menu = [&](std::string_view id) { chosen.emplace_back(id); };
  handlers.on_event = [&](const StatusIconEvent& event) {
    // Packs an event into one string, taking x from the icon's rectangle and y from the pointer,
    // so both positions are checked. A left click at 30, 4 on icon b gives 0down@30,4:b and then
    // 0up@30,4:b.
    events.push_back(std::to_string(static_cast<int>(event.button)) +
                     (event.state == PointerButtonState::kDown ? "down" : "up") + "@" +
                     std::to_string(event.icon_rect.position.x) + "," +
                     std::to_string(static_cast<int>(event.pointer.y)) + ":" + event.icon_id);
  };
  ASSERT_TRUE(icons.add(icon_spec("b"), std::move(handlers)).has_value());
  const std::string name = item_name(1);
  ASSERT_TRUE(spin_until([&] { return owned(name); }));

  // The host sends one call per click, yet the handler must see a press followed by a release.
  // Activate arrives as button 0 and SecondaryActivate as button 2.
  for (const char* method : {"Activate", "SecondaryActivate"}) {
    GVariant* reply = call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                           g_variant_new("(ii)", 30, 4));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  EXPECT_EQ(events,
            (std::vector<std::string>{"0down@30,4:b", "0up@30,4:b", "2down@30,4:b", "2up@30,4:b"}));

  // The ids come in menu order: open, separator, off. Only the first may reach on_menu.
  const std::vector<std::int32_t> ids = top_ids(name);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(click(name, ids[0]), "");
  EXPECT_EQ(click(name, ids[1]), "");  // the separator: nothing to do
  EXPECT_EQ(click(name, ids[2]), "");  // disabled
  EXPECT_EQ(chosen, std::vector<std::string>{"open"});

  // After a rebuild the old numbers are unknown rather than another item's.
  ASSERT_TRUE(icons.update(icon_spec("b")).has_value());
  EXPECT_EQ(click(name, ids[0]), "com.canonical.dbusmenu.Error.UnknownId");
  EXPECT_EQ(chosen.size(), 1u);
  // Ids have to be fetched again after every update, as a panel would do on hearing LayoutUpdated.
  const std::vector<std::int32_t> fresh = top_ids(name);
  ASSERT_EQ(fresh.size(), 3u);
  EXPECT_EQ(click(name, fresh[0]), "");
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "open"}));
}

// A Wayland panel hands over the token of the click before the click itself; the
// click's handler finds it there to raise the window with.
TEST_F(GtkStatusIconsTest, ThePanelsActivationTokenIsThereForTheClick) {
  (void)take_activation_token();
  std::vector<std::string> tokens;
  StatusIconHandlers handlers;
  // Taking the token on release alone gives one entry per click, though the handler runs for the
  // press as well.
  handlers.on_event = [&](const StatusIconEvent& event) {
    if (event.state == PointerButtonState::kUp) tokens.push_back(take_activation_token());
  };
  ASSERT_TRUE(icons.add(icon_spec("t"), std::move(handlers)).has_value());
  const std::string name = item_name(1);
  ASSERT_TRUE(spin_until([&] { return owned(name); }));

  // The first round hands over a token before clicking; the second, marked by the null, only
  // clicks. It must find an empty string, which shows that a token serves one click and is not
  // left for the next. The cast gives both list elements the same type.
  for (GVariant* args : {g_variant_new("(s)", "panel-token"), static_cast<GVariant*>(nullptr)}) {
    if (args != nullptr) {
      GVariant* provided = call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "ProvideXdgActivationToken", args);
      ASSERT_NE(provided, nullptr);
      g_variant_unref(provided);
    }
    GVariant* reply = call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 5, 5));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  EXPECT_EQ(tokens, (std::vector<std::string>{"panel-token", ""}));
}

// A handler that takes its icon away while the host's call is still being answered:
// the host gets its answer all the same, and the name then leaves the bus.
TEST_F(GtkStatusIconsTest, AnIconRemovedByItsOwnClickStillAnswersTheClick) {
  int number = 0;
  // Activate removes the icon through on_event and Event does so through on_menu, which covers
  // both objects the item exports.
  for (const char* method : {"Activate", "Event"}) {
    SCOPED_TRACE(method);
    const std::string id = std::string("gone-") + method;
    StatusIconHandlers handlers;
    handlers.on_event = [&, id](const StatusIconEvent&) { icons.remove(id); };
    handlers.on_menu = [&, id](std::string_view) { icons.remove(id); };
    ASSERT_TRUE(icons.add(icon_spec(id), std::move(handlers)).has_value());
    // The counter goes on although the previous icon is gone: the second round's icon is item 2,
    // because numbers are not reused.
    const std::string name = item_name(++number);
    ASSERT_TRUE(spin_until([&] { return owned(name); }));

    std::string error;
    GVariant* reply = nullptr;
    if (std::string_view(method) == "Activate") {
      reply = call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                   g_variant_new("(ii)", 30, 4), &error);
    } else {
      const std::vector<std::int32_t> ids = top_ids(name);
      ASSERT_EQ(ids.size(), 3u);
      reply =
          call(name, "/MenuBar", "com.canonical.dbusmenu", "Event",
               g_variant_new("(isvu)", ids[0], "clicked", g_variant_new_string(""), 0u), &error);
    }
    // The icon has already been removed by its handler at this point, but the host must still hold
    // a proper reply and not an error.
    EXPECT_NE(reply, nullptr) << error;
    if (reply != nullptr) g_variant_unref(reply);
    EXPECT_TRUE(icons.ids().empty());
    EXPECT_TRUE(spin_until([&] { return !owned(name); }));
  }
}

// A local program that floods the menu with calls while the shell is busy: the
// calls it may have waiting are answered in their turn, the rest are refused at once,
// and so is a call too large to keep; a panel's call meanwhile waits its turn.
// Afterwards the menu answers as before.
TEST_F(GtkStatusIconsTest, MenuCallsWaitingTheirTurnAreBounded) {
  // Tallies for calls that nobody waits on one by one. The callbacks keep a pointer to them, so
  // the test has to see every reply counted before it returns.
  struct Replies {
    int answered = 0;
    int refused = 0;
    std::string last_error;
  } replies;
  Replies panel_replies;
  // Sends the call and returns at once, which lets many pile up; call() would wait for each. The
  // depth of -1 asks for the whole menu, and the names only serve to make a request larger.
  const auto get_layout = [&](const std::string& name, const std::vector<std::string>& names,
                              GDBusConnection* from = nullptr, Replies* into = nullptr) {
    std::vector<const char*> list;
    for (const std::string& each : names) list.push_back(each.c_str());
    list.push_back(nullptr);
    g_dbus_connection_call(
        from != nullptr ? from : host, name.c_str(), "/MenuBar", "com.canonical.dbusmenu",
        "GetLayout", g_variant_new("(ii^as)", 0, -1, list.data()), nullptr, G_DBUS_CALL_FLAGS_NONE,
        20000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Replies*>(data);
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply != nullptr) {
            ++r->answered;
            g_variant_unref(reply);
          } else {
            ++r->refused;
            g_autofree char* remote = g_dbus_error_get_remote_error(error);
            r->last_error = remote != nullptr ? remote : error->message;
            g_error_free(error);
          }
        },
        into != nullptr ? into : &replies);
  };
  // A second connection has its own unique name on the bus, so its calls are counted apart from
  // the flooding host's.
  GDBusConnection* panel = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(bus),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(panel, nullptr);
  constexpr int kExtra = 40;
  const int waiting = static_cast<int>(GtkStatusIcons::kMaxWaitingCallsPerCaller);
  const std::string name = item_name(1);
  bool flooded = false;
  // Starts at -1 so that the later check against 0 also fails if the handler never ran.
  int answered_while_busy = -1;
  StatusIconHandlers handlers;
  // The shell is busy in the handler of a click: the menu calls wait meanwhile.
  handlers.on_event = [&](const StatusIconEvent& event) {
    // The click brings a release too, and the flood must happen once only.
    if (flooded || event.state != PointerButtonState::kDown) return;
    flooded = true;
    // With a limit of W waiting calls, W + 40 are sent and exactly 40 must be refused. Those
    // refusals arrive while this handler is still on the stack, as spin_until runs the context
    // from inside it.
    for (int i = 0; i < waiting + kExtra; ++i) get_layout(name, {});
    EXPECT_TRUE(spin_until([&] { return replies.refused == kExtra; })) << replies.refused;
    get_layout(name, {}, panel, &panel_replies);
    // The flood's next call is refused; the panel's, sent before it, is not.
    get_layout(name, {});
    EXPECT_TRUE(spin_until([&] { return replies.refused == kExtra + 1; }));
    // Any reply to a queued call counts here, including either outcome for the panel, so 0 means
    // that they all really waited.
    answered_while_busy = replies.answered + panel_replies.answered + panel_replies.refused;
  };
  ASSERT_TRUE(icons.add(icon_spec("f"), std::move(handlers)).has_value());
  ASSERT_TRUE(spin_until([&] { return owned(name); }));

  GVariant* reply = call(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 1, 1));
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  // The W queued calls are answered once the handler has returned; together with 40 + 1 refusals
  // that makes W + 41 replies.
  ASSERT_TRUE(
      spin_until([&] { return replies.answered + replies.refused == waiting + kExtra + 1; }));
  EXPECT_EQ(answered_while_busy, 0);
  EXPECT_EQ(replies.answered, waiting);
  EXPECT_EQ(replies.refused, kExtra + 1);
  EXPECT_EQ(replies.last_error, "org.freedesktop.DBus.Error.LimitsExceeded");
  ASSERT_TRUE(spin_until([&] { return panel_replies.answered + panel_replies.refused == 1; }));
  EXPECT_EQ(panel_replies.answered, 1) << panel_replies.last_error;
  g_dbus_connection_close_sync(panel, nullptr, nullptr);
  g_object_unref(panel);

  // Property names filling more than the waiting list may hold.
  replies = {};
  // Dividing by 64 and adding one always takes the names past the limit: were it 6400 bytes, 101
  // names would fill 6464. The queue is empty by now, so the size alone causes the refusal.
  get_layout(name, std::vector<std::string>(GtkStatusIcons::kMaxWaitingBytesPerCaller / 64 + 1,
                                            std::string(64, 'x')));
  ASSERT_TRUE(spin_until([&] { return replies.refused == 1; }));
  EXPECT_EQ(replies.last_error, "org.freedesktop.DBus.Error.LimitsExceeded");
  EXPECT_EQ(top_ids(name).size(), 3u);
}

}  // namespace
}  // namespace kelvora::platform::gtk
