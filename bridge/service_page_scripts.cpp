/*
 * Turns the embedded script texts into the final page scripts, filling in their placeholders or
 * copying them unchanged. Each function builds a fresh string and keeps no state between calls.
 */
#include "bridge/service_page_scripts.h"

#include "base/script_template.h"
#include "bridge/embedded_scripts.h"
#include "bridge/listener_names.h"

namespace kelvora::bridge {

std::string path_page_script() {
  return base::ScriptTemplate().value("sep", "/").value("delimiter", ":").render(scripts::kPath);
}

std::string event_page_script() {
  // Rendered first because its output becomes part of the event script below, which embeds this
  // text as its unregister function.
  const std::string unregister_listener = base::ScriptTemplate()
                                              .value("listeners_object_name", kListenersObjectName)
                                              .render(scripts::kUnregisterListener);
  return base::ScriptTemplate()
      .raw("unregister_listener_function", unregister_listener)
      .render(scripts::kEventService);
}

std::string drag_page_script(std::string_view os_name) {
  return base::ScriptTemplate().value("os_name", os_name).render(scripts::kDrag);
}

std::string print_page_script() { return std::string(scripts::kPrint); }

// The placeholder is a flag that is false on this platform, written as the bare word.
std::string notification_page_script() {
  constexpr std::string_view kPlaceholder = "__TEMPLATE_windows__";
  std::string script(scripts::kNotification);
  // The search resumes where the replacement was written; the word false cannot contain the
  // placeholder, so the loop moves on and ends after the last occurrence.
  for (auto at = script.find(kPlaceholder); at != std::string::npos;
       at = script.find(kPlaceholder, at)) {
    script.replace(at, kPlaceholder.size(), "false");
  }
  return script;
}

std::string window_message_script() { return std::string(scripts::kWindowMessage); }

}  // namespace kelvora::bridge
