#include <windows.h>

#include <shellapi.h>

#include <string>

#include <boost/url/parse.hpp>

#include "app/open_external.hpp"
#include "core/ascii.hpp"
#include "core/wide_text.hpp"

namespace vq::app {

Result<void> open_externally(std::string_view url) {
    // The shell runs what it is given when that is a program's path or a file's: only an
    // address with a scheme of its own (not a drive letter) goes there, and never a file's.
    const auto address = boost::urls::parse_absolute_uri(url);
    if (!address || address->scheme().size() < 2 || ascii_lower(address->scheme()) == "file")
        return fail("not an address the desktop opens");
    const std::wstring text = widen(url);
    // The default verb of the address's handler, shown normally; nothing of the address is read
    // as parameters or a folder.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, text.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        return fail("the desktop cannot open the address (error " + std::to_string(result) + ")");
    return {};
}

}  // namespace vq::app
