#pragma once

#include <map>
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
  std::vector<base::Glob> web_views;
};

// The grants that allowed one call; they point into the access table, which lives
// for the whole run.
using Grants = std::vector<const GrantEntry*>;

// Decides which pages count as the application's own.
class OriginClassifier {
 public:
  // `frontend` is the configured page address; `custom_schemes` the schemes the
  // shell serves itself.
  OriginClassifier(const base::Url& frontend, std::vector<std::string> custom_schemes);

  RequestOrigin classify(const base::Url& origin) const;

 private:
  base::Origin frontend_;
  std::vector<std::string> custom_schemes_;
};

// The resolved access table: which commands may be called, from where. Built once
// and never changed, so any thread may read it without a lock.
class AccessTable {
 public:
  // Resolves the catalogue's permissions named by the capability. Fails on a
  // permission or key that the catalogue does not hold.
  static base::Result<AccessTable> build(std::span<const PermissionKey> catalogue,
                                         const Capability& capability);

  AccessTable(AccessTable&&) noexcept = default;
  AccessTable& operator=(AccessTable&&) noexcept = default;

  // The grants that permit `command` from this window, web view and origin; none
  // when the call is not allowed.
  Grants resolve(std::string_view command, std::string_view window, std::string_view web_view,
                 const RequestOrigin& origin) const;
  // Whether any command may be called from there at all.
  bool grants_anything(std::string_view window, std::string_view web_view,
                       const RequestOrigin& origin) const;

  using Entries = std::map<std::string, std::vector<GrantEntry>, std::less<>>;
  const Entries& allowed() const noexcept { return allowed_; }
  const Entries& denied() const noexcept { return denied_; }

 private:
  AccessTable() = default;

  Entries allowed_;
  Entries denied_;
};

}  // namespace kelvora::bridge
