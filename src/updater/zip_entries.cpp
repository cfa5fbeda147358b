#include "updater/zip_entries.hpp"

#include <optional>

#include <zip.h>

namespace vq::updater {

namespace {

constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixFolder = 0040000;
constexpr unsigned kUnixLink = 0120000;

struct ArchiveFile {
    zip_file_t* handle = nullptr;
    ~ArchiveFile() {
        if (handle != nullptr) {
            zip_fclose(handle);
        }
    }
};

}  // namespace

struct ZipReader::Handle {
    zip_t* archive = nullptr;
    ~Handle() {
        if (archive != nullptr) {
            zip_discard(archive);
        }
    }
};

std::unexpected<UpdateError> archive_error(std::string message) {
    return fail(ErrorKind::archive, std::move(message));
}

std::vector<std::string> split_entry_path(std::string_view name) {
    std::vector<std::string> components;
    std::string current;
    for (char c : name) {
        if (c == '/' || c == '\\') {
            if (!current.empty() && current != ".") {
                components.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() && current != ".") {
        components.push_back(current);
    }
    return components;
}

bool is_absolute_entry_path(std::string_view name) {
    if (name.starts_with('/') || name.starts_with('\\')) {
        return true;
    }
    return name.size() >= 2 && name[1] == ':';
}

bool link_target_stays_inside(std::string_view target, std::size_t link_depth) {
    if (target.empty() || is_absolute_entry_path(target)) {
        return false;
    }
    long depth = static_cast<long>(link_depth);
    for (const std::string& component : split_entry_path(target)) {
        depth += component == ".." ? -1 : 1;
        if (depth < 0) {
            return false;
        }
    }
    return true;
}

std::unexpected<UpdateError> ArchiveEntry::refuse(std::string_view why) const {
    return archive_error("cannot extract `" + name + "`: " + std::string(why));
}

ZipReader::ZipReader(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&& other) noexcept = default;

UpdateResult<ZipReader> ZipReader::open(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error("invalid Zip archive: " + message);
    }
    auto handle = std::make_unique<Handle>();
    handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (handle->archive == nullptr) {
        zip_source_free(source);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error("invalid Zip archive: " + message);
    }
    zip_error_fini(&error);
    return ZipReader(std::move(handle));
}

std::uint64_t ZipReader::size() const {
    const zip_int64_t entries = zip_get_num_entries(handle_->archive, 0);
    return entries < 0 ? 0 : static_cast<std::uint64_t>(entries);
}

UpdateResult<std::optional<ArchiveEntry>> ZipReader::entry(std::uint64_t index) const {
    zip_t* archive = handle_->archive;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
        return archive_error("invalid Zip archive: " + std::string(zip_strerror(archive)));
    }
    ArchiveEntry entry;
    entry.index = index;
    entry.name = stat.name;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
        return entry.refuse("the entry is encrypted");
    }
    if (is_absolute_entry_path(entry.name)) {
        return entry.refuse("the entry has an absolute path");
    }
    entry.components = split_entry_path(entry.name);
    for (const std::string& component : entry.components) {
        if (component == "..") {
            return entry.refuse("the entry's path leaves the extraction folder");
        }
    }
    if (entry.components.empty()) {
        return std::optional<ArchiveEntry>();
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        const unsigned unix_mode = attributes >> 16;
        entry.symlink = (unix_mode & kUnixTypeMask) == kUnixLink;
        entry.directory = (unix_mode & kUnixTypeMask) == kUnixFolder;
        if ((unix_mode & 0777) != 0) {
            entry.mode = unix_mode & 0777;
        }
    }
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) {
        entry.directory = true;
        entry.symlink = false;
    }
    return std::optional(std::move(entry));
}

Result<void> ZipReader::read(const ArchiveEntry& entry,
                             const std::function<Result<void>(std::span<const char>)>& sink) const {
    ArchiveFile file{zip_fopen_index(handle_->archive, entry.index, 0)};
    if (file.handle == nullptr) {
        return fail(zip_strerror(handle_->archive));
    }
    std::vector<char> buffer(256 * 1024);
    while (true) {
        const zip_int64_t read = zip_fread(file.handle, buffer.data(), buffer.size());
        if (read < 0) {
            return fail(zip_file_strerror(file.handle));
        }
        if (read == 0) {
            return {};
        }
        if (auto taken = sink(std::span(buffer.data(), static_cast<std::size_t>(read))); !taken) {
            return taken;
        }
    }
}

UpdateResult<std::string> ZipReader::link_target(const ArchiveEntry& entry) const {
    std::string target;
    auto read_target = read(entry, [&target](std::span<const char> data) {
        target.append(data.data(), data.size());
        return Result<void>{};
    });
    if (!read_target) {
        return entry.refuse(read_target.error().message);
    }
    if (target.find('\0') != std::string::npos ||
        !link_target_stays_inside(target, entry.components.size() - 1)) {
        return entry.refuse("the symbolic link points outside the extraction folder");
    }
    return target;
}

}  // namespace vq::updater
