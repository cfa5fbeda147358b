#include "updater/zip_extraction.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/write_all.hpp"
#include "updater/zip_entries.hpp"

namespace vq::updater {

namespace {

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

}  // namespace

UpdateResult<void> extract_zip(std::span<const std::uint8_t> bytes,
                               const std::filesystem::path& folder) {
    auto archive = ZipReader::open(bytes);
    if (!archive) {
        return propagate(archive);
    }
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        return fail(io_error("could not open " + folder.string(), errno));
    }

    std::vector<std::pair<std::string, std::filesystem::path>> links;  // entry name, link path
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
        auto parent = open_parent(root.get(), components, entry.folder_count());
        if (!parent) {
            return entry.refuse(parent.error().message);
        }
        if (entry.directory) {
            continue;
        }
        const std::string& leaf = components.back();

        if (entry.symlink) {
            auto target = archive->link_target(entry);
            if (!target) {
                return propagate(target);
            }
            if (::symlinkat(target->c_str(), parent->get(), leaf.c_str()) != 0) {
                return entry.refuse(system_message(errno));
            }
            std::filesystem::path link = folder;
            for (const std::string& component : components) {
                link /= component;
            }
            links.emplace_back(entry.name, std::move(link));
            continue;
        }

        const auto mode = static_cast<mode_t>(entry.mode);
        FileDescriptor out(::openat(parent->get(), leaf.c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (out.get() < 0) {
            const int error_number = errno;
            return entry.refuse(error_number == ELOOP ? "a symbolic link is in the way"
                                                      : system_message(error_number));
        }
        if (::fchmod(out.get(), mode) != 0) {
            return entry.refuse(system_message(errno));
        }
        auto written = archive->read(entry, [&out](std::span<const char> data) -> Result<void> {
            if (!write_all(out.get(), data.data(), data.size())) {
                return fail(system_message(errno));
            }
            return {};
        });
        if (!written) {
            return entry.refuse(written.error().message);
        }
        if (::close(out.release()) != 0) {
            return entry.refuse(system_message(errno));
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
