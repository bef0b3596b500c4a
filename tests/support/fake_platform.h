#pragma once

// Fakes of the platform side for unit tests of the bridge and services: they record
// evaluated scripts, finished scheme requests and main-thread hand-offs instead of
// touching a window system.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/web_view_directory.h"
#include "platform/application.h"
#include "platform/hot_keys.h"
#include "platform/main_thread.h"
#include "platform/web_view.h"
#include "tests/support/fake_menus.h"
#include "tests/support/fake_notifications.h"

namespace kelvora::testing {

// A main thread that the test drives: hand-offs from other threads queue until the
// test runs them with `run_pending()`, or are dropped once it calls `close()`.
class FakeMainThread final : public platform::MainThread {
 public:
  FakeMainThread() : id_(std::this_thread::get_id()) { platform::record_main_thread(); }

  bool is_current() const noexcept override { return std::this_thread::get_id() == id_; }
  void invoke(Task task) override {
    // On the main thread the task runs at once, ahead of queued ones and even after `close()`.
    if (is_current()) {
      task();
      return;
    }
    std::unique_lock lock(mutex_);
    // Checked under the same lock as the push, so no task can slip into the queue after `close()`
    // has emptied it.
    if (closed_) return;
    queue_.push_back(std::move(task));
  }
  // Runs what is queued now; returns how many tasks ran.
  std::size_t run_pending() {
    std::deque<Task> batch;
    {
      std::lock_guard lock(mutex_);
      // Taking the whole queue lets tasks run without the lock. What is queued meanwhile waits for
      // the next call: with two tasks queued and a third arriving during the first, this returns 2
      // and leaves one.
      batch.swap(queue_);
    }
    for (Task& task : batch) task();
    return batch.size();
  }
  void close() {
    // Declared outside the locked block so the dropped tasks are destroyed after the mutex is
    // released; a capture's destructor may then call `invoke` without deadlock.
    std::deque<Task> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped.swap(queue_);
    }
  }

 private:
  std::thread::id id_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  bool closed_ = false;
};

// A web view that records the scripts evaluated in it.
class FakeWebView final : public platform::WebView {
 public:
  FakeWebView(std::string label, std::string url)
      : label_(std::move(label)), url_(std::move(url)) {}
  const std::string& label() const noexcept override { return label_; }
  std::string url() const override { return url_; }
  void load_url(const std::string& url) override { url_ = url; }
  void reload() override { ++reloads; }
  void evaluate_script(const std::string& script,
                       std::move_only_function<void(base::Result<void>)> done) override {
    scripts.push_back(script);
    // Success is reported before this returns, so callers must be ready for `done` to run inside
    // the call.
    if (done) done({});
  }

  std::vector<std::string> scripts;
  int reloads = 0;

 private:
  std::string label_;
  std::string url_;
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(std::string label, std::string url)
      : label_(label), view_(std::move(label), std::move(url)) {}
  const std::string& label() const noexcept override { return label_; }
  FakeWebView& web_view() noexcept override { return view_; }
  void show() override { visible = true; }
  void hide() override { visible = false; }
  bool is_visible() const override { return visible; }
  void present() override {
    visible = true;
    ++presented;
  }
  std::string title() const override { return window_title; }
  platform::WindowFlags flags() const override {
    platform::WindowFlags out = state;
    out.visible = visible;
    return out;
  }
  double scale_factor() const override { return scale; }
  base::Result<platform::Position> inner_position() const override {
    if (positions_error) return base::fail(*positions_error);
    return inner.position;
  }
  base::Result<platform::Position> outer_position() const override {
    if (positions_error) return base::fail(*positions_error);
    return outer.position;
  }
  platform::Size inner_size() const override { return inner.size; }
  base::Result<platform::Size> outer_size() const override {
    if (positions_error) return base::fail(*positions_error);
    return outer.size;
  }
  platform::Position web_view_position() const override { return web_view_rect.position; }
  platform::Size web_view_size() const override { return web_view_rect.size; }
  base::Result<void> toggle_maximize() override {
    if (toggle_error) return base::fail(*toggle_error);
    if (state.resizable) state.maximized = !state.maximized;
    return {};
  }

  bool visible = true;
  int presented = 0;
  std::string window_title = "Kelvora";
  platform::WindowFlags state;
  double scale = 1;
  platform::Rect inner{{10, 40}, {800, 600}};
  platform::Rect outer{{10, 10}, {800, 630}};
  platform::Rect web_view_rect{{0, 0}, {800, 600}};
  std::optional<std::string> positions_error;  // as under Wayland
  std::optional<std::string> toggle_error;

