// The window's extension in every web process: it gives the program's isolated script world the
// functions that carry its messages to the window, as the engine's plain user messages. Page
// scripts never see them: they exist only in that world, and the navigation layer's only in the
// top-level document. Answers come back to the bridge's caller as calls of the function it
// handed over.

#include <webkit2/webkit-web-extension.h>

#include "shell/gtk/page_channel_names.hpp"
#include "shell/gtk/page_channel_text.hpp"

namespace {

namespace names = vq::shell::gtk::page_channel;

WebKitWebExtension* the_extension = nullptr;

// A script's string as a message's text (it may not convert to UTF-8).
GVariant* text_of(const char* text) {
    return names::message_text(text != nullptr ? text : "", -1);
}

// The page a function was made for; nothing once it is gone.
WebKitWebPage* page_of(gpointer page_id) {
    return webkit_web_extension_get_page(the_extension, *static_cast<guint64*>(page_id));
}

gpointer new_page_id(WebKitWebPage* page) {
    auto* id = g_new(guint64, 1);
    *id = webkit_web_page_get_id(page);
    return id;
}

void on_bridge_reply(GObject* page, GAsyncResult* result, gpointer data) {
    auto* answer = static_cast<JSCValue*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error);
    gboolean ok = FALSE;
    const char* text = "the window did not answer";
    GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
    if (parameters != nullptr &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(names::kBridgeReplyType))) {
        g_variant_get(parameters, "(b&s)", &ok, &text);
    }
    JSCValue* returned =
        jsc_value_function_call(answer, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, text, G_TYPE_NONE);
    g_object_unref(returned);
    jsc_context_clear_exception(jsc_value_get_context(answer));
    if (reply != nullptr)
        g_object_unref(reply);
    g_clear_error(&error);
    g_object_unref(answer);
}

// vqBridge(callerAddress, session, command, arguments, answer)
void call_bridge(const char* caller, const char* session, const char* command,
                 const char* arguments, JSCValue* answer, gpointer page_id) {
    WebKitWebPage* page = page_of(page_id);
    if (page == nullptr || !jsc_value_is_function(answer))
        return;
    GVariant* parameters[] = {text_of(caller), text_of(session), text_of(command),
                              text_of(arguments)};
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(names::kBridgeCall, g_variant_new_tuple(parameters, 4)),
        nullptr, on_bridge_reply, g_object_ref(answer));
}

void send_address(gpointer page_id, const char* name, const char* address) {
    WebKitWebPage* page = page_of(page_id);
    if (page == nullptr)
        return;
    GVariant* parameters[] = {text_of(address)};
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(name, g_variant_new_tuple(parameters, 1)), nullptr, nullptr,
        nullptr);
}

// vqLeave(address)
void leave_by_link(const char* address, gpointer page_id) {
    send_address(page_id, names::kLinkLeaving, address);
}

// vqNavigating(address)
void announce_navigation(const char* address, gpointer page_id) {
    send_address(page_id, names::kNavigating, address);
}

// vqClicked(address)
void report_click(const char* address, gpointer page_id) {
    send_address(page_id, names::kClicked, address);
}

// Makes a function of one address a global of the world's context, for messages of `page`.
void define_address_function(JSCContext* context, const char* name, GCallback function,
                             WebKitWebPage* page) {
    JSCValue* value = jsc_value_new_function(context, name, function, new_page_id(page), g_free,
                                             G_TYPE_NONE, 1, G_TYPE_STRING);
    jsc_context_set_value(context, name, value);
    g_object_unref(value);
}

// The engine clears the world's window object for every new document, before the document's
// scripts of that world run.
void on_world_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* bridge = jsc_value_new_function(
        context, names::kBridgeCall, G_CALLBACK(call_bridge), new_page_id(page), g_free,
        G_TYPE_NONE, 5, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
    jsc_context_set_value(context, names::kBridgeCall, bridge);
    g_object_unref(bridge);
    if (webkit_frame_is_main_frame(frame)) {
        define_address_function(context, names::kLinkLeaving, G_CALLBACK(leave_by_link), page);
        define_address_function(context, names::kNavigating, G_CALLBACK(announce_navigation), page);
        define_address_function(context, names::kClicked, G_CALLBACK(report_click), page);
    }
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
    auto* world = const_cast<GVariant*>(data);
    if (world == nullptr || !g_variant_is_of_type(world, G_VARIANT_TYPE(names::kWorldType))) {
        g_warning("the window's page channel got no script world");
        return;
    }
    the_extension = extension;
    const char* name = nullptr;
    g_variant_get(world, "(&s)", &name);
    // A world named as the window names it is the same world as the window's scripts run in.
    // It lives as long as the process.
    g_signal_connect(webkit_script_world_new_with_name(name), "window-object-cleared",
                     G_CALLBACK(on_world_cleared), nullptr);
}
