/*
 * Counts bytes against a fixed limit under a mutex and hands out each reservation as a move-only
 * lease, which shares ownership of its budget and returns the bytes when it is destroyed or
 * overwritten.
 */
#include "bridge/pixel_budget.h"

#include <utility>

namespace kelvora::bridge {

PixelLease::PixelLease(PixelLease&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

PixelLease& PixelLease::operator=(PixelLease&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

PixelLease::~PixelLease() { release(); }

void PixelLease::release() noexcept {
  // A default-made, moved-from or already released lease has no budget, so releasing it does
  // nothing.
  if (budget_) budget_->give_back(bytes_);
  budget_.reset();
  bytes_ = 0;
}

const std::shared_ptr<PixelBudget>& PixelBudget::process() {
  static const std::shared_ptr<PixelBudget> budget = create("the shell's", kProcessPixelBudget);
  return budget;
}

base::Result<PixelLease> PixelBudget::reserve(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Compares with the remainder because `used_ + bytes` could wrap for a huge request; `used_`
  // never passes `limit_`, so the subtraction cannot.
  if (bytes > limit_ - used_) {
    return base::fail("the image needs " + std::to_string(bytes) + " bytes, but " + holder_ +
                      " images already hold " + std::to_string(used_) + " of their " +
                      std::to_string(limit_) + " bytes: close images that are no longer needed");
  }
  used_ += bytes;
  return PixelLease(shared_from_this(), bytes);
}

std::uint64_t PixelBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

void PixelBudget::give_back(std::uint64_t bytes) noexcept {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
}

}  // namespace kelvora::bridge
