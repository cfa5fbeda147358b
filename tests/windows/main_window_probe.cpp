// The main window in a small program with the program's resources, for its test under Wine
// (main_window_wine.py): made as the program makes window `main`, then asked for what a user
// sees of it and of the executable's resources. Writes one line per finding to the record.
//
//   main_window_probe.exe RECORD

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

#include "core/wide_text.hpp"
#include "shell/win32/main_window_win.hpp"
#include "shell/win32/message_loop_win.hpp"

namespace {

FILE* record = nullptr;

void write(const std::string& line) {
    std::fputs((line + "\n").c_str(), record);
    std::fflush(record);
}

std::string size_text(vq::shell::PhysicalSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The images of the executable's icon group 32512, as "<size>x<bits>" each, in order, with
// ":png" for an image stored as PNG.
std::string icon_group() {
#pragma pack(push, 2)
    struct GroupEntry {
        BYTE width, height, colours, reserved;
        WORD planes, bits;
        DWORD bytes;
        WORD id;
    };
#pragma pack(pop)
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));
    if (!found)
        return "none";
    const auto* group = static_cast<const WORD*>(LockResource(LoadResource(module, found)));
    const auto* entries = reinterpret_cast<const GroupEntry*>(group + 3);
    std::string out;
    for (WORD i = 0; i < group[2]; ++i) {
        const unsigned size = entries[i].width ? entries[i].width : 256;
        out += (i ? " " : "") + std::to_string(size) + "x" + std::to_string(entries[i].bits);
        // Stored as PNG: the image starts with PNG's signature.
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(3));
        const auto* bytes =
            image ? static_cast<const char*>(LockResource(LoadResource(module, image))) : nullptr;
        if (bytes && SizeofResource(module, image) > 8 && std::string(bytes + 1, 3) == "PNG")
            out += ":png";
    }
    return out;
}

// One string of the executable's version information, from the block "000004b0".
std::string version_string(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::string block(GetFileVersionInfoSizeW(path, &ignored), '\0');
    if (block.empty() ||
        !GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()))
        return "none";
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
        return "none";
    return vq::narrow(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace vq::shell::win32;
    if (argc != 2)
        return 64;
    record = _wfopen(argv[1], L"w");
    if (!record)
        return 1;
    use_per_monitor_dpi();
    if (auto loop = init_message_loop(); !loop) {
        write("failed " + loop.error().message);
        return 1;
    }
    auto window = MainWindow::create({L"VQ Rurivov", {1440, 900}, {820, 560}});
    if (!window) {
        write("failed " + window.error().message);
        return 1;
    }
    MainWindow& main = **window;
    main.show();
    wchar_t title[64] = {};
    GetWindowTextW(main.handle(), title, 64);
    write("title " + vq::narrow(title));
    write("class icon " + std::to_string(GetClassLongPtrW(main.handle(), GCLP_HICON) != 0));
    write("icon group " + icon_group());
    for (const wchar_t* name :
         {L"CompanyName", L"FileDescription", L"ProductName", L"FileVersion", L"ProductVersion"}) {
        write("version " + vq::narrow(name) + " " + version_string(name));
    }
    write("dpi " + std::to_string(main.dpi()));
    write("inner " + size_text(main.inner_size()));
    // As small as a user could drag it.
    SetWindowPos(main.handle(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    write("smallest inner " + size_text(main.inner_size()));

    main.on_destroyed = [] {
        write("destroyed");
        quit_message_loop();
    };
    // Work from another thread runs on the main thread, through the loop.
    std::thread worker([&main] {
        post_to_main_thread([&main] {
            write("posted work on the main thread " + std::to_string(is_main_thread()));
            PostMessageW(main.handle(), WM_CLOSE, 0, 0);
        });
    });
    run_message_loop();
    worker.join();
    write("loop ended");
    std::fclose(record);
    return 0;
}
