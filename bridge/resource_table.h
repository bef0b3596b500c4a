#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "bridge/pixel_budget.h"
#include "bridge/web_view_directory.h"

namespace kelvora::bridge {

// An object a page made and refers to by a resource id: an image, a menu or item, a
// status-bar icon.
class Resource {
 public:
  virtual ~Resource() = default;
};

// Where new resource ids come from: the secure random source in the shell, a
// scripted sequence in tests.
using ResourceIdSource = std::function<base::Result<std::uint32_t>()>;

// A table holds at most this many objects, so a page cannot grow the process
// without bound.
inline constexpr std::size_t kMaxResourcesPerTable = 10'000;

// The answer about an id the searched table does not hold (never made, closed, of a
// document that is gone, or of another kind).
std::string invalid_resource_id(std::uint32_t rid);

// What one image's pixels take from its table's budget and from the process's.
struct PixelLeases {
  PixelLease table;
  PixelLease process;
};

// One table of page objects under random ids. Its lock is held for one lookup or
// change, never across a call out; objects leave it to be destroyed by the caller.
class ResourceTable {
 public:
  explicit ResourceTable(ResourceIdSource ids,
                         std::shared_ptr<PixelBudget> process = PixelBudget::process(),
                         std::uint64_t pixel_limit = kTablePixelBudget)
      : ids_(std::move(ids)),
        pixels_(PixelBudget::create("this page's", pixel_limit)),
        process_pixels_(std::move(process)) {}

  // Keeps `object` under a free random id.
  base::Result<std::uint32_t> add(std::shared_ptr<Resource> object);
  std::shared_ptr<Resource> find(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> find_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(find(rid));
  }
  // An id under which `object` is kept, if any.
  std::optional<std::uint32_t> id_of(const Resource* object) const;
  // Removes the entry and hands the object back (null when there was none).
  std::shared_ptr<Resource> take(std::uint32_t rid);
  std::vector<std::shared_ptr<Resource>> take_all();
  std::size_t size() const;

  // Room for `bytes` of new pixels in this table's budget and the process's, taken
  // before the pixels are allocated; the images made with it hold the leases.
  base::Result<PixelLeases> reserve_pixels(std::uint64_t bytes) const;
  const PixelBudget& pixel_budget() const noexcept { return *pixels_; }

 private:
  ResourceIdSource ids_;
  std::shared_ptr<PixelBudget> pixels_;
  std::shared_ptr<PixelBudget> process_pixels_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

// The tables of the application, of each window and of each web view.
class ResourceTables {
 public:
  explicit ResourceTables(ResourceIdSource ids,
                          std::shared_ptr<PixelBudget> process = PixelBudget::process(),
                          std::uint64_t table_pixel_limit = kTablePixelBudget)
      : ids_(std::move(ids)),
        process_pixels_(process),
        table_pixel_limit_(table_pixel_limit),
        application_(ids_, std::move(process), table_pixel_limit) {}

  ResourceTable& application() noexcept { return application_; }
  // Made on first use; a web view's table lasts as long as its document.
  std::shared_ptr<ResourceTable> web_view(std::string_view label);
  std::shared_ptr<ResourceTable> window(std::string_view label);

  // The web view shows a new document or is gone: its objects go (status-bar icons,
  // kept by the application, stay).
  void forget_web_view(std::string_view label);
  void forget_window(std::string_view label);

  // Closes `rid` in the caller's web view table, else its window's, else the
  // application's.
  base::Result<void> close(const WebViewRef& from, std::uint32_t rid);

 private:
  using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
  std::shared_ptr<ResourceTable> table_in(Tables& tables, std::string_view label);
  void forget_in(Tables& tables, std::string_view label);

  ResourceIdSource ids_;
  std::shared_ptr<PixelBudget> process_pixels_;
  std::uint64_t table_pixel_limit_;
  ResourceTable application_;
  std::mutex mutex_;  // the two maps below, not the tables in them
  Tables web_views_;
  Tables windows_;
};

}  // namespace kelvora::bridge
