// The fatal end as a Windows parent sees it: this program starts itself as the child that ends
// fatally, and reads the child's exit code and error stream.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "core/fatal.hpp"
#include "core/process.hpp"
#include "core/wide_text.hpp"

namespace {

struct ChildEnd {
    DWORD exit_code = 0;
    std::string error_output;  // standard output and standard error together
};

ChildEnd run_child(std::wstring_view role) {
    wchar_t self[MAX_PATH] = {};
    EXPECT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command_line = L"\"" + std::wstring(self) + L"\" " + std::wstring(role);
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    ::CloseHandle(write_end);
    ChildEnd end;
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
        ::CloseHandle(read_end);
        return end;
    }
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        end.error_output.append(buffer, got);
    ::CloseHandle(read_end);
    EXPECT_EQ(::WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(process.hProcess, &end.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return end;
}

// STATUS_STACK_BUFFER_OVERRUN, the status every fail-fast end reports.
constexpr DWORD kFailFastStatus = 0xC0000409;

TEST(FatalExitSeenByParent, StartUpFailureEndsByFailFastAfterOneLine) {
    const ChildEnd end = run_child(L"--fail-at-start");
    EXPECT_EQ(end.exit_code, kFailFastStatus) << std::hex << end.exit_code;
    // The child's atexit handler never runs: no clean-up.
    EXPECT_EQ(end.error_output, "không khởi động được VQ Rurivov: no window\n");
}

TEST(FatalExitSeenByParent, AnExceptionNothingCatchesOnAnyThreadEndsTheSameWay) {
    const ChildEnd end = run_child(L"--throw-on-a-thread");
    EXPECT_EQ(end.exit_code, kFailFastStatus) << std::hex << end.exit_code;
    EXPECT_EQ(end.error_output, "unhandled error: lost the connection\n");
}

TEST(FatalExitSeenByParent, AnOrderlyEndKeepsItsStatus) {
    const ChildEnd end = run_child(L"--exit-at-once");
    EXPECT_EQ(end.exit_code, 0u);
    EXPECT_EQ(end.error_output, "");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view role = argc == 2 ? argv[1] : "";
    if (!role.empty() && !role.starts_with("--gtest")) {
        std::atexit([] { std::fputs("clean-up ran\n", stderr); });
        if (role == "--fail-at-start")
            vq::fatal_at_start("no window");
        if (role == "--throw-on-a-thread") {
            vq::take_fatal_path_on_terminate();
            std::thread([] { throw std::runtime_error("lost the connection"); }).join();
        }
        if (role == "--exit-at-once")
            vq::exit_at_once(0);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
