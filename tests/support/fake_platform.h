#pragma once

// A fake of the platform side for unit tests of the bridge and services: it records
// evaluated scripts and finished scheme requests instead of touching a web view.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/ipc_endpoint.h"
#include "platform/web_view.h"

namespace kelvora::testing {

class FakeWebViews final : public bridge::WebViewDirectory {
 public:
  struct Evaluated {
    std::string label;
    std::string script;
  };

  void add(std::string webview, std::string window, std::string page_url) {
    std::lock_guard lock(mutex_);
    views_[webview] = {bridge::WebViewRef{window, webview}, std::move(page_url)};
  }
  void remove(const std::string& webview) {
    std::lock_guard lock(mutex_);
    views_.erase(webview);
  }

  std::optional<bridge::WebViewRef> find(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = views_.find(std::string(label));
    if (it == views_.end()) return std::nullopt;
    return it->second.ref;
  }
  std::string page_url(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    auto it = views_.find(std::string(label));
    return it == views_.end() ? std::string() : it->second.page_url;
  }
  void evaluate(std::string label, std::string script) override {
    std::lock_guard lock(mutex_);
    if (views_.contains(label)) evaluated_.push_back({std::move(label), std::move(script)});
  }

  std::vector<Evaluated> evaluated() const {
    std::lock_guard lock(mutex_);
    return evaluated_;
  }

 private:
  struct View {
    bridge::WebViewRef ref;
    std::string page_url;
  };
  mutable std::mutex mutex_;
  std::map<std::string, View> views_;
  std::vector<Evaluated> evaluated_;
};

class RecordingResponder final : public platform::SchemeResponder {
 public:
  void respond(platform::SchemeResponse response) override {
    std::lock_guard lock(mutex_);
    responses_.push_back(std::move(response));
  }
  std::vector<platform::SchemeResponse> responses() const {
    std::lock_guard lock(mutex_);
    return responses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<platform::SchemeResponse> responses_;
};

}  // namespace kelvora::testing
