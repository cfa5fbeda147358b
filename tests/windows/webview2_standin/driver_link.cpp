#include "driver_link.hpp"

#include <objbase.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "main_thread.hpp"

namespace standin {

namespace {

SOCKET link = INVALID_SOCKET;
std::mutex sending;

void read_commands(SOCKET from, std::function<void(const Json&)> run) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const int got = recv(from, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;  // the test has gone; the engine goes on without it
        pending.append(buffer, static_cast<std::size_t>(got));
        // One recv may bring several lines or only part of one; what follows the last newline
        // stays in pending until the rest arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // The task copies run and line because the loop moves on before it need have run.
            // parse is told not to throw, so bad text is reported instead of raising an exception.
            post([run, line] {
                Json command = Json::parse(line, nullptr, false);
                if (command.is_discarded() || !command.is_object())
                    report({{"event", "error"}, {"message", "not a JSON object: " + line}});
                else
                    run(command);
            });
        }
    }
}

}  // namespace

HRESULT connect_driver(std::function<void(const Json&)> run) {
    const char* named = std::getenv("VQ_STANDIN_ENGINE_DRIVER");
    // A second call finds the link open and keeps the first connection and its run.
    if (!named || !*named || link != INVALID_SOCKET)
        return S_OK;
    const std::string address(named);
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return E_INVALIDARG;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return E_FAIL;
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
    if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1)
        return E_INVALIDARG;
    SOCKET made = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET)
        return HRESULT_FROM_WIN32(WSAGetLastError());
    if (connect(made, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = WSAGetLastError();
        closesocket(made);
        return HRESULT_FROM_WIN32(error);
    }
    link = made;
    std::thread(read_commands, made, std::move(run)).detach();
    return S_OK;
}

void report(const Json& event) {
    if (link == INVALID_SOCKET)
        return;
    // dump escapes newlines inside strings, so the one added here is the only one in the line;
    // invalid UTF-8 is replaced, where the default would throw.
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(sending);
    for (std::size_t sent = 0; sent < line.size();) {
        const int wrote = send(link, line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (wrote <= 0)
            return;
        sent += static_cast<std::size_t>(wrote);
    }
}

std::string utf8(const wchar_t* text) {
    if (!text || !*text)
        return {};
    // Length -1 makes the count include the terminator: L"abc" gives 4, and the resize below
    // leaves 3.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
    return out;
}

}  // namespace standin
