#include "test_files.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <sodium.h>
#include <zip.h>

namespace vq::updater::testing {

namespace fs = std::filesystem;

namespace {
// Unix file types in a zip entry's external attributes.
constexpr unsigned kUnixFolder = 0040000;
constexpr unsigned kUnixLink = 0120000;
constexpr unsigned kUnixFile = 0100000;
}  // namespace

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

std::string base64_encode(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

TempDir::TempDir() {
#ifdef _WIN32
    const fs::path parent = fs::temp_directory_path();
#else
    const fs::path parent = "/tmp";
#endif
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = parent / ("vq-updater-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            fs::permissions(candidate, fs::perms::owner_all);
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

ZipBuilder& ZipBuilder::file(std::string name, std::string content, unsigned mode) {
    entries_.push_back({std::move(name), std::move(content), mode, Entry::Kind::file});
    return *this;
}

ZipBuilder& ZipBuilder::folder(std::string name) {
    entries_.push_back({std::move(name), {}, 0755, Entry::Kind::folder});
    return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
    entries_.push_back({std::move(name), std::move(target), 0777, Entry::Kind::symlink});
    return *this;
}

std::vector<std::uint8_t> ZipBuilder::build() const {
    if (entries_.empty()) {
        // libzip writes no file for an empty archive: just the end-of-central-directory record.
        std::vector<std::uint8_t> empty(22, 0);
        empty[0] = 'P', empty[1] = 'K', empty[2] = 0x05, empty[3] = 0x06;
        return empty;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("cannot create zip");
    }
    zip_source_keep(target);
    for (const Entry& entry : entries_) {
        zip_int64_t index = -1;
        if (entry.kind == Entry::Kind::folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* data =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0) {
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        }
        const unsigned type = entry.kind == Entry::Kind::folder    ? kUnixFolder
                              : entry.kind == Entry::Kind::symlink ? kUnixLink
                                                                   : kUnixFile;
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, (type | entry.mode) << 16);
    }
    if (zip_close(archive) != 0) {
        throw std::runtime_error("cannot finish zip");
    }
    zip_source_open(target);
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    zip_source_read(target, bytes.data(), bytes.size());
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

void mark_encrypted(std::vector<std::uint8_t>& archive) {
    // Bit 0 of the general-purpose flags, in each local header (at 6) and central header (at 8).
    const auto mark = [&archive](std::string_view signature, std::size_t flags_at) {
        for (auto at =
                 std::search(archive.begin(), archive.end(), signature.begin(), signature.end());
             at != archive.end();
             at = std::search(at + 1, archive.end(), signature.begin(), signature.end())) {
            const auto offset = static_cast<std::size_t>(at - archive.begin()) + flags_at;
            if (offset < archive.size()) {
                archive[offset] |= 1;
            }
        }
    };
    mark(std::string_view("PK\x03\x04", 4), 6);
    mark(std::string_view("PK\x01\x02", 4), 8);
}

void rename_in_archive(std::vector<std::uint8_t>& archive, std::string_view from,
                       std::string_view to) {
    if (from.size() != to.size()) {
        throw std::invalid_argument("names must have the same length");
    }
    for (auto at = std::search(archive.begin(), archive.end(), from.begin(), from.end());
         at != archive.end(); at = std::search(at, archive.end(), from.begin(), from.end())) {
        at = std::copy(to.begin(), to.end(), at);
    }
}

}  // namespace vq::updater::testing
