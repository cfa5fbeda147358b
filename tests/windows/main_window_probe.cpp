// The main window in a small program, for its test under Wine (main_window_wine.py): made as
// the program makes window `main`, then asked for what a user sees of it. Writes one line per
// finding to the record.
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
