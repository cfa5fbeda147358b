/*
 * Reads and replaces the state file through Win32 calls. A save starts in prepare_save, which
 * calls back into save_target and replaceable here; the text then goes to a new file beside the
 * target, which is flushed, closed and moved over it in that order. When a step fails after the
 * temporary file exists, that file is deleted. Win32 reports failures in the thread's last-error
 * value, so messages are built before cleanup calls can change it.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/wide_text.hpp"
#include "window_state/state_file.hpp"
#include "window_state/state_file_save.hpp"

namespace vq::window_state {

namespace {

constexpr DWORD kReadBlock = 8192;

// FormatMessageW allocates the buffer itself here, so the text is copied and the buffer released
// with LocalFree. When no text is found the code still shows: 5 would give "error (os error 5)".
std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
    if (text != nullptr)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    return (message.empty() ? std::string("error") : narrow(message)) + " (os error " +
           std::to_string(error) + ")";
}

// Fetches the last error before the string building below can disturb it. Callers must make no
// other Win32 call between the failure and this one.
Error system_error(std::string_view what, const std::filesystem::path& path) {
    const DWORD error = ::GetLastError();
    return Error{std::string(what) + " " + narrow(path.native()) + ": " + system_message(error)};
}

// Owns one handle and closes it once. Copying is deleted because two owners would close the same
// handle twice.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid())
            ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }
    // Leaves INVALID_HANDLE_VALUE behind, so the destructor does not close the handle a second
    // time.
    bool close() { return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)); }

  private:
    HANDLE handle_;
};

// A temporary file beside `file` that did not exist before, open for writing through to the
// disk.
Result<std::pair<std::filesystem::path, HANDLE>> create_temporary(
    const std::filesystem::path& file) {
    // CREATE_NEW fails on a name that exists, so no existing file is overwritten, and only that
    // error moves on to the next number. Process 1234 tries the ending 1234-0, then 1234-1, and
    // gives up after 1234-100.
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path temporary =
            file.native() + std::filesystem::path(kTemporarySuffix).native() +
            std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        const HANDLE handle =
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            return std::pair(std::move(temporary), handle);
        if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
            return fail(system_error("cannot create", temporary));
    }
}

}  // namespace

// The file a save replaces: the final target when the name is a link, so that the link stays.
std::filesystem::path save_target(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return file;
    // Asks for no read or write access, which is enough to query the name. The open follows the
    // link, and backup semantics lets it succeed on a folder too, which replaceable then refuses.
    const Handle target(::CreateFileW(file.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target.valid())
        return file;  // a dangling link: the save refuses it below
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(target.get(), final_path.data(),
                                               static_cast<DWORD>(final_path.size()), 0);
    // When the buffer is too small the result is the needed size with the terminator; otherwise it
    // is the length without it. If the second try does not fit either, the name is returned
    // unresolved.
    if (length >= final_path.size()) {
        final_path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(target.get(), final_path.data(),
                                             static_cast<DWORD>(final_path.size()), 0);
    }
    if (length == 0 || length >= final_path.size())
        return file;
    final_path.resize(length);
    // "\\?\C:\..." back to the plain form the rest of the save works with.
    if (final_path.starts_with(L"\\\\?\\") && final_path.size() > 6 && final_path[5] == L':')
        final_path.erase(0, 4);
    // A network target, "\\?\UNC\...", has an N and not a colon at index 5, so it keeps its
    // prefix.
    return final_path;
}

// Plain: no folder, link or device.
Result<void> replaceable(const std::filesystem::path& target) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &info)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return {};
        ::SetLastError(error);
        return fail(system_error("cannot inspect", target));
    }
    const std::string name = narrow(target.native());
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return fail(name + " is not a regular file; it is left alone");
    // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes. The low half
    // alone would make such a file look empty.
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > kMaxStateFileBytes)
        return fail(name + " is larger than a window state file; it is left alone");
    return {};
}

std::string shown_path(const std::filesystem::path& path) {
    return narrow(path.native());
}

WindowStateTable read_state_file(const std::filesystem::path& file) {
    const Handle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid())
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes and consoles are not disk files and are refused before the first ReadFile, which could
    // wait on them.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    std::string text;
    char block[kReadBlock];
    // The size is held to while reading: the file may grow after it was opened.
    while (true) {
        DWORD got = 0;
        if (!::ReadFile(handle.get(), block, sizeof block, &got, nullptr))
            return {};
        if (got == 0)
            break;
        text.append(block, got);
        if (text.size() > kMaxStateFileBytes)
            return {};
    }
    return parse_window_state(text).value_or(WindowStateTable{});
}

Result<void> write_state_file(const std::filesystem::path& link_or_file, std::string_view text) {
    auto prepared = prepare_save(link_or_file);
    if (!prepared)
        return propagate(prepared);
    const std::filesystem::path& file = *prepared;

    auto temporary = create_temporary(file);
    if (!temporary)
        return propagate(temporary);
    const auto& [temporary_path, raw_handle] = *temporary;
    Handle handle(raw_handle);
    std::string_view rest = text;
    bool written = true;
    // WriteFile may take fewer bytes than asked, so the loop sends what remains. A success that
    // wrote nothing counts as a failure; otherwise the loop might not end.
    while (written && !rest.empty()) {
        DWORD wrote = 0;
        written = ::WriteFile(handle.get(), rest.data(), static_cast<DWORD>(rest.size()), &wrote,
                              nullptr) &&
                  wrote > 0;
        rest.remove_prefix(written ? wrote : 0);
    }
    written = written && ::FlushFileBuffers(handle.get());
    if (!written) {
        Error error = system_error("cannot write", temporary_path);
        handle.close();
        ::DeleteFileW(temporary_path.c_str());
        return fail(std::move(error));
    }
    // The file was opened without sharing, so the move below would fail while this handle is open.
    handle.close();
    // One rename, carried through to the disk before the call returns: the file is either the
    // old one or the new one. (ReplaceFileW would keep more of the old file's metadata, but
    // replaces in several steps.)
    if (!::MoveFileExW(temporary_path.c_str(), file.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Error error = system_error("cannot replace", file);
        ::DeleteFileW(temporary_path.c_str());
        return fail(std::move(error));
    }
    return {};
}

}  // namespace vq::window_state
