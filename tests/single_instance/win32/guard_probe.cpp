// Plays either side of the Windows guard for the tests.
//
//   guard_probe first <identifier> <record file>
//       Becomes the first copy (prints "first", or "not first" and exits 2), then serves
//       launch messages from its main loop, which also runs work posted to the main thread, as
//       the program's does. Launch messages reach the record through the program's hand-over
//       to the main thread, which appends each to the record file as one line: the working
//       folder and each argument, each written "x" + hex and separated by ",". It ends
//       (printing "ended") after a message whose arguments include "--end-first".
//   guard_probe second <identifier> [arguments...]
//       A later launch: hands over its working folder and its own command line.
//   guard_probe second-timed <identifier> [arguments...]
//       The same, then prints "took <milliseconds> ms" for the hand-over itself.
//   guard_probe send <identifier> <tag> <payload in hex>
//       Hands over a raw payload under any tag.
//   guard_probe send-filled <identifier> <tag> <size>
//       Hands over a payload of <size> letters "a", too long for a command line.
// A hand-over prints "answered", "not found" or "no answer" and exits 0.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/wide_text.hpp"
#include "single_instance/guard.hpp"
#include "single_instance/main_thread_hand_over.hpp"

namespace si = vq::single_instance;
using vq::narrow;

namespace {

std::string working_folder() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    if (::GetCurrentDirectoryW(size, folder.data()) == 0)
        return {};
    return narrow(folder.c_str());
}

// The process's own command line, program path first, the way a later launch sends it.
std::vector<std::string> command_line() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(narrow(args[i]));
    ::LocalFree(args);
    return out;
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int report(si::HandOverResult result) {
    switch (result) {
        case si::HandOverResult::Answered:
            say("answered");
            break;
        case si::HandOverResult::NotFound:
            say("not found");
            break;
        case si::HandOverResult::NoAnswer:
            say("no answer");
            break;
    }
    return 0;
}

// Work posted to the main thread arrives as this thread message.
constexpr UINT kRunPosted = WM_APP + 1;

si::MainThread this_main_thread() {
    const DWORD main_thread = ::GetCurrentThreadId();
    return {[main_thread] { return ::GetCurrentThreadId() == main_thread; },
            [main_thread](std::function<void()> work) {
                auto posted = std::make_unique<std::function<void()>>(std::move(work));
                if (::PostThreadMessageW(main_thread, kRunPosted, 0,
                                         reinterpret_cast<LPARAM>(posted.get())))
                    posted.release();
            }};
}

int run_first(const std::string& identifier, const std::wstring& record_file) {
    auto record = [&record_file](const si::LaunchRequest& request) {
        std::string line = "x" + hex(request.working_folder);
        bool end = false;
        for (const std::string& arg : request.args) {
            line += ",x" + hex(arg);
            end = end || arg == "--end-first";
        }
        line += "\n";
        if (FILE* file = ::_wfopen(record_file.c_str(), L"ab")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
        if (end)
            ::PostQuitMessage(0);
    };
    auto guard = si::claim_first_copy(*si::default_guard_folder(), identifier,
                                      si::hand_to_main_thread(this_main_thread(), record));
    if (!guard) {
        say("not first");
        return 2;
    }
    say("first");
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kRunPosted) {
            std::unique_ptr<std::function<void()>> work(
                reinterpret_cast<std::function<void()>*>(message.lParam));
            (*work)();
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    guard->reset();
    say("ended");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: guard_probe first|second|second-timed|send <identifier> ...\n", stderr);
        return 64;
    }
    const std::wstring mode = argv[1];
    const std::string identifier = narrow(argv[2]);
    const auto folder = *si::default_guard_folder();
    if (mode == L"first" && argc == 4)
        return run_first(identifier, argv[3]);
    if (mode == L"second") {
        return report(si::hand_over(folder, identifier, si::kLaunchDataTag,
                                    si::encode_launch_payload(working_folder(), command_line())));
    }
    if (mode == L"second-timed") {
        const auto started = std::chrono::steady_clock::now();
        const si::HandOverResult result =
            si::hand_over(folder, identifier, si::kLaunchDataTag,
                          si::encode_launch_payload(working_folder(), command_line()));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        report(result);
        std::printf("took %lld ms\n", static_cast<long long>(took.count()));
        return 0;
    }
    if (mode == L"send" && argc == 5) {
        const auto tag = static_cast<std::uint32_t>(std::wcstoul(argv[3], nullptr, 10));
        return report(si::hand_over(folder, identifier, tag, unhex(narrow(argv[4]))));
    }
    if (mode == L"send-filled" && argc == 5) {
        const auto tag = static_cast<std::uint32_t>(std::wcstoul(argv[3], nullptr, 10));
        const std::string payload(std::wcstoul(argv[4], nullptr, 10), 'a');
        return report(si::hand_over(folder, identifier, tag, payload));
    }
    std::fputs("guard_probe: unknown mode or wrong arguments\n", stderr);
    return 64;
}
