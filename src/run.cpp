/*
 * Assembles one run of the program from its options and then hands control to the GTK event loop.
 * The configuration comes first, since the services, the page bridge, the tray and the page
 * scripts are all built from it. Each part adds its handlers or observers to one shared setup,
 * which is moved into the platform layer at the end.
 */
#include "src/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridge/builtin_services.h"
#include "bridge/mouse_buttons.h"
#include "bridge/service_page_scripts.h"
#include "bridge/service_registry.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/gtk_process_environment.h"
#include "platform/os_name.h"
#include "src/bundle_record.h"
#include "src/creation_thread.h"
#include "src/desktop_services.h"
#include "src/invoke_key.h"
#include "src/page_bridge.h"
#include "src/shell_config.h"
#include "src/shell_page_scripts.h"
#include "src/tray.h"

namespace kelvora::shell {

int run(const RunOptions& options) {
  auto invoke_key = options.invoke_key.empty() ? make_invoke_key()
                                               : base::Result<std::string>(options.invoke_key);
  if (!invoke_key) {
    (void)std::fprintf(stderr, "failed to read the secure random source: %s\n",
                       invoke_key.error().message.c_str());
    std::abort();
  }

  // The registry, like the bridge and the tray below, is a local that the setup refers to by
  // pointer or reference; it stays valid because run_application() is called before this function
  // returns.
  bridge::ServiceRegistry services;
  platform::ApplicationSetup setup;
  ShellConfig config = create_on_creation_thread(&create_shell_config);
  // Runs before anything reads the configuration, so every later step sees the adjusted values.
  if (options.adjust_config) options.adjust_config(config);

  register_application_services(services,
                                bridge::AppInfo{config.version, config.product_name,
                                                config.identifier, recorded_bundle_type()},
                                platform::os_name(platform::kCurrentOs));
  // Has to come before initialise_services(), which walks the registry once; a service added later
  // would get no context or settings.
  if (options.add_services) options.add_services(services);
  auto page_bridge = make_page_bridge(*invoke_key, services, config, options.catalogue,
                                      options.capability(), platform::gtk::process_environment());
  // Both belong to building the application, before any readiness work.
  if (!page_bridge) platform::gtk::fail_build(page_bridge.error().message);
  if (auto initialised = (*page_bridge)->initialise_services(config); !initialised) {
    platform::gtk::fail_build(initialised.error().message);
  }
  (*page_bridge)->install(setup);
  TrayStartup tray(config.default_window_icon);
  setup.observers.push_back(&tray);
  setup.window_message_script = bridge::window_message_script();
  setup.mouse_button_script = bridge::mouse_button_script;
  // Uses the same key the bridge was built with, so the page's commands carry the key the router
  // was given.
  setup.page_scripts = shell_page_scripts(*invoke_key, services, config);
  platform::ApplicationSettings settings = config.application_settings();
  settings.open_urls = options.arguments;
  return platform::gtk::run_application(std::move(settings), std::move(setup));
}

}  // namespace kelvora::shell
