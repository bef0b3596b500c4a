#pragma once

#include <string>
#include <vector>

#include "platform/window_geometry.h"
#include "platform/window_spec.h"

namespace kelvora::platform {

// Files dragged over a web view. Positions are physical pixels within the web view.
struct FileDrag {
  enum class Phase : std::uint8_t { Enter, Over, Drop, Leave };
  Phase phase = Phase::Enter;
  std::vector<std::string> paths;  // on enter and drop
  Position position;               // on enter, over and drop
};

// Told, on the main thread, what happens to the windows and web views. Sizes and
// positions are what the window's reads answer at that moment.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  virtual void on_window_created(const std::string& /*window*/) {}
  virtual void on_web_view_created(const std::string& /*web_view*/) {}
  // The inner size changed; only real changes are told.
  virtual void on_resized(const std::string& /*window*/, Size /*inner*/) {}
  // The outer position changed; only real changes are told.
  virtual void on_moved(const std::string& /*window*/, Position /*outer*/) {}
  // The user asked to close the window. True keeps it open; every observer is asked.
  virtual bool on_close_requested(const std::string& /*window*/) { return false; }
  virtual void on_destroyed(const std::string& /*window*/) {}
  virtual void on_focus_changed(const std::string& /*window*/, bool /*focused*/) {}
  virtual void on_scale_changed(const std::string& /*window*/, double /*scale*/, Size /*inner*/) {}
  // The desktop's light or dark appearance changed; told once per window.
  virtual void on_theme_changed(const std::string& /*window*/, Theme /*theme*/) {}
  virtual void on_file_drag(const std::string& /*web_view*/, const FileDrag& /*drag*/) {}
  // The web view shows a new document (a load, a reload, the shell's own pages, a
  // restarted content process), or is gone: what the old document set up goes.
  virtual void on_document_ended(const std::string& /*web_view*/) {}
};

}  // namespace kelvora::platform
