#include "bridge/app_family.h"

namespace kelvora::bridge {

AppFamily::AppFamily(AppInfo info) : Service("app"), info_(std::move(info)) {}

// The family's window-system commands (app_show, app_hide, set_app_theme, ...) are
// refused by the access table for every page of this application and are not
// served; neither are the listener commands, which this platform does not have.
bool AppFamily::handle(Invocation& invocation) {
  const std::string& command = invocation.command();
  const std::string* text = nullptr;
  std::string bridge_version;
  if (command == "version") {
    text = &info_.version;
  } else if (command == "name") {
    text = &info_.name;
  } else if (command == "identifier") {
    text = &info_.identifier;
  } else if (command == "bundle_type") {
    text = &info_.bundle_type;
  } else if (command == "bridge_version") {
    bridge_version = kBridgeVersion;
    text = &bridge_version;
  } else {
    return false;
  }
  invocation.responder.resolve(base::json::Value(*text));
  return true;
}

}  // namespace kelvora::bridge
