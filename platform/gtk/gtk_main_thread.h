#pragma once

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "platform/main_thread.h"

namespace kelvora::platform::gtk {

// Hand-off to the GLib default main context, owned by the thread that built it.
// Tasks from other threads wait in one queue that an idle source drains in order.
class GtkMainThread final : public MainThread {
 public:
  GtkMainThread() : main_id_(std::this_thread::get_id()) { record_main_thread(); }
  ~GtkMainThread() override;
  GtkMainThread(const GtkMainThread&) = delete;
  GtkMainThread& operator=(const GtkMainThread&) = delete;

  bool is_current() const noexcept override { return std::this_thread::get_id() == main_id_; }
  void invoke(Task task) override;

  // Called when the event loop has ended: queued tasks are destroyed unrun, so that
  // threads waiting for them go on, and later tasks from other threads are refused.
  void close();

 private:
  static gboolean drain(gpointer self);

  std::thread::id main_id_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace kelvora::platform::gtk
