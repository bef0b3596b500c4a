/*
 * Checks where a navigation ends up: in the window, in the browser, with the desktop, or nowhere.
 * route_navigation gets the navigation, the app's address and the shell's own schemes, and the
 * table fixes one route for each situation. A second test covers may_leave_for_the_desktop, which
 * judges an address by itself.
 */
#include "platform/link_policy.h"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

constexpr const char* kApp = "https://kelvora.app/chat";
constexpr const char* kSignIn = "https://accounts.example.com/login";

// The navigation is filled in by position: target address, current page, then three flags, which
// the cases use for a user's action, a link and a redirect. what is printed when a case fails.
struct Case {
  const char* what;
  Navigation navigation;
  LinkRoute expected;
};

TEST(LinkPolicy, OnlyTheUserSendsAnythingOutOfTheWindow) {
  auto app = base::Url::parse(kApp);
  // The app address is dereferenced for every case below, so the test stops here if it does not
  // parse.
  ASSERT_TRUE(app.has_value());
  const std::vector<std::string> own{"ipc", "bridge"};
  // A web address goes to the browser only when the user clicked a link, it is no redirect, and
  // the target matches neither the app nor the current page; the port counts in that match. Other
  // schemes ask for less: the user's action is enough, even through a redirect, and without it the
  // navigation is dropped. The shell's own schemes, about, data, blob, file and unparsable
  // addresses stay in the window.
  const Case cases[] = {
      {"a clicked link within the app",
       {"https://kelvora.app/lesson/2", kApp, true, true, false},
       LinkRoute::kStay},
      {"a clicked link to another site",
       {"https://example.org/", kApp, true, true, false},
       LinkRoute::kBrowser},
      {"another port is another site",
       {"https://kelvora.app:8443/", kApp, true, true, false},
       LinkRoute::kBrowser},
      {"a clicked link back to the app from a sign-in site",
       {"https://kelvora.app/chat?signed-in", kSignIn, true, true, false},
       LinkRoute::kStay},
      {"a clicked link within the sign-in site",
       {"https://accounts.example.com/forgot", kSignIn, true, true, false},
       LinkRoute::kStay},
      {"a clicked link from the sign-in site to a third",
       {"https://help.example.net/", kSignIn, true, true, false},
       LinkRoute::kBrowser},
      {"a script's navigation to another site",
       {kSignIn, kApp, false, false, false},
       LinkRoute::kStay},
      {"a script's navigation in a click handler",
       {kSignIn, kApp, true, false, false},
       LinkRoute::kStay},
      {"a script's click on a link", {kSignIn, kApp, false, true, false}, LinkRoute::kStay},
      {"a redirect after a clicked link", {kSignIn, kApp, true, true, true}, LinkRoute::kStay},
      {"the first page", {kApp, "", false, false, false}, LinkRoute::kStay},
      {"a clicked mailto link",
       {"mailto:lehrer@kelvora.app", kApp, true, true, false},
       LinkRoute::kDesktop},
      {"a clicked tel link", {"tel:+4930123456", kApp, true, true, false}, LinkRoute::kDesktop},
      {"a scheme in capitals", {"MAILTO:a@b.c", kApp, true, false, false}, LinkRoute::kDesktop},
      {"a script's mailto navigation",
       {"mailto:a@b.c", kApp, false, false, false},
       LinkRoute::kDrop},
      {"a redirect to an app's scheme after the user's sign-in",
       {"kelvora://auth?code=1", kSignIn, true, false, true},
       LinkRoute::kDesktop},
      {"the shell's own scheme", {"ipc://localhost/x", kApp, true, true, false}, LinkRoute::kStay},
      {"a frame's empty document", {"about:blank", kApp, false, false, false}, LinkRoute::kStay},
      {"a clicked data address",
       {"data:text/plain,hallo", kApp, true, true, false},
       LinkRoute::kStay},
      {"a blob document",
       {"blob:https://kelvora.app/1-2", kApp, true, true, false},
       LinkRoute::kStay},
      {"a local file is the web view's to refuse",
       {"file:///etc/passwd", kApp, true, true, false},
       LinkRoute::kStay},
      {"an address that does not parse",
       {"http://[::1", kApp, true, true, false},
       LinkRoute::kStay},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_navigation(c.navigation, *app, own), c.expected) << c.what;
  }
}

TEST(LinkPolicy, LocalFilesNeverLeaveForTheDesktop) {
  EXPECT_TRUE(may_leave_for_the_desktop("mailto:a@b.c"));
  EXPECT_TRUE(may_leave_for_the_desktop("https://example.org/"));
  EXPECT_FALSE(may_leave_for_the_desktop("file:///usr/bin/xterm"));
  // The scheme is matched without regard to case, so capitals do not get a local file through;
  // text that is no address is refused as well.
  EXPECT_FALSE(may_leave_for_the_desktop("FILE:///tmp/x.desktop"));
  EXPECT_FALSE(may_leave_for_the_desktop("not an address"));
}

}  // namespace
}  // namespace kelvora::platform
