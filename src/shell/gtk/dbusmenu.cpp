/*
 * Exports a flat tray menu over D-Bus as the com.canonical.dbusmenu interface. The constructor
 * registers the object with the interface parsed from interface_xml, passing itself as user data.
 * on_method_call serves layout and property queries from dbusmenu_layout and dbusmenu_properties,
 * and turns "clicked" events into calls of the choice handler through clicked. Id 0 is the root
 * and ids 1..N are m_items in order, so entry k is m_items[k - 1]; the read-only interface
 * properties are constants.
 */
#include "shell/gtk/dbusmenu.hpp"

#include <algorithm>
#include <cstdio>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr const char* interface_xml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// Valid ids run from 0 (the root) to the item count; a negative id, or one past the last item, is
// unknown.
bool known(const std::vector<TrayMenuItem>& items, int id) {
    return id >= 0 && id <= static_cast<int>(items.size());
}

// An empty name list asks for every property.
bool wanted(const std::vector<std::string>& properties, const char* name) {
    return properties.empty() || std::ranges::find(properties, name) != properties.end();
}

/// dbusmenu reads "_" as the mark of an access key; a label shows it doubled.
std::string menu_label(const std::string& text) {
    // Example: "Save_as" becomes "Save__as".
    std::string label;
    for (char c : text) {
        label += c;
        if (c == '_') label += '_';
    }
    return label;
}

// The "&s" strings borrow from the array, so each is copied into the vector before the caller
// releases the array.
std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    const char* name = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &name)) out.emplace_back(name);
    return out;
}

}  // namespace

GVariant* dbusmenu_properties(const std::vector<TrayMenuItem>& items, int id,
                              const std::vector<std::string>& properties) {
    // Unknown ids give nullptr, which callers either report as an error or skip.
    if (!known(items, id)) return nullptr;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    const auto add = [&](const char* name, GVariant* value) {
        if (wanted(properties, name)) {
            g_variant_builder_add(&builder, "{sv}", name, value);
        } else {
            // The new value is floating; the builder never took it, so sinking it into the owning
            // pointer frees it.
            GVariantPtr unused(g_variant_ref_sink(value));
        }
    };
    // The root only says it has a submenu; every item is a standard, enabled, visible entry
    // labelled from its text.
    if (id == 0) {
        add("children-display", g_variant_new_string("submenu"));
    } else {
        const TrayMenuItem& item = items[static_cast<std::size_t>(id - 1)];
        add("type", g_variant_new_string("standard"));
        add("label", g_variant_new_string(menu_label(item.text).c_str()));
        add("enabled", g_variant_new_boolean(TRUE));
        add("visible", g_variant_new_boolean(TRUE));
    }
    // The dictionary comes back floating: the caller either passes it to a constructor that
    // consumes it or sinks it.
    return g_variant_builder_end(&builder);
}

namespace {

GVariant* node(const std::vector<TrayMenuItem>& items, int id, int depth,
               const std::vector<std::string>& properties) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Only the root has children. A depth of -1 means unlimited and stays -1, a positive depth
    // drops by one per level, and 0 lists no children. Example: depth 1 builds the root with its
    // items at depth 0, which have no children anyway.
    if (id == 0 && depth != 0) {
        for (int child = 1; child <= static_cast<int>(items.size()); ++child) {
            g_variant_builder_add(&children, "v",
                                  node(items, child, depth < 0 ? depth : depth - 1, properties));
        }
    }
    // The @a{sv} slot consumes the floating dictionary, so it needs no separate release. The id is
    // known here because callers check the parent and children run only over 1..N.
    return g_variant_new("(i@a{sv}av)", id, dbusmenu_properties(items, id, properties), &children);
}

}  // namespace

GVariant* dbusmenu_layout(const std::vector<TrayMenuItem>& items, int parent_id, int depth,
                          const std::vector<std::string>& properties, guint revision) {
    if (!known(items, parent_id)) return nullptr;
    // Example: with three items, parent 0 and depth -1, the answer is (revision, (0,
    // {children-display}, [(1,…), (2,…), (3,…)])).
    return g_variant_new("(u@(ia{sv}av))", revision, node(items, parent_id, depth, properties));
}

