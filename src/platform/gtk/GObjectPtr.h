// RAII ownership of GLib objects and allocations.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace trelmark::platform::gtk {

// Owns one reference of a GObject (or subclass); copying takes another reference.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Takes a new reference (a "transfer none" value that must outlive the call).
  static GObjectPtr retain(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  // A floating reference (fresh widgets) is sunk so that we own it.
  static GObjectPtr adopt_floating(T* object) {
    return adopt(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// A g_malloc'd value, e.g. a gchar* returned with "transfer full".
template <typename T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace trelmark::platform::gtk
