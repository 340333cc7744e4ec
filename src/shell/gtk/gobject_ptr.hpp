// Owning references to GObject instances and GLib allocations.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>

namespace shell::gtk {

/// Releases a GLib handle with `release` (g_bytes_unref, g_free, ...); a null
/// handle is left alone.
template <auto release>
struct GRelease {
    template <typename T>
    void operator()(T* handle) const {
        if (handle) release(handle);
    }
};

/// Holds one reference to a GObject; releases it when destroyed.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GRelease<g_object_unref>>;

/// A string allocated by GLib.
using GCharPtr = std::unique_ptr<gchar, GRelease<g_free>>;

using GErrorPtr = std::unique_ptr<GError, GRelease<g_error_free>>;

/// Holds one reference to a GBytes.
using GBytesPtr = std::unique_ptr<GBytes, GRelease<g_bytes_unref>>;

/// Holds one reference to a GVariant (sink a floating one before handing it over).
using GVariantPtr = std::unique_ptr<GVariant, GRelease<g_variant_unref>>;

/// A GVariantIter allocated by GLib (g_variant_iter_new, "a..." in g_variant_get).
using GVariantIterPtr = std::unique_ptr<GVariantIter, GRelease<g_variant_iter_free>>;

/// Holds one reference to a GResource bundle.
using GResourcePtr = std::unique_ptr<GResource, GRelease<g_resource_unref>>;

/// Holds one reference to a parsed D-Bus interface description.
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GRelease<g_dbus_node_info_unref>>;

/// An open directory listing.
using GDirPtr = std::unique_ptr<GDir, GRelease<g_dir_close>>;

}  // namespace shell::gtk
