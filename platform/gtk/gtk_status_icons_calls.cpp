#include <string>
#include <utility>

#include "platform/gtk/gtk_status_icons_item.h"

namespace kelvora::platform::gtk::status_icon {

namespace {

// How long one turn of the main loop spends on a host's calls, so that a flood of
// them leaves the windows and pages their turns.
constexpr gint64 kHostCallTurnMicroseconds = 4000;

std::string caller_of(const Item::HostCall& call) {
  const char* sender = g_dbus_method_invocation_get_sender(call.invocation);
  return sender != nullptr ? sender : "";
}

bool start_waiting(Item& item, const Item::HostCall& call) {
  const std::size_t size = g_variant_get_size(call.parameters.get());
  Item::Waiting& mine = item.waiting_by_caller[caller_of(call)];
  Item::Waiting& all = item.waiting_in_all;
  if (mine.calls >= GtkStatusIcons::kMaxWaitingCallsPerCaller ||
      mine.bytes + size > GtkStatusIcons::kMaxWaitingBytesPerCaller ||
      all.calls >= GtkStatusIcons::kMaxWaitingCalls ||
      all.bytes + size > GtkStatusIcons::kMaxWaitingBytes) {
    if (mine.calls == 0) item.waiting_by_caller.erase(caller_of(call));
    return false;
  }
  for (Item::Waiting* waiting : {&mine, &all}) {
    ++waiting->calls;
    waiting->bytes += size;
  }
  return true;
}

void stop_waiting(Item& item, const Item::HostCall& call) {
  const std::size_t size = g_variant_get_size(call.parameters.get());
  auto mine = item.waiting_by_caller.find(caller_of(call));
  for (Item::Waiting* waiting : {&mine->second, &item.waiting_in_all}) {
    --waiting->calls;
    waiting->bytes -= size;
  }
  if (mine->second.calls == 0) item.waiting_by_caller.erase(mine);
}

// GDBus gives every call a main-loop turn of its own, all in one go: a flood of them
// would hold the loop until the last is done. The calls wait here instead, in their
// order, and each turn of the loop acts on them for a bounded time.
gboolean act_on_host_calls(gpointer data) {
  ItemPtr item = lock(data);
  if (!item) return G_SOURCE_REMOVE;
  const gint64 until = g_get_monotonic_time() + kHostCallTurnMicroseconds;
  do {
    Item::HostCall call = std::move(item->host_calls.front());
    item->host_calls.pop_front();
    if (call.invocation != nullptr) {
      stop_waiting(*item, call);
      answer_menu_call(item, call.method, call.parameters.get(), call.invocation);
    } else {
      --item->pending_clicks;
      if (!call.parameters) std::swap(call.parameters, item->waiting_menu);
      act_on_click(item, call.method, call.parameters.get());
    }
    // A handler may have taken the icon away, which ends this source.
    if (item->closed) return G_SOURCE_REMOVE;
  } while (!item->host_calls.empty() && g_get_monotonic_time() < until);
  if (!item->host_calls.empty()) return G_SOURCE_CONTINUE;
  item->host_call_source = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

void queue_host_call(const ItemPtr& item, Item::HostCall call) {
  if (call.invocation != nullptr && !start_waiting(*item, call)) {
    g_dbus_method_invocation_return_dbus_error(call.invocation,
                                               "org.freedesktop.DBus.Error.LimitsExceeded",
                                               "too many menu calls are waiting");
    return;
  }
  item->host_calls.push_back(std::move(call));
  if (item->host_call_source != 0) return;
  item->host_call_source =
      g_idle_add_full(G_PRIORITY_DEFAULT, act_on_host_calls, new Weak(item), delete_weak);
}

}  // namespace kelvora::platform::gtk::status_icon
