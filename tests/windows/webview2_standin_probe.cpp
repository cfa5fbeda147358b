// A small host of the stand-in engine, for its test under Wine (webview2_standin_wine.py): it
// loads the loader from webview2-standin/ beside it through the program's own loader and
// environment code, makes the controller in a (message-only) window of its own, and answers as
// a host does:
//   - a navigation whose address holds "/blocked" is cancelled;
//   - every web message, of the top document or of a frame, is answered to the document it came
//     from with "from SOURCE: MESSAGE", SOURCE being the engine's own report of the sender;
//   - the message "quit" ends the probe with 0.
// The probe ends with 2 when nothing ends it within 60 s, with 1 when the engine fails it, and
// with 3 when a handler ran inside one of the probe's calls into the engine (it must run from
// the message loop), and with 4 when the engine takes a call from another thread.
//
//   webview2_standin_probe.exe

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/com_object_win.hpp"
#include "core/executable_path.hpp"
#include "shell/win32/webview2_environment_win.hpp"
#include "shell/win32/webview2_loader_win.hpp"

namespace {

using namespace vq::shell::win32;

// How deep the probe is inside its own calls into the engine, and whether a handler ran there:
// the engine calls handlers from the message loop only.
int inside_engine_call = 0;
bool handler_ran_inside_a_call = false;

template <class Call>
auto into_engine(Call call) {
    ++inside_engine_call;
    const auto result = call();
    --inside_engine_call;
    return result;
}

// A handler of the SDK's interface `Interface`, calling a function of its Invoke's parameters.
template <class Interface, class Invoke>
class Handler;
template <class Interface, class... Args>
class Handler<Interface, HRESULT (Interface::*)(Args...)> final : public vq::ComObject<Interface> {
  public:
    explicit Handler(std::function<HRESULT(Args...)> call) : call_(std::move(call)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        if (inside_engine_call > 0)
            handler_ran_inside_a_call = true;
        return call_(args...);
    }

  private:
    std::function<HRESULT(Args...)> call_;
};

template <class Interface, class Function>
Interface* handler(Function call) {
    return new Handler<Interface, decltype(&Interface::Invoke)>(std::move(call));
}

// Registers `made` with `add` and lets go of the probe's own reference.
template <class Interface, class Add>
void listen(Add add, Interface* made) {
    EventRegistrationToken token;
    into_engine([&] { return add(made, &token); });
    made->Release();
}

std::wstring take(LPWSTR text) {
    std::wstring copy = text ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

int exit_code = 0;

void fail() {
    exit_code = 1;
    PostQuitMessage(1);
}

// What a message from `source` is answered with; "quit" ends the probe.
std::wstring answer(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR source = nullptr;
    LPWSTR json = nullptr;
    args->get_Source(&source);
    args->get_WebMessageAsJson(&json);
    const std::wstring message = take(json);
    if (message == L"\"quit\"")
        PostQuitMessage(0);
    return L"from " + take(source) + L": " + message;
}

void on_frame(ICoreWebView2Frame* frame) {
    ICoreWebView2Frame2* frame2 = nullptr;
    if (FAILED(frame->QueryInterface(__uuidof(ICoreWebView2Frame2),
                                     reinterpret_cast<void**>(&frame2))))
        return fail();
    listen(
        [frame2](auto* made, auto* token) { return frame2->add_WebMessageReceived(made, token); },
        handler<ICoreWebView2FrameWebMessageReceivedEventHandler>(
            [](ICoreWebView2Frame* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                ICoreWebView2Frame2* from = nullptr;
                sender->QueryInterface(__uuidof(ICoreWebView2Frame2),
                                       reinterpret_cast<void**>(&from));
                from->PostWebMessageAsString(answer(args).c_str());
                from->Release();
                return S_OK;
            }));
    frame2->Release();
}

// What the engine answered a call from another thread.
HRESULT answer_off_thread = S_OK;

void on_web_view(ICoreWebView2* web_view) {
    std::thread([web_view] {
        answer_off_thread = web_view->Navigate(L"https://example.test/from-another-thread");
    }).join();
    listen([web_view](auto* made,
                      auto* token) { return web_view->add_NavigationStarting(made, token); },
           handler<ICoreWebView2NavigationStartingEventHandler>(
               [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                   LPWSTR uri = nullptr;
                   args->get_Uri(&uri);
                   if (take(uri).find(L"/blocked") != std::wstring::npos)
                       args->put_Cancel(TRUE);
                   return S_OK;
               }));
    listen([web_view](auto* made,
                      auto* token) { return web_view->add_WebMessageReceived(made, token); },
           handler<ICoreWebView2WebMessageReceivedEventHandler>(
               [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                   sender->PostWebMessageAsString(answer(args).c_str());
                   return S_OK;
               }));
    ICoreWebView2_4* web_view4 = nullptr;
    if (FAILED(web_view->QueryInterface(__uuidof(ICoreWebView2_4),
                                        reinterpret_cast<void**>(&web_view4))))
        return fail();
    listen(
        [web_view4](auto* made, auto* token) { return web_view4->add_FrameCreated(made, token); },
        handler<ICoreWebView2FrameCreatedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                ICoreWebView2Frame* frame = nullptr;
                args->get_Frame(&frame);
                on_frame(frame);
                frame->Release();
                return S_OK;
            }));
    web_view4->Release();
    auto* added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [](HRESULT, LPCWSTR) { return S_OK; });
    into_engine(
        [&] { return web_view->AddScriptToExecuteOnDocumentCreated(L"window.probe = 1;", added); });
    added->Release();
    into_engine([&] { return web_view->Navigate(L"https://example.test/start"); });
}

// Held for the whole run, as a host holds its controller.
ICoreWebView2Controller* controller = nullptr;

void on_environment(ICoreWebView2Environment* environment, HWND window) {
    auto* made = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [](HRESULT result, ICoreWebView2Controller* made) {
            if (FAILED(result) || !made)
                return fail(), S_OK;
            controller = made;
            controller->AddRef();
            controller->put_Bounds(RECT{0, 0, 640, 480});
            ICoreWebView2* web_view = nullptr;
            controller->get_CoreWebView2(&web_view);
            on_web_view(web_view);
            web_view->Release();
            return S_OK;
        });
    const HRESULT started =
        into_engine([&] { return environment->CreateCoreWebView2Controller(window, made); });
    made->Release();
    if (FAILED(started))
        fail();
}

}  // namespace

int wmain() {
    auto loader =
        WebView2Loader::load(vq::current_executable_path()->parent_path() / L"webview2-standin");
    auto settings = prepare_environment("vq-standin-probe");
    if (!loader || !settings) {
        std::fprintf(stderr, "%s\n", (!loader ? loader.error() : settings.error()).message.c_str());
        return 1;
    }
    // A message-only window: the probe runs without a display, and the stand-in shows nothing.
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window (error %lu)\n", GetLastError());
        return 1;
    }
    auto started = start_environment(*loader, *settings, [window](auto environment) {
        if (!environment)
            return fail();
        on_environment(*environment, window);
    });
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().message.c_str());
        return 1;
    }
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) {
        exit_code = 2;
        PostQuitMessage(2);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (controller) {
        controller->Close();
        controller->Release();
    }
    if (answer_off_thread != RPC_E_WRONG_THREAD) {
        std::fprintf(stderr, "a call from another thread was taken (%ld)\n", answer_off_thread);
        return 4;
    }
    if (handler_ran_inside_a_call) {
        std::fprintf(stderr, "a handler ran inside the call that registered it\n");
        return 3;
    }
    return exit_code;
}
