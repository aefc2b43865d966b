#pragma once

#include <glib-object.h>

#include <memory>

namespace lumenvine::shell {

// Owning handles for the GLib types the GTK backend holds.

// Deleter calling a C library's release function, e.g. Handle<GBytes, g_bytes_unref>.
template <auto Release>
struct CallRelease {
    template <class T>
    void operator()(T* handle) const noexcept {
        Release(handle);
    }
};
template <class T, auto Release>
using Handle = std::unique_ptr<T, CallRelease<Release>>;

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GVariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

using GBytesPtr = Handle<GBytes, g_bytes_unref>;

// Takes ownership of a full reference.
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Takes ownership of a new object that starts with a floating reference (widgets, menu items).
template <class T>
GObjectPtr<T> sink(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

// A reference of our own to an object someone else owns.
template <class T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace lumenvine::shell
