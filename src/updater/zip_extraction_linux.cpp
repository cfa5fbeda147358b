#include "updater/zip_extraction.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/write_all.hpp"

namespace vq::updater {

namespace {

std::unexpected<UpdateError> archive_error(std::string message) {
    return fail(ErrorKind::archive, std::move(message));
}

std::string system_message(int error_number) {
    return std::generic_category().message(error_number);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

struct Archive {
    zip_t* handle = nullptr;
    ~Archive() {
        if (handle != nullptr) {
            zip_discard(handle);
        }
    }
};

struct ArchiveFile {
    zip_file_t* handle = nullptr;
    ~ArchiveFile() {
        if (handle != nullptr) {
            zip_fclose(handle);
        }
    }
};

// The path components of an entry name; archives made on Windows may use backslashes.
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
    // A drive letter such as "C:".
    return name.size() >= 2 && name[1] == ':';
}

// A link target stays inside the folder when, read from the link's own folder, no ".." climbs
// above the folder's root.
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

struct EntryType {
    bool directory = false;
    bool symlink = false;
    mode_t mode = 0644;
};

EntryType entry_type(zip_t* archive, zip_uint64_t index, std::string_view name) {
    EntryType type;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        const mode_t unix_mode = attributes >> 16;
        type.symlink = S_ISLNK(unix_mode);
        type.directory = S_ISDIR(unix_mode);
        if ((unix_mode & 0777) != 0) {
            type.mode = unix_mode & 0777;
        }
    }
    if (name.ends_with('/') || name.ends_with('\\')) {
        type.directory = true;
        type.symlink = false;
    }
    return type;
}

// Opens the folder holding an entry, creating missing folders on the way and refusing to pass
// through anything that is not a real folder (a symbolic link included).
Result<FileDescriptor> open_parent(int root, const std::vector<std::string>& components,
                                   std::size_t count) {
    FileDescriptor current(::dup(root));
    if (current.get() < 0) {
        return fail(system_message(errno));
    }
    for (std::size_t i = 0; i < count; ++i) {
        const char* component = components[i].c_str();
        if (::mkdirat(current.get(), component, 0755) != 0 && errno != EEXIST) {
            return fail(system_message(errno));
        }
        FileDescriptor next(
            ::openat(current.get(), component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const int error_number = errno;
            return fail(error_number == ELOOP || error_number == ENOTDIR
                            ? "`" + components[i] + "` is not a folder"
                            : system_message(error_number));
        }
        current = std::move(next);
    }
    return current;
}

// Streams an entry's content into `sink`, which returns false (with errno set) on failure.
Result<void> read_entry(zip_t* archive, zip_uint64_t index,
                        const std::function<bool(const char*, size_t)>& sink) {
    ArchiveFile file{zip_fopen_index(archive, index, 0)};
    if (file.handle == nullptr) {
        return fail(zip_strerror(archive));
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
        if (!sink(buffer.data(), static_cast<size_t>(read))) {
            return fail(system_message(errno));
        }
    }
}

}  // namespace

UpdateResult<void> extract_zip(std::span<const std::uint8_t> bytes,
                               const std::filesystem::path& folder) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error("invalid Zip archive: " + message);
    }
    Archive archive{zip_open_from_source(source, ZIP_RDONLY, &error)};
    if (archive.handle == nullptr) {
        zip_source_free(source);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return archive_error("invalid Zip archive: " + message);
    }
    zip_error_fini(&error);

    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        return fail(io_error("could not open " + folder.string(), errno));
    }

    std::vector<std::pair<std::string, std::filesystem::path>> links;  // entry name, link path
    const zip_int64_t entries = zip_get_num_entries(archive.handle, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.handle, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            return archive_error("invalid Zip archive: " +
                                 std::string(zip_strerror(archive.handle)));
        }
        const std::string name = stat.name;
        const auto refuse = [&name](const std::string& why) {
            return archive_error("cannot extract `" + name + "`: " + why);
        };
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
            return refuse("the entry is encrypted");
        }
        if (is_absolute_entry_path(name)) {
            return refuse("the entry has an absolute path");
        }
        const std::vector<std::string> components = split_entry_path(name);
        for (const std::string& component : components) {
            if (component == "..") {
                return refuse("the entry's path leaves the extraction folder");
            }
        }
        if (components.empty()) {
            continue;
        }
        const EntryType type = entry_type(archive.handle, index, name);
        const std::size_t parent_count = type.directory ? components.size() : components.size() - 1;
        auto parent = open_parent(root.get(), components, parent_count);
        if (!parent) {
            return refuse(parent.error().message);
        }
        if (type.directory) {
            continue;
        }
        const std::string& leaf = components.back();

        if (type.symlink) {
            std::string target;
            auto read = read_entry(archive.handle, index, [&target](const char* data, size_t size) {
                target.append(data, size);
                return true;
            });
            if (!read) {
                return refuse(read.error().message);
            }
            if (target.find('\0') != std::string::npos ||
                !link_target_stays_inside(target, components.size() - 1)) {
                return refuse("the symbolic link points outside the extraction folder");
            }
            if (::symlinkat(target.c_str(), parent->get(), leaf.c_str()) != 0) {
                return refuse(system_message(errno));
            }
            std::filesystem::path link = folder;
            for (const std::string& component : components) {
                link /= component;
            }
            links.emplace_back(name, std::move(link));
            continue;
        }

        FileDescriptor out(::openat(parent->get(), leaf.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                    type.mode));
        if (out.get() < 0) {
            const int error_number = errno;
            return refuse(error_number == ELOOP ? "a symbolic link is in the way"
                                                : system_message(error_number));
        }
        if (::fchmod(out.get(), type.mode) != 0) {
            return refuse(system_message(errno));
        }
        auto written = read_entry(archive.handle, index, [&out](const char* data, size_t size) {
            return write_all(out.get(), data, size);
        });
        if (!written) {
            return refuse(written.error().message);
        }
        if (::close(out.release()) != 0) {
            return refuse(system_message(errno));
        }
    }

    // Links may lead through one another; once all exist, each must still end inside.
    std::error_code fs_error;
    const std::filesystem::path real_root = std::filesystem::canonical(folder, fs_error);
    if (fs_error) {
        return fail(io_error("could not resolve " + folder.string(), fs_error.value()));
    }
    for (const auto& [name, link] : links) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(link, fs_error);
        const auto [root_end, ignored] =
            std::mismatch(real_root.begin(), real_root.end(), resolved.begin(), resolved.end());
        if (fs_error || root_end != real_root.end()) {
            return archive_error("cannot extract `" + name +
                                 "`: the symbolic link points outside the extraction folder");
        }
    }
    return {};
}

}  // namespace vq::updater
