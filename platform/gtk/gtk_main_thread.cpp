#include "platform/gtk/gtk_main_thread.h"

#include <utility>

namespace kelvora::platform::gtk {

GtkMainThread::~GtkMainThread() { close(); }

void GtkMainThread::invoke(Task task) {
  if (is_current()) {
    task();
    return;
  }
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `task` is destroyed here, unrun
  }
  queue_.push_back(std::move(task));
  // g_main_context_invoke would run the task on this thread whenever the context is
  // momentarily unowned; an idle source always runs on the loop's thread.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &drain, this, nullptr);
}

gboolean GtkMainThread::drain(gpointer self) {
  auto* main = static_cast<GtkMainThread*>(self);
  std::deque<Task> batch;
  {
    std::lock_guard lock(main->mutex_);
    batch.swap(main->queue_);
    main->source_ = 0;
  }
  for (Task& task : batch) task();
  return G_SOURCE_REMOVE;
}

void GtkMainThread::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    if (source_ != 0) {
      g_source_remove(source_);
      source_ = 0;
    }
  }
  // Destroyed outside the lock: a task's destructor may hand over again.
  dropped.clear();
}

}  // namespace kelvora::platform::gtk
