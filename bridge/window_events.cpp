#include "bridge/window_events.h"

#include <utility>

#include "bridge/geometry_json.h"

namespace kelvora::bridge {

namespace {

base::json::Value label_json(const std::string& label) {
  base::json::Value out = base::json::Value::object();
  out.set("label", label);
  return out;
}

base::json::Value paths_json(const std::vector<std::string>& paths) {
  base::json::Value out = base::json::Value::array();
  for (const std::string& path : paths) out.push_back(path);
  return out;
}

}  // namespace

void WindowEvents::on_window_created(const std::string& window) {
  context_.events().emit(std::string(kWindowCreatedEvent), label_json(window));
}

void WindowEvents::on_web_view_created(const std::string& web_view) {
  context_.events().emit(std::string(kWebViewCreatedEvent), label_json(web_view));
}

void WindowEvents::on_resized(const std::string& window, platform::Size inner) {
  context_.events().emit_to_window(window, std::string(kResizedEvent), size_json(inner));
}

void WindowEvents::on_moved(const std::string& window, platform::Position outer) {
  context_.events().emit_to_window(window, std::string(kMovedEvent), position_json(outer));
}

// Only a page that named this window holds it open: an "Any" listener hears every
// window's close request and would otherwise keep windows it never meant to.
bool WindowEvents::on_close_requested(const std::string& window) {
  // Asked before the event goes out, so the answer rests on the listeners present when the request
  // arrived. True keeps the window open.
  const bool keep =
      context_.events().has_aimed_listener(kCloseRequestedEvent, EventFilter::window(window));
  context_.events().emit_to_window(window, std::string(kCloseRequestedEvent), nullptr);
  return keep;
}

void WindowEvents::on_destroyed(const std::string& window) {
  context_.events().emit_to_window(window, std::string(kDestroyedEvent), nullptr);
  // Dropped only after the destroyed event has been emitted.
  context_.resources().forget_window(window);
}

void WindowEvents::on_focus_changed(const std::string& window, bool focused) {
  context_.events().emit_to_window(window, std::string(focused ? kFocusEvent : kBlurEvent),
                                   nullptr);
}

void WindowEvents::on_scale_changed(const std::string& window, double scale, platform::Size inner) {
  // Carries the new inner size beside the factor, so one event gives a page both values.
  base::json::Value payload = base::json::Value::object();
  payload.set("scaleFactor", scale);
  payload.set("size", size_json(inner));
  context_.events().emit_to_window(window, std::string(kScaleChangedEvent), std::move(payload));
}

void WindowEvents::on_theme_changed(const std::string& window, platform::Theme theme) {
  context_.events().emit_to_window(window, std::string(kThemeChangedEvent),
                                   platform::theme_name(theme));
}

void WindowEvents::on_file_drag(const std::string& web_view, const platform::FileDrag& drag) {
  using Phase = platform::FileDrag::Phase;
  base::json::Value payload;
  std::string_view event;
  switch (drag.phase) {
    case Phase::Enter:
    case Phase::Drop:
      event = drag.phase == Phase::Enter ? kDragEnterEvent : kDragDropEvent;
      payload = base::json::Value::object();
      payload.set("paths", paths_json(drag.paths));
      payload.set("position", position_json(drag.position));
      break;
    case Phase::Over:
      event = kDragOverEvent;
      payload = base::json::Value::object();
      payload.set("position", position_json(drag.position));
      break;
    case Phase::Leave:
      event = kDragLeaveEvent;
      break;
  }
  context_.events().emit_to(ListenerTarget::any_label(web_view), std::string(event),
                            std::move(payload));
}

// Subscriptions, channels and their values belong to the document that made them;
// the next document starts without them, so a page that is gone no longer holds its
// window nor hears what was meant for it.
void WindowEvents::on_document_ended(const std::string& web_view) {
  context_.events().listeners().forget_web_view(web_view);
  context_.channels().document_ended(web_view);
  context_.resources().forget_web_view(web_view);
}

}  // namespace kelvora::bridge
