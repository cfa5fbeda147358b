/*
 * Turns a suggested download name into a path to write to: the name is cleaned, a folder chosen
 * and a free name sought in it. The search does no cleaning, so a suggested name goes through
 * safe_download_name first.
 */
#include "shell/download_names.hpp"

#include "core/path_text.hpp"

namespace vq::shell {

namespace {

constexpr std::size_t kMaxFileNameBytes = 200;

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Both separators count: "a\b/c.txt" gives "c.txt".
    const std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos)
        suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            continue;
        name += c;
    }
    // Trimming follows the control byte filter, since such a byte before a dot would otherwise
    // shield the dot.
    const auto trimmed = [](char c) { return c == '.' || c == ' '; };
    while (!name.empty() && trimmed(name.front()))
        name.erase(name.begin());
    while (!name.empty() && trimmed(name.back()))
        name.pop_back();
    if (name.size() > kMaxFileNameBytes) {
        // name[end] is the first byte dropped. If a three-byte character starts at index 199, end
        // steps back from 200 to 199 and the whole character goes.
        std::size_t end = kMaxFileNameBytes;
        // Never cut a UTF-8 sequence in two.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name.empty() ? "download" : name;
}

std::filesystem::path download_folder(const std::filesystem::path& xdg_download_dir,
                                      const std::filesystem::path& home) {
    // Normalizing keeps a trailing slash, so home is compared both with and without one.
    if (xdg_download_dir.empty() ||
        xdg_download_dir.lexically_normal() == home.lexically_normal() ||
        xdg_download_dir.lexically_normal() == (home / "").lexically_normal()) {
        return home / "Downloads";
    }
    return xdg_download_dir;
}

std::filesystem::path free_download_path(
    const std::filesystem::path& folder, const std::string& name,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    // Only the last dot splits: "a.tar.gz" becomes "a.tar (1).gz". A leading dot starts no
    // extension.
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot > 0;
    const std::string stem = has_extension ? name.substr(0, dot) : name;
    const std::string extension = has_extension ? name.substr(dot) : "";
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate =
            n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension;
        // The name is UTF-8, which a path takes as its own text only on Linux.
        const std::filesystem::path path = folder / path_from_text(candidate);
        if (!exists(path))
            return path;
    }
    return {};
}

}  // namespace vq::shell
