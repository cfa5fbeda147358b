// A notification server for tests: owns org.freedesktop.Notifications on the session bus,
// records every Notify call as one JSON line, and emits the server's signals when told to.
//
//   recording_server RECORD_FILE [CAPABILITY,...]   (default: actions,body,sound)
//
// Prints "ready" on standard output once it owns the name. Commands on standard input, one
// per line: "invoke ID KEY" emits ActionInvoked, "close ID REASON" emits NotificationClosed,
// "hold" leaves every later Notify call unanswered.
// It ends when standard input closes.

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
// Serves both as the bus name that main requests and as the interface that emit puts on each
// signal.
constexpr const char* kInterface = "org.freedesktop.Notifications";

// GDBus checks the arguments of incoming calls against this XML before on_method sees them, so the
// types here must stay in step with the format strings there.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// State shared by on_method and on_command, which both receive it as their user data pointer. It
// lives in main's frame, which outlasts the main loop that runs them.
struct Server {
    std::string record_path;
    std::vector<std::string> capabilities{"actions", "body", "sound"};
    GDBusConnection* connection = nullptr;
    GMainLoop* loop = nullptr;
    guint32 next_id = 1;
    // After "hold": Notify calls are recorded but never answered, as a hung server does.
    bool holding = false;
    // Calls recorded while holding. Nothing takes them out again, so their callers get no reply.
    std::vector<GDBusMethodInvocation*> held;
};

// Keeps strings, booleans, 32-bit integers and bytes as plain JSON values. Any other type becomes
// a string in GVariant text form with its type noted, so an int64 of 5 is recorded as "int64 5".
nlohmann::json variant_to_json(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        return g_variant_get_string(value, nullptr);
    // gboolean is an int, so without the cast true would be recorded as the number 1.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return static_cast<bool>(g_variant_get_boolean(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE))
        return g_variant_get_byte(value);
    gchar* text = g_variant_print(value, TRUE);
    nlohmann::json out = text;
    g_free(text);
    return out;
}

// Broadcasts the signal, as no destination is given, and consumes the floating parameters. The
// flush waits for the message to be written out before on_command goes on to print "done".
void emit(Server& server, const char* name, GVariant* parameters) {
    g_dbus_connection_emit_signal(server.connection, nullptr, kPath, kInterface, name, parameters,
                                  nullptr);
    g_dbus_connection_flush_sync(server.connection, nullptr, nullptr);
}

// Replying gives up ownership of the invocation, so each branch replies exactly once. A Notify
// under hold is the one exception and is kept in held.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& server = *static_cast<Server*>(data);
    const std::string name = method;
    if (name == "GetCapabilities") {
        GVariantBuilder caps;
        g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
        for (const std::string& capability : server.capabilities)
            g_variant_builder_add(&caps, "s", capability.c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "recording-server", "tests", "1", "1.2"));
    } else if (name == "CloseNotification") {
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        // The reply goes out before the signal. The id is not compared with those handed out, so
        // closing any number yields a signal; reason 3 is the specification's code for a close by
        // this call.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        emit(server, "NotificationClosed", g_variant_new("(uu)", id, 3u));
    } else if (name == "Notify") {
        const gchar *app_name, *icon, *summary, *body;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        gint32 timeout = 0;
        // The &s formats borrow pointers into parameters, which must not be freed, while as and
        // a{sv} allocate iterators that are freed below.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &icon, &summary,
                      &body, &actions, &hints, &timeout);
        const guint32 id = server.next_id++;
        nlohmann::json record = {
            {"id", id},           {"app_name", app_name}, {"replaces_id", replaces}, {"icon", icon},
            {"summary", summary}, {"body", body},         {"timeout", timeout}};
        // Set up front so that a call without actions is recorded with [] and not without the key;
        // hints start as {} for the same reason.
        record["actions"] = nlohmann::json::array();
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action))
            record["actions"].push_back(action);
        record["hints"] = nlohmann::json::object();
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // The key is borrowed, but value is a new reference in each round and has to be released.
        while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
            record["hints"][key] = variant_to_json(value);
            g_variant_unref(value);
        }
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        {
            // Written before the reply, and the inner scope closes the file, so a caller that has
            // its answer can already read the line. Held calls are recorded too.
            std::ofstream out(server.record_path, std::ios::app);
            out << record.dump() << '\n';
        }
        if (server.holding)
            server.held.push_back(invocation);
        else
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    }
}

// Handles one input line per call and prints "done" even for an empty or unknown command, so a
// driver can wait for each effect. End of input or a read error stops the main loop.
gboolean on_command(GIOChannel* channel, GIOCondition, gpointer data) {
    auto& server = *static_cast<Server*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(server.loop);
        return G_SOURCE_REMOVE;
    }
    std::istringstream words(line ? line : "");
    g_free(line);
    std::string command;
    guint32 id = 0;
    // "invoke 3 buy" gives id 3 and leaves "buy" for the key, which ends at the next blank. "hold"
    // has no number, so id stays 0 and is not used.
    words >> command >> id;
    if (command == "invoke") {
        std::string key;
        words >> key;
        emit(server, "ActionInvoked", g_variant_new("(us)", id, key.c_str()));
    } else if (command == "hold") {
        server.holding = true;
    } else if (command == "close") {
        // Stays 2 when the line ends after the id: "close 5" emits (5, 2), while "close 5 1" emits
        // (5, 1).
        guint32 reason = 2;
        words >> reason;
        emit(server, "NotificationClosed", g_variant_new("(uu)", id, reason));
    }
    std::cout << "done" << std::endl;
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: recording_server RECORD_FILE [CAPABILITY,...]\n";
        return 2;
    }
    Server server;
    server.record_path = argv[1];
    if (argc == 3) {
        // The argument replaces the defaults instead of adding to them: "body,sound" leaves just
        // those two.
        server.capabilities.clear();
        std::istringstream list(argv[2]);
        for (std::string capability; std::getline(list, capability, ',');)
            server.capabilities.push_back(capability);
    }
    GError* error = nullptr;
    server.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!server.connection) {
        std::cerr << "no session bus: " << (error ? error->message : "?") << "\n";
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    // Registered before the name is requested, so that a client that sees the name finds the
    // object behind it.
    g_dbus_connection_register_object(server.connection, kPath, node->interfaces[0], &vtable,
                                      &server, nullptr, nullptr);
    // Without the flag, a name already taken would put this process in the queue for it; with it
    // the request is refused at once.
    GVariant* owned = g_dbus_connection_call_sync(
        server.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kInterface, 4u /*DO_NOT_QUEUE*/),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 answer = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &answer);
        g_variant_unref(owned);
    }
    // 1 is the bus's answer for primary owner. A failed call leaves answer at 0 and so ends here
    // too.
    if (answer != 1) {
        std::cerr << "cannot own " << kInterface << "\n";
        return 1;
    }
    server.loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Hang-up and error are watched as well, so that a closed input wakes on_command, which then
    // quits the loop.
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command,
                   &server);
    std::cout << "ready" << std::endl;
    g_main_loop_run(server.loop);
    g_io_channel_unref(input);
    g_dbus_node_info_unref(node);
    g_object_unref(server.connection);
    return 0;
}
