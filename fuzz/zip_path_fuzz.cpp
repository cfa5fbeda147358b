// Any archive: extraction refuses or writes only inside its folder, never crashes. Each run
// extracts into a fresh folder inside a sandbox folder, and checks nothing appeared beside it.
// Input that is no archive ("PK" first) is made into one, so that the entry names, not the
// archive format, are what is fuzzed: NUL-separated name and content pairs, where a name ending
// in '@' is a symbolic link to its content.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "updater/zip_extraction.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> archive_of(std::string_view text) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (archive == nullptr) {
        if (memory)
            zip_source_free(memory);
        return {};
    }
    zip_source_keep(memory);
    std::vector<std::string> fields;
    for (std::size_t start = 0; start <= text.size() && fields.size() < 64;) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        fields.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        std::string name = fields[i];
        const std::string& content = fields[i + 1];
        const bool link = name.size() > 1 && name.back() == '@';
        if (link)
            name.pop_back();
        zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index =
            data ? zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (data)
                zip_source_free(data);
            continue;
        }
        if (link) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        }
    }
    std::vector<std::uint8_t> bytes;
    // The buffers above belong to this call: written out before it returns.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(memory) == 0) {
        zip_source_seek(memory, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(memory);
        zip_source_seek(memory, 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (zip_source_read(memory, bytes.data(), bytes.size()) != size)
                bytes.clear();
        }
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The folder extracted into lies a few levels down, so that an entry climbing out of it
    // lands in the sandbox, where it is seen.
    static const fs::path sandbox =
        fs::temp_directory_path() / ("zip-fuzz-" + std::to_string(::getpid()));
    static const fs::path folder = sandbox / "1" / "2" / "3" / "4" / "into";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> made;
    std::span<const std::uint8_t> archive(data, size);
    if (!text.starts_with("PK")) {
        made = archive_of(text);
        archive = made;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    (void)vq::updater::extract_zip(archive, folder);
    // Whatever the archive said, nothing but the folders on the way to "into" exists beside it.
    for (auto entry = fs::recursive_directory_iterator(sandbox);
         entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path() == folder) {
            entry.disable_recursion_pending();
            continue;
        }
        const auto relative = folder.lexically_relative(entry->path());
        if (relative.empty() || *relative.begin() == ".." || !entry->is_directory() ||
            entry->is_symlink()) {
            std::abort();
        }
    }
    fs::remove_all(folder, ignored);
    return 0;
}
