// Owning references to GObject instances and GLib allocations.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace shell::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

/// Holds one reference to a GObject; releases it when destroyed.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};

/// A string allocated by GLib.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const {
        if (bytes) g_bytes_unref(bytes);
    }
};
/// Holds one reference to a GBytes.
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* value) const {
        if (value) g_variant_unref(value);
    }
};
/// Holds one reference to a GVariant (sink a floating one before handing it over).
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GVariantIterFree {
    void operator()(GVariantIter* iter) const {
        if (iter) g_variant_iter_free(iter);
    }
};
/// A GVariantIter allocated by GLib (g_variant_iter_new, "a..." in g_variant_get).
using GVariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterFree>;

struct GResourceUnref {
    void operator()(GResource* resource) const {
        if (resource) g_resource_unref(resource);
    }
};
/// Holds one reference to a GResource bundle.
using GResourcePtr = std::unique_ptr<GResource, GResourceUnref>;

struct GDBusNodeInfoUnref {
    void operator()(GDBusNodeInfo* info) const {
        if (info) g_dbus_node_info_unref(info);
    }
};
/// Holds one reference to a parsed D-Bus interface description.
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;

struct GDirClose {
    void operator()(GDir* dir) const {
        if (dir) g_dir_close(dir);
    }
};
/// An open directory listing.
using GDirPtr = std::unique_ptr<GDir, GDirClose>;

}  // namespace shell::gtk
