#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/glob.h"
#include "base/url.h"
#include "bridge/permissions.h"

namespace kelvora::bridge {

// Where a request comes from: a page of the application itself (local), or
// anything else (remote, with its origin URL).
struct RequestOrigin {
  bool local = true;
  std::string url;  // remote only
};

// One way in which a command may be called.
struct GrantEntry {
  bool local = true;
  std::optional<base::Glob> remote_url;  // remote contexts: a pattern over the origin URL
  std::vector<base::Glob> windows;
  std::vector<base::Glob> webviews;
};

using Grants = std::vector<GrantEntry>;

// Decides which pages count as the application's own.
class OriginClassifier {
 public:
  // `frontend` is the configured page address; `custom_schemes` the schemes the
  // shell serves itself.
  OriginClassifier(base::Url frontend, std::vector<std::string> custom_schemes);

  RequestOrigin classify(const base::Url& origin) const;

 private:
  base::Origin frontend_;
  std::vector<std::string> custom_schemes_;
};

// The resolved access table: which commands may be called, from where. Built once
// and read under its lock for one resolution at a time.
class AccessTable {
 public:
  // Resolves the catalogue's permissions named by the capability. Fails on a
  // permission or key that the catalogue does not hold.
  static base::Result<AccessTable> build(std::span<const PermissionKey> catalogue,
                                         const Capability& capability);

  AccessTable(AccessTable&& other) noexcept;
  AccessTable& operator=(AccessTable&&) = delete;

  // The grants that permit `command` from this window, web view and origin, or
  // nothing when the call is not allowed.
  std::optional<Grants> resolve(std::string_view command, std::string_view window,
                                std::string_view webview, const RequestOrigin& origin) const;

  bool checks_app_commands() const noexcept { return check_app_commands_; }
  const std::map<std::string, Grants, std::less<>>& allowed() const noexcept { return allowed_; }
  const std::map<std::string, Grants, std::less<>>& denied() const noexcept { return denied_; }

 private:
  AccessTable() = default;

  std::map<std::string, Grants, std::less<>> allowed_;
  std::map<std::string, Grants, std::less<>> denied_;
  bool check_app_commands_ = false;
  mutable std::mutex mutex_;
};

}  // namespace kelvora::bridge
