#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "updater/download_buffer.hpp"
#include "updater/update_client.hpp"
#include "updater/update_error.hpp"

namespace vq::updater {

// Byte length of a received chunk, and the total the server announced (when it did).
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using FinishCallback = std::function<void()>;

// Downloads the installer into memory and verifies it against the update's minisign signature.
// The signature is checked as the bytes arrive; nothing is written to disk.
UpdateResult<DownloadBuffer> download_and_verify(const AvailableUpdate& update,
                                                 const ChunkCallback& on_chunk,
                                                 const FinishCallback& on_finish);

// Writes a verified installer to a fresh temporary folder, runs the pre-exit hook and starts
// it. Once it has started the process ends with status 0, so it returns only on failure, with
// the failure, after which the temporary folder is gone.
[[nodiscard]] UpdateError install(const AvailableUpdate& update, DownloadBuffer installer);

// Writes `bytes` into a new file, never into (or through a link to) one that is already there,
// with `permissions` where the file system keeps them. Each platform provides this in its own
// file.
UpdateResult<void> write_new_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes,
                                  std::filesystem::perms permissions);

// Download, verification and installation, in that order; returns only on failure.
[[nodiscard]] UpdateError download_and_install(const AvailableUpdate& update,
                                               const ChunkCallback& on_chunk,
                                               const FinishCallback& on_finish);

}  // namespace vq::updater