 private:
  std::string label_;
  FakeWebView view_;
};

// System-wide shortcuts that record what is claimed; the test presses keys and makes
// claims fail as another program holding the key would.
class FakeHotKeys final : public platform::HotKeys {
 public:
  struct Grab {
    std::string key;
    std::uint32_t mods = 0;
    friend bool operator==(const Grab&, const Grab&) = default;
  };

  void grab(std::vector<platform::HotKeyClaim> claims, GrabDone done) override {
    ++batches;
    for (std::size_t i = 0; i < claims.size(); ++i) {
      ++grab_calls;
      const platform::HotKeyClaim& claim = claims[i];
      if (refused.contains(claim.key)) {
        finish(std::move(done), i, base::fail("XGrabKey failed for " + claim.key));
        return;
      }
      grabs[claim.id] = Grab{claim.key, claim.mods};
      texts[claim.id] = claim.text;
    }
    finish(std::move(done), claims.size(), {});
  }
  // With `deferred` set, answers wait here as a desktop's dialog would, until
  // `answer_deferred` gives them.
  void answer_deferred() {
    auto pending = std::move(deferred_answers);
    deferred_answers.clear();
    for (auto& answer : pending) answer();
  }
  void release(std::uint32_t id) override {
    ++release_calls;
    grabs.erase(id);
  }
  void set_listener(Listener callback) override { listener = std::move(callback); }

  // What the system would report; only combinations that are claimed reach the
  // application, as with a real grab.
  bool press(std::uint32_t id, platform::HotKeyState state = platform::HotKeyState::kPressed) {
    if (!grabs.contains(id) || !listener) return false;
    listener(id, state);
    return true;
  }

  std::map<std::uint32_t, Grab> grabs;
  std::map<std::uint32_t, std::string> texts;  // as a desktop would list them
  std::set<std::string> refused;               // key names another program holds
  bool deferred = false;
  std::vector<std::move_only_function<void()>> deferred_answers;
  int batches = 0;
  int grab_calls = 0;
  int release_calls = 0;
  Listener listener;

 private:
  void finish(GrabDone done, std::size_t held, base::Result<void> stopped) {
    if (!deferred) {
      done(held, std::move(stopped));
      return;
    }
    deferred_answers.push_back(
        [done = std::move(done), held, stopped = std::move(stopped)]() mutable {
          done(held, std::move(stopped));
        });
  }
};

// An application with windows made on request; main thread is the test's thread.
class FakeApplication final : public platform::Application {
 public:
  FakeMainThread& main_thread() noexcept override { return main_thread_; }
  base::Result<platform::Window*> create_window(const platform::WindowSpec& spec) override {
    if (windows_.contains(spec.label)) {
      return base::fail("a window with the label `" + spec.label + "` already exists");
    }
    // The map owns the window through a pointer, so the address handed out stays valid while other
    // windows come and go, until `close_window` or the application's end.
    auto& window = windows_[spec.label] = std::make_unique<FakeWindow>(spec.label, spec.url);
    return window.get();
  }
  FakeWindow* find_window(std::string_view label) noexcept override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
  }
  // Destroys the window and its web view; pointers to them dangle, and the label can be used
  // again.
  void close_window(const std::string& label) { windows_.erase(label); }
  void quit(int status) override { quit_status = status; }
  std::vector<platform::Monitor> monitors() const override { return screens; }
  std::optional<platform::Monitor> primary_monitor() const override {
    if (screens.empty()) return std::nullopt;
    return screens.front();
  }
  base::Result<std::optional<platform::Monitor>> current_monitor(
      const platform::Window& window) const override {
    // The cast requires a window made by this fake. Reading `outer` directly means
    // `positions_error` has no effect here.
    auto frame = static_cast<const FakeWindow&>(window).outer;
    return platform::monitor_overlapping_most(screens, frame);
  }
  base::Result<platform::PointerPosition> cursor_position() const override {
    if (cursor_error) return base::fail(*cursor_error);
    return cursor;
  }
  platform::Theme theme() const override { return desktop_theme; }
  platform::Notifications* notifications() noexcept override {
    return has_notifications ? &desktop_notifications : nullptr;
  }
  platform::HotKeys* hot_keys() noexcept override { return has_hot_keys ? &keys : nullptr; }
  FakeMenus* menus() noexcept override { return &native_menus; }
  FakeStatusIcons* status_icons() noexcept override { return &tray; }

  FakeHotKeys keys;
  FakeMenus native_menus;
  FakeStatusIcons tray;
  bool has_hot_keys = true;  // false: a session without a way to claim shortcuts
  std::optional<int> quit_status;
  FakeNotifications desktop_notifications;
  bool has_notifications = true;
  // The second rectangle leaves out the top 30 of the screen: 1080 - 30 = 1050.
  std::vector<platform::Monitor> screens{
      {"Screen 1", {{0, 0}, {1920, 1080}}, {{0, 30}, {1920, 1050}}, 1}};
  platform::PointerPosition cursor{100.5, 200.25};
  std::optional<std::string> cursor_error;
  platform::Theme desktop_theme = platform::Theme::Light;

 private:
  FakeMainThread main_thread_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