DbusMenu::DbusMenu(GDBusConnection* connection, std::string path, std::vector<TrayMenuItem> items,
                   std::function<void(const std::string& id)> on_choice)
    : m_connection(G_DBUS_CONNECTION(g_object_ref(connection))),
      m_path(std::move(path)),
      m_items(std::move(items)),
      m_on_choice(std::move(on_choice)) {
    GError* raw_error = nullptr;
    GDBusNodeInfoPtr info(g_dbus_node_info_new_for_xml(interface_xml, &raw_error));
    // On a bad description, the object is never registered and no menu appears on the bus.
    if (!info) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "tray menu: %s\n",
                     error ? error->message : "bad interface description");
        return;
    }
    // There is no set-property handler, so every interface property is read-only.
    static const GDBusInterfaceVTable vtable = {
        &DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
    m_registration =
        g_dbus_connection_register_object(m_connection.get(), m_path.c_str(), info->interfaces[0],
                                          &vtable, this, nullptr, &raw_error);
    if (m_registration == 0) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "tray menu: %s\n", error ? error->message : "cannot export the menu");
    }
}

DbusMenu::~DbusMenu() {
    // Unregisters so that no later bus call reaches the destroyed object through self.
    if (m_registration) g_dbus_connection_unregister_object(m_connection.get(), m_registration);
}

void DbusMenu::clicked(int id) {
    // The root (0) and out-of-range ids are ignored, so a click on them does nothing.
    if (id < 1 || id > static_cast<int>(m_items.size())) return;
    // A copy: the handler may end the program, and with it this menu.
    const std::string choice = m_items[static_cast<std::size_t>(id - 1)].id;
    auto handler = m_on_choice;
    handler(choice);
}

void DbusMenu::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self) {
    auto* menu = static_cast<DbusMenu*>(self);
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = -1;
        GVariant* raw_names = nullptr;
        // @as hands back a new reference, which names owns; the property names filter each node's
        // dictionary.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &raw_names);
        GVariantPtr names(raw_names);
        const auto properties = strings_of(names.get());
        // The revision passed is always 1.
        GVariant* layout = dbusmenu_layout(menu->m_items, parent, depth, properties, 1);
        if (!layout) {
            g_dbus_method_invocation_return_error(
                invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu entry %d", parent);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, layout);
    } else if (name == "GetGroupProperties") {
        GVariant* raw_ids = nullptr;
        GVariant* raw_names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
        GVariantPtr ids(raw_ids);
        GVariantPtr names(raw_names);
        const auto properties = strings_of(names.get());
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gsize count = 0;
        // The ids arrive as a fixed-size int32 array and are read in place.
        const gint32* list = static_cast<const gint32*>(
            g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
        for (gsize i = 0; i < count; ++i) {
            // Unknown ids are left out of the answer silently, with no error.
            if (GVariant* props = dbusmenu_properties(menu->m_items, list[i], properties)) {
                g_variant_builder_add(&out, "(i@a{sv})", list[i], props);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &property);
        // Only the requested property is built, then looked up. An unknown id, or a name the entry
        // lacks (for example "children-display" on entry 1), yields no value and an InvalidArgs
        // error.
        GVariant* floating = dbusmenu_properties(menu->m_items, id, {property});
        // Sunk here because the dictionary is only read, never passed on.
        GVariantPtr props(floating ? g_variant_ref_sink(floating) : nullptr);
        GVariantPtr value(props ? g_variant_lookup_value(props.get(), property, nullptr) : nullptr);
        if (!value) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS,
                                                  "no property %s on entry %d", property, id);
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (name == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        // Passing nullptr for the v and u slots skips the data and the timestamp.
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        const bool click = std::string_view(event) == "clicked";
        // Answered first: the choice may end the program.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (click) menu->clicked(id);
    } else if (name == "EventGroup") {
        GVariantIter* raw_events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &raw_events);
        GVariantIterPtr events(raw_events);
        std::vector<int> clicks;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        guint32 time = 0;
        // g_variant_iter_loop frees the previous round's data itself, so data needs no release
        // here.
        while (g_variant_iter_loop(events.get(), "(i&svu)", &id, &event, &data, &time)) {
            // Unknown ids are reported back in idErrors; events other than "clicked" on known ids
            // are ignored.
            if (!known(menu->m_items, id)) {
                g_variant_builder_add(&errors, "i", id);
            } else if (std::string_view(event) == "clicked") {
                clicks.push_back(id);
            }
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        // Clicks run after the reply, in the order they were sent, for the same reason as in
        // Event.
        for (int click : clicks) menu->clicked(click);
    } else if (name == "AboutToShow") {
        // Always answers that no update is needed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        // Null builders for the two ai slots give empty lists of updates and errors.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(aiai)", nullptr, nullptr));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "no method %s", method);
    }
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer) {
    const std::string property = name;
    // Reports version 3 of the dbusmenu protocol; the other properties are fixed as left-to-right
    // text, normal status and no icon theme paths.
    if (property == "Version") return g_variant_new_uint32(3);
    if (property == "TextDirection") return g_variant_new_string("ltr");
    if (property == "Status") return g_variant_new_string("normal");
    if (property == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    // Any other name is an UnknownProperty error and yields no value.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace shell::gtk
