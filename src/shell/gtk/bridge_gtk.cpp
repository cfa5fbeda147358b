// The page bridge on WebKitGTK. The bridge's native function exists only in its isolated script
// world (the window's web-process extension puts it there); page scripts cannot see it, so every
// message comes through the world's script. WebKitGTK reports no calling frame with a message,
// so the caller's address is the one that world read, sent beside the call.

#include <string>

#include "shell/gtk/native.hpp"
#include "shell/gtk/page_channel_names.hpp"
#include "shell/gtk/page_channel_text.hpp"

namespace vq::shell::gtk {

namespace {

void release_on_main_thread(WebKitUserMessage* message) {
    if (backend::is_main_thread()) {
        g_object_unref(message);
    } else {
        backend::post([message] { g_object_unref(message); });
    }
}

// Answers the world's pending call: a result as JSON text, a refusal as an error message.
// Called from any thread; the answer is always sent from the main thread.
backend::Respond respond_to(WebKitUserMessage* message) {
    std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)),
                                            release_on_main_thread);
    return [held](bool ok, std::string text) {
        auto send = [held, ok, text = std::move(text)] {
            GVariant* parts[] = {
                g_variant_new_boolean(ok),
                page_channel::message_text(text.c_str(), static_cast<gssize>(text.size()))};
            webkit_user_message_send_reply(
                held.get(),
                webkit_user_message_new(page_channel::kBridgeCall, g_variant_new_tuple(parts, 2)));
        };
        if (backend::is_main_thread()) {
            send();
        } else {
            backend::post(std::move(send));
        }
    };
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (g_strcmp0(webkit_user_message_get_name(message), page_channel::kBridgeCall) != 0)
        return FALSE;
    auto& native = *static_cast<NativeWindow*>(data);
    backend::Respond respond = respond_to(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(page_channel::kBridgeCallType))) {
        respond(false,
                "invalid bridge message: expected the caller's address, session, command "
                "and arguments");
        return TRUE;
    }
    const char* caller_url = nullptr;
    const char* session = nullptr;
    const char* command = nullptr;
    const char* arguments = nullptr;
    g_variant_get(parameters, "(&s&s&s&s)", &caller_url, &session, &command, &arguments);
    if (native.events.message) {
        native.events.message({caller_url, session, command, arguments}, std::move(respond));
    } else {
        respond(false, "the window is closed");
    }
    return TRUE;
}

}  // namespace

void add_page_script(WebKitUserContentManager* content, const backend::PageScript& page_script) {
    const char* source = page_script.source.c_str();
    WebKitUserScript* script =
        page_script.world.empty()
            ? webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               page_script.world.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

void install_bridge(NativeWindow& native) {
    g_signal_connect(native.web_view, "user-message-received", G_CALLBACK(on_message), &native);
}

}  // namespace vq::shell::gtk
