/*
 * Keeps page objects under drawn ids in locked tables, one for the application and one per window
 * or web view label. Commands reach a table by label, which creates it on first use, and then add,
 * find or take objects by id. Removal moves the shared pointer out under the lock, so an object's
 * destructor runs after the lock is released. The lock over the label maps is separate from each
 * table's own and is not held while a table is emptied.
 */
#include "bridge/resource_table.h"

#include <utility>

namespace kelvora::bridge {

namespace {

// A sound random source repeats a used id about once in 430,000 draws at the fullest;
// this many in a row means the source is broken, not unlucky.
constexpr int kMaxDraws = 64;

}  // namespace

std::string invalid_resource_id(std::uint32_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

base::Result<std::uint32_t> ResourceTable::add(std::shared_ptr<Resource> object) {
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    // Drawn outside the lock: the random source is a system call.
    auto rid = KELVORA_TRY(ids_());
    std::lock_guard lock(mutex_);
    // Checked under the same lock as the insertion, so concurrent adds cannot push the table past
    // its limit.
    if (entries_.size() >= kMaxResourcesPerTable) {
      return base::fail("too many objects: this table holds " + std::to_string(entries_.size()) +
                        ", the limit is " + std::to_string(kMaxResourcesPerTable));
    }
    // Passes a copy of the pointer, so when the id is already in use `object` is still there for
    // the next draw.
    if (entries_.try_emplace(rid, object).second) return rid;
  }
  return base::fail("no free resource id after " + std::to_string(kMaxDraws) + " draws");
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

// Scans the entries by address, so the cost grows with the table; an object kept under several ids
// yields whichever is met first.
std::optional<std::uint32_t> ResourceTable::id_of(const Resource* object) const {
  std::lock_guard lock(mutex_);
  for (const auto& [rid, entry] : entries_) {
    if (entry.get() == object) return rid;
  }
  return std::nullopt;
}

std::shared_ptr<Resource> ResourceTable::take(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return nullptr;
  auto object = std::move(it->second);
  entries_.erase(it);
  return object;
}

std::vector<std::shared_ptr<Resource>> ResourceTable::take_all() {
  std::vector<std::shared_ptr<Resource>> objects;
  std::lock_guard lock(mutex_);
  objects.reserve(entries_.size());
  for (auto& [rid, object] : entries_) objects.push_back(std::move(object));
  entries_.clear();
  return objects;
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

base::Result<PixelLeases> ResourceTable::reserve_pixels(std::uint64_t bytes) const {
  auto table = KELVORA_TRY(pixels_->reserve(bytes));
  // If the process budget refuses, the table lease already taken is destroyed on the way out and
  // its bytes go back, so a failure reserves nothing.
  auto process = KELVORA_TRY(process_pixels_->reserve(bytes));
  return PixelLeases{std::move(table), std::move(process)};
}

std::shared_ptr<ResourceTable> ResourceTables::table_in(Tables& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  if (it == tables.end()) {
    it = tables
             .emplace(std::string(label),
                      std::make_shared<ResourceTable>(ids_, process_pixels_, table_pixel_limit_))
             .first;
  }
  return it->second;
}

std::shared_ptr<ResourceTable> ResourceTables::web_view(std::string_view label) {
  return table_in(web_views_, label);
}

std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) {
  return table_in(windows_, label);
}

// Only the map entry is dropped under the lock. A later lookup of the same label makes a fresh,
// empty table.
void ResourceTables::forget_in(Tables& tables, std::string_view label) {
  std::shared_ptr<ResourceTable> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = tables.find(label);
    if (it == tables.end()) return;
    gone = std::move(it->second);
    tables.erase(it);
  }
  // A command still running for the old document may hold the table; its objects go
  // now all the same, outside every lock.
  auto objects = gone->take_all();
}

void ResourceTables::forget_web_view(std::string_view label) { forget_in(web_views_, label); }

void ResourceTables::forget_window(std::string_view label) { forget_in(windows_, label); }

// Ids are unique only within one table, so the search order decides which object closes when two
// tables hold the same number. Other holders of the object keep it alive after its entry is gone.
base::Result<void> ResourceTables::close(const WebViewRef& from, std::uint32_t rid) {
  std::shared_ptr<Resource> closed = web_view(from.web_view_label)->take(rid);
  if (!closed) closed = window(from.window_label)->take(rid);
  if (!closed) closed = application_.take(rid);
  if (!closed) return base::fail(invalid_resource_id(rid));
  return {};
}

}  // namespace kelvora::bridge
