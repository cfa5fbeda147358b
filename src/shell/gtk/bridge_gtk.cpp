// The page bridge on WebKitGTK. The native message handler exists only in the bridge's isolated
// script world; page scripts cannot see it, so every message comes through the world's script.
// WebKitGTK reports no calling frame with a script message (the web view's address is the top
// document's, not a frame's), so the caller's address is the one that world read, posted
// beside the envelope: {url: location.href, envelope: "<JSON text>"}.

#include <jsc/jsc.h>

#include <optional>
#include <string>

#include "shell/gtk/native.hpp"

namespace vq::shell::gtk {

namespace {

// The name the isolated world's script posts to (window.webkit.messageHandlers.vqBridge).
constexpr const char* kHandler = "vqBridge";

void release_reply_on_main_thread(WebKitScriptMessageReply* reply) {
    if (backend::is_main_thread()) {
        webkit_script_message_reply_unref(reply);
    } else {
        backend::post([reply] { webkit_script_message_reply_unref(reply); });
    }
}

void release_context_on_main_thread(JSCContext* context) {
    if (backend::is_main_thread()) {
        g_object_unref(context);
    } else {
        backend::post([context] { g_object_unref(context); });
    }
}

// Answers the world's pending postMessage: a result as JSON text, a refusal as an error
// message. Called from any thread; the answer is always sent from the main thread. The answer
// is made in the engine's own context that carried the message: a context of ours would keep
// a whole script engine alive in this process for as long as it runs.
backend::Respond respond_to(WebKitScriptMessageReply* message_reply, JSCContext* message_context) {
    webkit_script_message_reply_ref(message_reply);
    std::shared_ptr<WebKitScriptMessageReply> held(message_reply, release_reply_on_main_thread);
    std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(message_context)),
                                        release_context_on_main_thread);
    return [held, context](bool ok, std::string text) {
        auto send = [held, context, ok, text = std::move(text)]() mutable {
            if (ok) {
                JSCValue* answer = jsc_value_new_string(context.get(), text.c_str());
                webkit_script_message_reply_return_value(held.get(), answer);
                g_object_unref(answer);
            } else {
                // The engine takes the message as a C string: a NUL that a page put into a
                // command name would cut it short, so it travels as U+FFFD instead.
                for (std::size_t at = text.find('\0'); at != std::string::npos;
                     at = text.find('\0', at)) {
                    text.replace(at, 1, "\xEF\xBF\xBD");
                }
                webkit_script_message_reply_return_error_message(held.get(), text.c_str());
            }
        };
        if (backend::is_main_thread()) {
            send();
        } else {
            backend::post(std::move(send));
        }
    };
}

// A text property of a posted object; nothing when the value is no object or the property
// no text.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object))
        return std::nullopt;
    JSCValue* property = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (jsc_value_is_string(property)) {
        char* chars = jsc_value_to_string(property);
        text = chars ? chars : "";
        g_free(chars);
    }
    g_object_unref(property);
    return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& native = *static_cast<NativeWindow*>(data);
    backend::Respond respond = respond_to(reply, jsc_value_get_context(value));
    auto caller_url = string_property(value, "url");
    auto envelope = string_property(value, "envelope");
    if (!envelope) {
        respond(false, "invalid bridge message: expected text");
        return TRUE;
    }
    if (!caller_url) {
        respond(false, "invalid bridge message: the caller's address is missing");
        return TRUE;
    }
    if (native.events.message) {
        native.events.message(std::move(*caller_url), std::move(*envelope), std::move(respond));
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
    g_signal_connect(native.content,
                     (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                     G_CALLBACK(on_message), &native);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        native.content, kHandler, native.message_world.c_str());
}

}  // namespace vq::shell::gtk
