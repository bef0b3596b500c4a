#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"

namespace kelvora::platform {

// Where a navigation of a window's web view goes.
enum class LinkRoute : std::uint8_t {
  kStay,     // loads in the window, as a browser tab would
  kBrowser,  // the user's browser; the window keeps its page
  kDesktop,  // the desktop's handler for the address's scheme; the window keeps its page
  kDrop,     // nowhere; the window keeps its page
};

struct Navigation {
  std::string_view target;  // the address asked for
  std::string_view shown;   // the address of the document shown; empty before the first
  bool user_gesture = false;
  bool link_click = false;
  bool redirect = false;
};

// Only the user sends anything out of the window: a link they click to a site other
// than the application's and the one shown goes to their browser, any other scheme
// than the web's and `own_schemes` to the desktop's handler for it. What the page or
// its server do by themselves (scripts, redirects, form posts) stays in the window,
// so that a sign-in through another site keeps working; a page cannot start an
// outside program by itself.
LinkRoute route_navigation(const Navigation& navigation, const base::Url& app_base,
                           const std::vector<std::string>& own_schemes);

// Whether an address may be handed to the desktop at all: local files are not, since
// the desktop would open or run them.
bool may_leave_for_the_desktop(std::string_view address);

}  // namespace kelvora::platform
