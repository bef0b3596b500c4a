#pragma once

#include <gio/gio.h>

#include <utility>

namespace kelvora::platform::gtk {

// Owns one reference of a reference-counted GLib value and gives it back when it
// goes; a copy takes a reference of its own. `Refs` names the pair of calls.
template <typename T, typename Refs>
class GlibHolder {
 public:
  GlibHolder() = default;
  // Takes over a reference the caller owns (what a `_new` or `_finish` call returns).
  explicit GlibHolder(T* owned) : ptr_(owned) {}
  GlibHolder(const GlibHolder& other)
      : ptr_(other.ptr_ != nullptr ? Refs::ref(other.ptr_) : nullptr) {}
  GlibHolder(GlibHolder&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GlibHolder& operator=(const GlibHolder& other) {
    if (this != &other) reset(other.ptr_ != nullptr ? Refs::ref(other.ptr_) : nullptr);
    return *this;
  }
  GlibHolder& operator=(GlibHolder&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  ~GlibHolder() { reset(); }

  // A new reference to a value someone else owns.
  static GlibHolder share(T* borrowed) {
    return GlibHolder(borrowed != nullptr ? Refs::ref(borrowed) : nullptr);
  }

  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(ptr_, owned); old != nullptr) Refs::unref(old);
  }
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

struct ObjectRefs {
  template <typename T>
  static T* ref(T* object) {
    return static_cast<T*>(g_object_ref(object));
  }
  static void unref(gpointer object) { g_object_unref(object); }
};

struct BytesRefs {
  static GBytes* ref(GBytes* bytes) { return g_bytes_ref(bytes); }
  static void unref(GBytes* bytes) { g_bytes_unref(bytes); }
};

struct VariantRefs {
  static GVariant* ref(GVariant* value) { return g_variant_ref(value); }
  static void unref(GVariant* value) { g_variant_unref(value); }
};

struct ErrorRefs {
  static GError* ref(GError* error) { return g_error_copy(error); }
  static void unref(GError* error) { g_error_free(error); }
};

template <typename T>
using GObjectHolder = GlibHolder<T, ObjectRefs>;
using GBytesHolder = GlibHolder<GBytes, BytesRefs>;
using GVariantHolder = GlibHolder<GVariant, VariantRefs>;
using GErrorHolder = GlibHolder<GError, ErrorRefs>;

// For values made with `g_variant_new*`: takes over their floating reference (and
// adds one to a value that is not floating).
inline GVariantHolder sink_variant(GVariant* value) {
  return GVariantHolder(value != nullptr ? g_variant_ref_sink(value) : nullptr);
}

}  // namespace kelvora::platform::gtk
