#pragma once

#include <string>
#include <string_view>

#include "bridge/service_context.h"
#include "platform/window_events.h"

namespace kelvora::bridge {

// The events the shell sends pages about their windows and web views.
inline constexpr std::string_view kResizedEvent = "bridge://resize";
inline constexpr std::string_view kMovedEvent = "bridge://move";
inline constexpr std::string_view kCloseRequestedEvent = "bridge://close-requested";
inline constexpr std::string_view kDestroyedEvent = "bridge://destroyed";
inline constexpr std::string_view kFocusEvent = "bridge://focus";
inline constexpr std::string_view kBlurEvent = "bridge://blur";
inline constexpr std::string_view kScaleChangedEvent = "bridge://scale-change";
inline constexpr std::string_view kThemeChangedEvent = "bridge://theme-changed";
inline constexpr std::string_view kDragEnterEvent = "bridge://drag-enter";
inline constexpr std::string_view kDragOverEvent = "bridge://drag-over";
inline constexpr std::string_view kDragDropEvent = "bridge://drag-drop";
inline constexpr std::string_view kDragLeaveEvent = "bridge://drag-leave";
inline constexpr std::string_view kWindowCreatedEvent = "bridge://window-created";
inline constexpr std::string_view kWebViewCreatedEvent = "bridge://webview-created";

// Turns what the platform tells about windows and web views into page events, keeps
// a window open while a page of it listens for its close request, and drops what a
// document set up (subscriptions, waiting channel values) once it is gone.
class WindowEvents final : public platform::WindowObserver {
 public:
  explicit WindowEvents(ServiceContext& context) : context_(context) {}

  void on_window_created(const std::string& window) override;
  void on_web_view_created(const std::string& web_view) override;
  void on_resized(const std::string& window, platform::Size inner) override;
  void on_moved(const std::string& window, platform::Position outer) override;
  bool on_close_requested(const std::string& window) override;
  void on_destroyed(const std::string& window) override;
  void on_focus_changed(const std::string& window, bool focused) override;
  void on_scale_changed(const std::string& window, double scale, platform::Size inner) override;
  void on_theme_changed(const std::string& window, platform::Theme theme) override;
  void on_file_drag(const std::string& web_view, const platform::FileDrag& drag) override;
  void on_document_ended(const std::string& web_view) override;

 private:
  ServiceContext& context_;
};

}  // namespace kelvora::bridge
