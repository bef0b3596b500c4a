/*
 * Turns a capability's permission strings into two maps from command name to grant entries, one
 * for allowed and one for denied, and answers call checks from them. Building expands each
 * permission against the catalogue and stops at the first one that cannot be resolved, so a table
 * exists only when all were understood. At call time a page's URL is first classified as local or
 * remote, and that origin is then compared with the stored entries, denials before grants.
 */
#include "bridge/access_table.h"

#include <algorithm>

#include "bridge/command_name.h"

namespace kelvora::bridge {

namespace {

// Runs of spaces yield no empty words, so " a  b" gives "a" and "b". The views point into `text`,
// whose storage must outlive them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    if (!word.empty()) out.push_back(word);
    // Must come before the advance: `npos + 1` wraps to 0, which would remove nothing and repeat
    // the last word forever.
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

// Local entries match only local origins and remote entries only remote ones; a remote entry
// without a pattern matches nothing.
bool context_matches(const GrantEntry& entry, const RequestOrigin& origin) {
  if (entry.local || origin.local) return entry.local && origin.local;
  return entry.remote_url && entry.remote_url->matches(origin.url);
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<base::Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const base::Glob& g) { return g.matches(label); });
}

class AccessTableBuilder {
 public:
  AccessTableBuilder(std::span<const PermissionKey> catalogue, const Capability& capability)
      : catalogue_(catalogue), capability_(capability) {}

  // Adds everything the permission `key`:`name` grants or denies.
  base::Result<void> add(std::string_view key, std::string_view name, int depth = 0) {
    // A `default` set may name other sets, even itself, so the depth limit ends cycles. The
    // outermost call has depth 0 and the first refused one has depth 9.
    if (depth > 8)
      return base::fail("permission sets nest too deeply at `" + std::string(key) + "`");
    const PermissionKey* entry = find_key(key);
    if (entry == nullptr) return base::fail("unknown permission key `" + std::string(key) + "`");
    if (name == "default") {
      for (std::string_view member : words(entry->defaults)) {
        const std::size_t colon = member.rfind(':');
        // A member without a colon belongs to the same key; one with a colon may pull in another
        // key's permission, split at the last colon.
        KELVORA_TRY(colon == std::string_view::npos
                        ? add(key, member, depth + 1)
                        : add(member.substr(0, colon), member.substr(colon + 1), depth + 1));
      }
      return {};
    }
    const bool allow = name.starts_with("allow-");
    if (!allow && !name.starts_with("deny-")) {
      return base::fail("unknown permission `" + std::string(key) + ":" + std::string(name) + "`");
    }
    const std::string_view command_name = name.substr(allow ? 6 : 5);
    for (std::string_view command : words(entry->commands)) {
      // Compared in permission spelling, while the map key below is built from the catalogue's own
      // spelling.
      if (permission_command_name(command) != command_name) continue;
      std::string service(key_service(key));
      auto& map = allow ? allowed_ : denied_;
      // Repeated permissions for one command append to the same list.
      auto& grants = map[CommandName::of(service, command)];
      append_grants(grants);
      return {};
    }
    return base::fail("unknown permission `" + std::string(key) + ":" + std::string(name) + "`");
  }

  AccessTable::Entries allowed_;
  AccessTable::Entries denied_;

 private:
  const PermissionKey* find_key(std::string_view key) const {
    for (const PermissionKey& k : catalogue_) {
      if (k.key == key) return &k;
    }
    return nullptr;
  }

  // One entry per context of the capability; duplicates are kept.
  void append_grants(std::vector<GrantEntry>& grants) const {
    auto entry = [&](bool local, std::optional<base::Glob> remote) {
      GrantEntry g;
      g.local = local;
      g.remote_url = std::move(remote);
      for (const auto& w : capability_.windows) g.windows.emplace_back(w);
      for (const auto& w : capability_.web_views) g.web_views.emplace_back(w);
      return g;
    };
    // A local capability with two remote URLs adds three entries, each with its own copy of the
    // label patterns.
    if (capability_.local) grants.push_back(entry(true, std::nullopt));
    for (const auto& url : capability_.remote_urls) {
      grants.push_back(entry(false, base::Glob(url)));
    }
  }

  std::span<const PermissionKey> catalogue_;
  const Capability& capability_;
};

}  // namespace

OriginClassifier::OriginClassifier(const base::Url& frontend,
                                   std::vector<std::string> custom_schemes)
    : frontend_(frontend.origin()), custom_schemes_(std::move(custom_schemes)) {}

RequestOrigin OriginClassifier::classify(const base::Url& origin) const {
  // The shell's own built-in pages live at bridge://localhost.
  if (origin.scheme() == "bridge" && origin.hostname() == "localhost") return {true, {}};
  if (base::same_origin(origin.origin(), frontend_)) return {true, {}};
  // Only the scheme counts here, whatever the host.
  if (std::find(custom_schemes_.begin(), custom_schemes_.end(), origin.scheme()) !=
      custom_schemes_.end()) {
    return {true, {}};
  }
  return {false, std::string(origin.href())};
}

base::Result<AccessTable> AccessTable::build(std::span<const PermissionKey> catalogue,
                                             const Capability& capability) {
  AccessTableBuilder builder(catalogue, capability);
  for (const std::string& permission : capability.permissions) {
    const std::size_t colon = permission.rfind(':');
    if (colon == std::string::npos) {
      return base::fail("permission `" + permission + "` has no key");
    }
    KELVORA_TRY(builder.add(std::string_view(permission).substr(0, colon),
                            std::string_view(permission).substr(colon + 1)));
  }
  AccessTable table;
  table.allowed_ = std::move(builder.allowed_);
  table.denied_ = std::move(builder.denied_);
  return table;
}

// A denial is decided by origin alone: its window and web view patterns are not consulted, and one
// match overrides every grant. For grants, a matching window or web view label is enough.
Grants AccessTable::resolve(std::string_view command, std::string_view window,
                            std::string_view web_view, const RequestOrigin& origin) const {
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    for (const GrantEntry& entry : denied->second) {
      if (context_matches(entry, origin)) return {};
    }
  }
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return {};
  Grants kept;
  for (const GrantEntry& entry : allowed->second) {
    if (!context_matches(entry, origin)) continue;
    if (any_matches(entry.web_views, web_view) || any_matches(entry.windows, window)) {
      kept.push_back(&entry);
    }
  }
  return kept;
}

bool AccessTable::grants_anything(std::string_view window, std::string_view web_view,
                                  const RequestOrigin& origin) const {
  for (const auto& [command, entries] : allowed_) {
    // Going through `resolve` keeps denied commands from counting.
    if (!resolve(command, window, web_view, origin).empty()) return true;
  }
  return false;
}

}  // namespace kelvora::bridge
