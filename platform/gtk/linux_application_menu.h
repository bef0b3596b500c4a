#pragma once

#include <string>

#include "platform/menus.h"

namespace kelvora::platform::gtk {

// The application menu Kelvora starts with on Linux: the product's menu, File, Edit,
// View, Window and Help. Standard items carry no keys here; the menus give them the
// Linux ones (Ctrl+C, Ctrl+W, F11, ...).
MenuNode linux_application_menu(const std::string& product_name, const std::string& version);

}  // namespace kelvora::platform::gtk
