// The page bridge on WebKitGTK. The native message handler exists only in an isolated script
// world ("vq-bridge"); page scripts cannot see it, so every message comes through the world's
// script, which adds the calling frame's real address. The window's labels come from the
// content manager the message arrived at, never from the message.

#include <jsc/jsc.h>

#include "shell/bridge_dispatch.hpp"
#include "shell/bridge_scripts.hpp"
#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

constexpr const char* kWorld = "vq-bridge";
constexpr const char* kHandler = "vqBridge";

struct BridgeEndpoint {
    std::weak_ptr<WindowState> window;
    std::shared_ptr<PageSessions> sessions = std::make_shared<PageSessions>();
};

// Replies are built on the main thread, where WebKit objects live.
JSCContext* reply_context() {
    static JSCContext* context = jsc_context_new();
    return context;
}

void release_on_main_thread(WebKitScriptMessageReply* reply) {
    if (backend::is_main_thread()) {
        webkit_script_message_reply_unref(reply);
    } else {
        backend::post([reply] { webkit_script_message_reply_unref(reply); });
    }
}

// A Reply that answers the world's pending postMessage: a result as JSON text, a refusal as an
// error message. Settled from any thread; the answer is always sent from the main thread.
Reply reply_to(WebKitScriptMessageReply* message_reply) {
    webkit_script_message_reply_ref(message_reply);
    std::shared_ptr<WebKitScriptMessageReply> held(message_reply, release_on_main_thread);
    return Reply([held](bool ok, nlohmann::json value) {
        auto send = [held, ok, value = std::move(value)] {
            if (ok) {
                const std::string text = to_json_text(value);
                JSCValue* answer = jsc_value_new_string(reply_context(), text.c_str());
                webkit_script_message_reply_return_value(held.get(), answer);
                g_object_unref(answer);
            } else {
                std::string message =
                    value.is_string() ? value.get<std::string>() : to_json_text(value);
                // The engine takes the message as a C string: a NUL that a page put into a
                // command name would cut it short, so it travels as U+FFFD instead.
                for (std::size_t at = message.find('\0'); at != std::string::npos;
                     at = message.find('\0', at)) {
                    message.replace(at, 1, "\xEF\xBF\xBD");
                }
                webkit_script_message_reply_return_error_message(held.get(), message.c_str());
            }
        };
        if (backend::is_main_thread()) {
            send();
        } else {
            backend::post(std::move(send));
        }
    });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& endpoint = *static_cast<BridgeEndpoint*>(data);
    Reply answer = reply_to(reply);
    auto window = endpoint.window.lock();
    auto app = window ? window->app.lock() : nullptr;
    if (!window || !app) {
        answer.reject("the window is closed");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        answer.reject("invalid bridge message: expected text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    const std::string envelope = text ? text : "";
    g_free(text);
    const std::string& label = window->description.label;
    handle_bridge_message(AppHandle(app), label, label, envelope, endpoint.sessions,
                          std::move(answer));
    return TRUE;
}

void add_script(WebKitUserContentManager* content, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world
            ? webkit_user_script_new_for_world(
                  source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(WebKitUserContentManager* content, const std::shared_ptr<WindowState>& window) {
    auto* endpoint = new BridgeEndpoint{window};
    g_signal_connect_data(
        content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
        G_CALLBACK(on_message), endpoint,
        [](gpointer data, GClosure*) { delete static_cast<BridgeEndpoint*>(data); },
        static_cast<GConnectFlags>(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                           kWorld);

    // Worlds run their document-start scripts in no fixed order, so adding the isolated side
    // first does not make it listen first: the page side holds its calls until it does.
    add_script(content, bridge_scripts::isolated_world(), kWorld);
    auto app = window->app.lock();
    if (app && app->context.settings && app->context.settings->global_bridge) {
        for (const std::string& script :
             bridge_scripts::global_scripts(window->description.label)) {
            add_script(content, script, nullptr);
        }
    }
}

}  // namespace vq::shell::gtk
