// What the Windows shell is never handed: it runs a program's path or opens a file as readily as
// it opens a web address, so only an address with a scheme of its own reaches it. Each case here
// would start or open something on the machine if it got through; none may reach the shell.
#include <gtest/gtest.h>

#include <string_view>

#include "app/open_external.hpp"

namespace vq::app {
namespace {

TEST(OpenExternally, WhatIsNoAddressOfItsOwnNeverReachesTheShell) {
    constexpr std::string_view kRefused[] = {
        "calc.exe",
        "C:\\Windows\\System32\\calc.exe",
        "C:/Windows/System32/calc.exe",
        "c:calc.exe",
        "\\\\server\\share\\setup.exe",
        "/dl/report.pdf",
        "file:///C:/Windows/System32/calc.exe",
        "FILE://server/share/setup.exe",
        "cmd /c calc.exe",
        "",
    };
    for (const std::string_view address : kRefused) {
        const auto opened = open_externally(address);
        ASSERT_FALSE(opened) << address;
        EXPECT_EQ(opened.error().message, "not an address the desktop opens") << address;
    }
}

}  // namespace
}  // namespace vq::app
