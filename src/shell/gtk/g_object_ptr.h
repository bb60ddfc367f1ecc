#pragma once

// Owning holders for GLib, GObject, libsoup and WebKit references, so no
// logic releases one by hand.

#include <glib-object.h>
#include <libsoup/soup.h>

#include <memory>
#include <utility>

namespace tallyvane::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over one reference: the result of a *_new() call, or a "transfer full" return.
template <class T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

template <class T>
g_object_ptr<T> adopt(T* object) {
  return g_object_ptr<T>(object);
}

// Adds a reference of its own to an object borrowed from elsewhere.
template <class T>
g_object_ptr<T> retain(T* object) {
  return g_object_ptr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using g_text_ptr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using g_error_ptr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using g_bytes_ptr = std::unique_ptr<GBytes, GBytesDeleter>;

// An attached source, taken off its loop when the holder goes.
struct GSourceDestroyer {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using g_source_ptr = std::unique_ptr<GSource, GSourceDestroyer>;

struct SoupHeadersDeleter {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};
using soup_headers_ptr = std::unique_ptr<SoupMessageHeaders, SoupHeadersDeleter>;

// A reference that lets go when its object is finalised elsewhere, for
// callbacks that may outlive a web view.
template <class T>
class g_weak_ptr {
 public:
  explicit g_weak_ptr(T* object) : object_(object) {
    if (object_)
      g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
  }
  ~g_weak_ptr() {
    if (object_)
      g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
  }
  g_weak_ptr(const g_weak_ptr&) = delete;
  g_weak_ptr& operator=(const g_weak_ptr&) = delete;
  T* get() const { return object_; }

 private:
  T* object_;
};

}  // namespace tallyvane::shell::gtk