// The web views as the bridge sees them, without an application.
class FakeWebViews final : public bridge::WebViewDirectory {
 public:
  struct Evaluated {
    std::string label;
    std::string script;
  };

  void add(std::string web_view, std::string window, std::string page_url) {
    std::lock_guard lock(mutex_);
    views_[web_view] = {bridge::WebViewRef{window, web_view}, std::move(page_url)};
  }
  void remove(const std::string& web_view) {
    std::lock_guard lock(mutex_);
    views_.erase(web_view);
  }
  // Scripts in this web view are recorded but reported as having thrown `message`.
  void throw_in(const std::string& web_view, std::string message) {
    std::lock_guard lock(mutex_);
    throws_[web_view] = std::move(message);
  }

  std::optional<bridge::WebViewRef> find(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = views_.find(std::string(label));
    if (it == views_.end()) return std::nullopt;
    return it->second.ref;
  }
  std::vector<bridge::WebViewRef> list() const override {
    std::lock_guard lock(mutex_);
    std::vector<bridge::WebViewRef> out;
    for (const auto& [label, view] : views_) out.push_back(view.ref);
    return out;
  }
  std::string page_url(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = views_.find(std::string(label));
    return it == views_.end() ? std::string() : it->second.page_url;
  }
  void evaluate(std::string label, std::string script, bridge::EvaluationDone done) override {
    // Starts as success. An unknown label yields an error and records nothing; a label set up by
    // `throw_in` yields its message and still records the script.
    base::Result<void> outcome;
    {
      std::lock_guard lock(mutex_);
      if (views_.contains(label)) {
        // Looked up before the label is moved into the record below.
        if (auto thrown = throws_.find(label); thrown != throws_.end()) {
          outcome = base::fail(thrown->second);
        }
        evaluated_.push_back({std::move(label), std::move(script)});
      } else {
        outcome = base::fail("webview not found");
      }
    }
    // Both callbacks run after the lock is released, so they may call `remove`, `evaluate` and the
    // rest of this class; the mutex is not recursive. `between` also runs when the web view was
    // not found.
    if (between) between();
    if (done) done(std::move(outcome));
  }

  std::vector<Evaluated> evaluated() const {
    std::lock_guard lock(mutex_);
    return evaluated_;
  }

  // Runs after a script ran and before its outcome is told, as a page that commits a
  // new document in that gap.
  std::function<void()> between;

 private:
  struct View {
    bridge::WebViewRef ref;
    std::string page_url;
  };
  // Guards the three containers below. `between` is read without it, so a test sets it before
  // other threads call `evaluate`.
  mutable std::mutex mutex_;
  std::map<std::string, View> views_;
  std::map<std::string, std::string> throws_;
  std::vector<Evaluated> evaluated_;
};

// Collects the answers of scheme requests; hands out responders that write to it.
class ResponseLog {
 public:
  std::unique_ptr<platform::SchemeResponder> responder() {
    // Each responder shares ownership of the state, so it can answer even after the log itself is
    // gone.
    return std::make_unique<Responder>(state_);
  }
  std::vector<platform::SchemeResponse> responses() const {
    std::lock_guard lock(state_->mutex);
    return state_->responses;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::vector<platform::SchemeResponse> responses;
  };
  class Responder final : public platform::SchemeResponder {
   public:
    explicit Responder(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void respond(platform::SchemeResponse response) override {
      std::lock_guard lock(state_->mutex);
      // A second answer from the same responder is recorded as well, so a test can count answers.
      state_->responses.push_back(std::move(response));
    }

   private:
    std::shared_ptr<State> state_;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelvora::testing
