#include "bridge/app_family.h"

namespace kelvora::bridge {

AppFamily::AppFamily(AppInfo info) : TableFamily("app"), info_(std::move(info)) {}

// The family's window-system commands (app_show, app_hide, set_app_theme, ...) are
// refused by the access table for every page of this application and are not
// served; neither are the listener commands, which this platform does not have.
std::span<const Command<AppFamily>> AppFamily::commands() noexcept {
  using F = AppFamily;
  static constexpr Command<F> kTable[] = {
      {"version", &F::fact<&AppInfo::version>, Execution::kInline},
      {"name", &F::fact<&AppInfo::name>, Execution::kInline},
      {"bridge_version", &F::bridge_version, Execution::kInline},
      {"identifier", &F::fact<&AppInfo::identifier>, Execution::kInline},
      {"bundle_type", &F::fact<&AppInfo::bundle_type>, Execution::kInline},
      listed<F>("register_listener", true),
      listed<F>("remove_listener", true),
      listed<F>("app_hide", false),
      listed<F>("app_show", false),
      listed<F>("default_window_icon", false),
      listed<F>("fetch_data_store_identifiers", false),
      listed<F>("remove_data_store", false),
      listed<F>("set_app_theme", false),
      listed<F>("set_dock_visibility", false),
  };
  return kTable;
}

template <std::string AppInfo::*kFact>
base::Result<void> AppFamily::fact(Invocation& invocation) const {
  invocation.responder.resolve(base::json::Value(info_.*kFact));
  return {};
}

base::Result<void> AppFamily::bridge_version(Invocation& invocation) const {
  invocation.responder.resolve(base::json::Value(std::string(kBridgeVersion)));
  return {};
}

}  // namespace kelvora::bridge
