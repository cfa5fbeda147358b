#pragma once

// The stand-in's line to the test that drives it: a loopback TCP connection to the port named by
// VQ_STANDIN_ENGINE_DRIVER ("127.0.0.1:PORT"), one JSON object a line each way. The test sends
// commands (what the engine is to do as a page or a user would make it); the stand-in reports
// what the host did. Commands run on the engine's thread. Without the variable the stand-in runs
// alone: nothing is reported and no command arrives.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/com_text_win.hpp"

namespace standin {

using Json = nlohmann::json;

// Connects when the variable names a driver; S_OK when it names none. Commands are handed to
// `run` on the engine's thread.
HRESULT connect_driver(std::function<void(const Json& command)> run);

void report(const Json& event);

std::string utf8(const wchar_t* text);
std::wstring wide(std::string_view text);
using vq::copy_to_com_text;

}  // namespace standin
