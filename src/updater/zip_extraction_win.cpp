#include <windows.h>

#include <string>
#include <vector>

#include "core/path_text.hpp"
#include "core/wide_text.hpp"
#include "updater/installer_launcher.hpp"
#include "updater/zip_entries.hpp"
#include "updater/zip_extraction.hpp"

namespace vq::updater {

namespace {

std::string last_error_text() {
    return system_error_message(static_cast<int>(::GetLastError()));
}

// A name Windows would read as something else: a stream of a file ("a:b"), a wildcard, a
// character no file name may hold. Device names are harmless: paths below are given in the
// "\\?\" form, which names files literally.
bool is_windows_file_name(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// What is at `path`: nothing, a real folder, a real file, or a reparse point (a link or a
// junction, which extraction never passes through or writes over).
enum class Found { nothing, folder, file, reparse_point };

Found what_is_at(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Found::nothing;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Found::reparse_point;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Found::folder : Found::file;
}

// Creates the folders leading to an entry, refusing to pass through anything that is not a real
// folder; returns the last folder's path.
Result<std::wstring> make_parents(std::wstring path, const std::vector<std::string>& components,
                                  std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        path += L'\\';
        path += widen(components[i]);
        if (!::CreateDirectoryW(path.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return fail(last_error_text());
        }
        if (what_is_at(path) != Found::folder) {
            return fail("`" + components[i] + "` is not a folder");
        }
    }
    return path;
}

Result<void> write_all(HANDLE file, std::span<const char> data) {
    while (!data.empty()) {
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
            written == 0) {
            return fail(last_error_text());
        }
        data = data.subspan(written);
    }
    return {};
}

}  // namespace

UpdateResult<void> extract_zip(std::span<const std::uint8_t> bytes,
                               const std::filesystem::path& folder) {
    auto archive = ZipReader::open(bytes);
    if (!archive) {
        return propagate(archive);
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) {
        return fail(io_error("could not open " + path_text(folder), error.value()));
    }
    std::wstring root = absolute.native();
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) {
        root.pop_back();
    }
    if (!root.starts_with(L"\\\\")) {
        root = L"\\\\?\\" + root;
    }
    if (what_is_at(root) != Found::folder) {
        return fail(ErrorKind::io, "could not open " + path_text(folder) + ": not a folder");
    }

    for (std::uint64_t index = 0; index < archive->size(); ++index) {
        auto read_entry = archive->entry(index);
        if (!read_entry) {
            return propagate(read_entry);
        }
        if (!*read_entry) {
            continue;
        }
        const ArchiveEntry& entry = **read_entry;
        const std::vector<std::string>& components = entry.components;
        for (const std::string& component : components) {
            if (!is_windows_file_name(component)) {
                return entry.refuse("`" + component + "` is no file name on Windows");
            }
        }
        auto parent = make_parents(root, components, entry.folder_count());
        if (!parent) {
            return entry.refuse(parent.error().message);
        }
        if (entry.directory) {
            continue;
        }

        if (entry.symlink) {
            // Making links takes a privilege that users do not have, so none is made; one that
            // would lead out is named as such.
            if (auto target = archive->link_target(entry); !target) {
                return propagate(target);
            }
            return entry.refuse("symbolic links are not extracted on Windows");
        }

        const std::wstring path = *parent + L'\\' + widen(components.back());
        // Created new, so nothing already there, and no link in its place, is written into.
        const HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            const std::string why = last_error_text();
            return entry.refuse(
                what_is_at(path) == Found::reparse_point ? "a symbolic link is in the way" : why);
        }
        auto written = archive->read(
            entry, [out](std::span<const char> data) { return write_all(out, data); });
        if (!written) {
            ::CloseHandle(out);
            return entry.refuse(written.error().message);
        }
        if (!::CloseHandle(out)) {
            return entry.refuse(last_error_text());
        }
    }
    return {};
}

}  // namespace vq::updater
