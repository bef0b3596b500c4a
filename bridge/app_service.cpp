#include "bridge/app_service.h"

namespace kelvora::bridge {

AppService::AppService(AppInfo info) : TableService("app"), info_(std::move(info)) {}

// The service's window-system commands (app_show, app_hide, set_app_theme, ...) are
// refused by the access table for every page of this application and are not
// served; neither are the listener commands, which this platform does not have.
std::span<const Command<AppService>> AppService::commands() noexcept {
  using F = AppService;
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
base::Result<void> AppService::fact(Invocation& invocation) const {
  invocation.responder.resolve(base::json::Value(info_.*kFact));
  return {};
}

base::Result<void> AppService::bridge_version(Invocation& invocation) const {
  invocation.responder.resolve(base::json::Value(std::string(kBridgeVersion)));
  return {};
}

}  // namespace kelvora::bridge
