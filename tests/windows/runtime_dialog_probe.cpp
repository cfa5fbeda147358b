// The dialog of a missing WebView2 runtime in a small program with the program's manifest, for
// its test under Wine (runtime_dialog_wine.py): the main thread shows the dialog as the program
// does; a second thread plays the user. It waits for the dialog, writes what the dialog holds
// to the record, activates its link as a click does, checks that the dialog is still open, and
// presses OK. The main thread then records how the dialog ended.
//
//   runtime_dialog_probe.exe RECORD

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/wide_text.hpp"
#include "shell/win32/runtime_missing_dialog_win.hpp"

namespace {

FILE* record = nullptr;

void write(const std::string& line) {
    std::fputs((line + "\n").c_str(), record);
    std::fflush(record);
}

struct Found {
    DWORD thread;
    HWND dialog = nullptr;
};

HWND wait_for_dialog(DWORD thread) {
    for (int i = 0; i < 600; ++i) {
        Found found{thread};
        EnumThreadWindows(
            thread,
            [](HWND window, LPARAM data) -> BOOL {
                wchar_t title[64] = {};
                GetWindowTextW(window, title, 64);
                if (IsWindowVisible(window) && std::wstring(title) == L"Error") {
                    reinterpret_cast<Found*>(data)->dialog = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found.dialog)
            return found.dialog;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

std::wstring class_of(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

struct Controls {
    HWND link = nullptr;
    HWND ok = nullptr;
};

void play_the_user(DWORD main_thread) {
    HWND dialog = wait_for_dialog(main_thread);
    if (!dialog) {
        write("no dialog");
        return;
    }
    write("owner " + std::to_string(GetWindow(dialog, GW_OWNER) != nullptr));
    Controls controls;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
            auto& controls = *reinterpret_cast<Controls*>(data);
            const std::wstring name = class_of(child);
            write("control " + vq::narrow(name) + " " + vq::narrow(text_of(child)));
            if (name == WC_LINK)
                controls.link = child;
            if (name == L"Button" && GetDlgCtrlID(child) == IDOK)
                controls.ok = child;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&controls));
    if (controls.link) {
        // What a click on the link sends the dialog.
        NMLINK click{};
        click.hdr.hwndFrom = controls.link;
        click.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(controls.link));
        click.hdr.code = NM_CLICK;
        click.item.mask = LIF_ITEMINDEX | LIF_URL | LIF_ITEMID;
        click.item.iLink = 0;
        SendMessageW(controls.link, LM_GETITEM, 0, reinterpret_cast<LPARAM>(&click.item));
        write("link " + vq::narrow(click.item.szUrl));
        SendMessageW(dialog, WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        write("open after the link " + std::to_string(IsWindow(dialog) && IsWindowVisible(dialog)));
    }
    if (controls.ok)
        SendMessageW(controls.ok, BM_CLICK, 0, 0);
    else
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 64;
    record = _wfopen(argv[1], L"w");
    if (!record)
        return 1;
    std::thread user(play_the_user, GetCurrentThreadId());
    const auto shown = vq::shell::win32::show_runtime_missing_dialog();
    write(shown ? "closed" : "failed " + shown.error().message);
    user.join();
    std::fclose(record);
    return 0;
}
