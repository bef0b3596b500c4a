#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"

namespace kelvora::bridge {

// Bytes of image pixels pages may hold: per resource table (one document's images)
// and for the whole process. A 64 MiB image is the largest one image may be.
inline constexpr std::uint64_t kTablePixelBudget = 128ULL << 20;
inline constexpr std::uint64_t kProcessPixelBudget = 256ULL << 20;

class PixelBudget;

// Bytes taken from a budget; they go back when the lease goes.
class PixelLease {
 public:
  PixelLease() = default;
  PixelLease(std::shared_ptr<PixelBudget> budget, std::uint64_t bytes) noexcept
      : budget_(std::move(budget)), bytes_(bytes) {}
  PixelLease(PixelLease&& other) noexcept;
  PixelLease& operator=(PixelLease&& other) noexcept;
  PixelLease(const PixelLease&) = delete;
  PixelLease& operator=(const PixelLease&) = delete;
  ~PixelLease();

 private:
  void release() noexcept;

  std::shared_ptr<PixelBudget> budget_;
  std::uint64_t bytes_ = 0;
};

// A byte budget, shared by the leases taken from it so that an image kept past its
// table (by a status-bar icon) still gives its bytes back when it goes.
class PixelBudget : public std::enable_shared_from_this<PixelBudget> {
  struct Made {
    explicit Made() = default;
  };

 public:
  // `holder` names whose images these are in the refusal: "this page's", "the shell's".
  static std::shared_ptr<PixelBudget> create(std::string holder, std::uint64_t limit) {
    return std::make_shared<PixelBudget>(Made{}, std::move(holder), limit);
  }
  PixelBudget(Made /*made*/, std::string holder, std::uint64_t limit)
      : holder_(std::move(holder)), limit_(limit) {}

  // The budget every table of the process draws on.
  static const std::shared_ptr<PixelBudget>& process();

  // Takes `bytes`, or fails with a text that says how much is held and the limit.
  base::Result<PixelLease> reserve(std::uint64_t bytes);
  std::uint64_t used() const;
  std::uint64_t limit() const noexcept { return limit_; }

 private:
  friend class PixelLease;
  void give_back(std::uint64_t bytes) noexcept;

  std::string holder_;
  std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t used_ = 0;
};

}  // namespace kelvora::bridge
