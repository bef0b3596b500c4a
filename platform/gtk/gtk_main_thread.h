#pragma once

#include <thread>

#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

// Hand-off to the GLib default main context, owned by the thread that built it.
class GtkMainThread final : public MainThread {
 public:
  GtkMainThread() : main_id_(std::this_thread::get_id()) {}

  bool is_current() const noexcept override { return std::this_thread::get_id() == main_id_; }
  void invoke(std::function<void()> task) override;

 private:
  std::thread::id main_id_;
};

}  // namespace kelvora::platform::gtk
