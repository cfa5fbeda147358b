// The user's folders on Windows: the shell's known folders. The App* kinds are the identifier's
// folder in the roaming (settings, data) or local (cache, logs, machine-bound data) application
// data folder.
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <filesystem>

#include "core/executable_path.hpp"
#include "core/wide_text.hpp"
#include "shell/base_directories.hpp"

namespace vq::shell {

namespace {

// The system allocates the path, so it is copied into a wstring before CoTaskMemFree. The free
// runs on failure too, as the API requires, and accepts null.
std::optional<std::wstring> known(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::wstring> folder;
    if (SUCCEEDED(result) && path != nullptr)
        folder = std::wstring(path);
    ::CoTaskMemFree(path);
    return folder;
}

// Passes a missing folder through, so the switch can wrap known() directly without testing it
// first.
std::optional<std::string> utf8(std::optional<std::wstring> folder) {
    if (!folder)
        return std::nullopt;
    return narrow(*folder);
}

// Joins in wide characters and converts to UTF-8 only at the end: on Windows, a filesystem path
// built from a narrow string would be read in the process's code page and could garble non-ASCII
// names. Children must be relative, since an absolute one replaces the parent.
std::optional<std::string> inside(std::optional<std::wstring> parent,
                                  std::initializer_list<std::string_view> children) {
    if (!parent)
        return std::nullopt;
    std::filesystem::path path(*parent);
    for (std::string_view child : children)
        path /= widen(child);
    return narrow(path.native());
}

std::optional<std::string> temporary_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure. When the buffer is too small the call returns the size it needs, which
    // is above MAX_PATH, and the buffer must then not be read.
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    std::wstring folder(buffer, length);
    // The system's answer ends in a separator; no other folder here does.
    if (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return narrow(folder);
}

std::optional<std::string> executable_folder() {
    const auto self = current_executable_path();
    if (!self)
        return std::nullopt;
    return narrow(self->parent_path().native());
}

}  // namespace

std::optional<std::string> base_directory(BaseDirectory kind, std::string_view identifier) {
    switch (kind) {
        case BaseDirectory::Audio:
            return utf8(known(FOLDERID_Music));
        case BaseDirectory::Cache:
        case BaseDirectory::LocalData:
            return utf8(known(FOLDERID_LocalAppData));
        case BaseDirectory::Config:
        case BaseDirectory::Data:
            return utf8(known(FOLDERID_RoamingAppData));
        case BaseDirectory::Document:
            return utf8(known(FOLDERID_Documents));
        case BaseDirectory::Download:
            return utf8(known(FOLDERID_Downloads));
        case BaseDirectory::Picture:
            return utf8(known(FOLDERID_Pictures));
        case BaseDirectory::Public:
            return utf8(known(FOLDERID_Public));
        case BaseDirectory::Video:
            return utf8(known(FOLDERID_Videos));
        case BaseDirectory::Resource:
            return executable_folder();
        case BaseDirectory::Temp:
            return temporary_folder();
        case BaseDirectory::AppConfig:
        case BaseDirectory::AppData:
            return inside(known(FOLDERID_RoamingAppData), {identifier});
        // These two kinds share one folder, so clearing the AppCache folder as a whole would also
        // delete AppLocalData and the logs below.
        case BaseDirectory::AppLocalData:
        case BaseDirectory::AppCache:
            return inside(known(FOLDERID_LocalAppData), {identifier});
        case BaseDirectory::AppLog:
            return inside(known(FOLDERID_LocalAppData), {identifier, "logs"});
        case BaseDirectory::Desktop:
            return utf8(known(FOLDERID_Desktop));
        case BaseDirectory::Font:
            return utf8(known(FOLDERID_Fonts));
        case BaseDirectory::Home:
            return utf8(known(FOLDERID_Profile));
        case BaseDirectory::Template:
            return utf8(known(FOLDERID_Templates));
        // Windows keeps no per-user folder of programs or of run-time files.
        case BaseDirectory::Executable:
        case BaseDirectory::Runtime:
            return std::nullopt;
    }
    // Every enumerator returns above; this answers a number outside the enum.
    return std::nullopt;
}

}  // namespace vq::shell
