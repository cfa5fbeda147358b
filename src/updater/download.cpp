/*
 * Fetches an update into memory, checks its signature and, on request, passes it on to be
 * installed. Each received chunk is appended to one buffer and, when the verifier can hash as it
 * goes, the grown buffer is published to the hashing. The outcome is judged only after the hashing
 * has finished: first the transfer, then memory, then the status, and last the signature. A buffer
 * is returned only once the verifier has accepted it.
 */
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/overlapped_hashing.hpp"

namespace vq::updater {

UpdateResult<DownloadBuffer> download_and_verify(const AvailableUpdate& update,
                                                 const ChunkCallback& on_chunk,
                                                 const FinishCallback& on_finish) {
    const InstallContext& context = update.context;
    const HttpHeaders headers = with_accept(context.headers, "application/octet-stream");
    auto http = HttpClient::create(context.transport);
    if (!http) {
        return propagate(http);
    }

    // Decoded before the first byte arrives so that a prehashed file is hashed on the way in;
    // decoding errors still come out after the download, in their turn.
    MinisignVerifier verifier(context.pubkey, update.signature);
    DownloadBuffer buffer;
    // Declared after the verifier and the buffer, so that it is destroyed before them if a
    // callback throws out of the request.
    std::optional<OverlappedHashing> hashing;
    if (verifier.hashes_incrementally()) {
        hashing.emplace(verifier);
    }
    ResponseHead head;
    bool out_of_memory = false;

    auto sent = http->get(
        update.download_url, headers,
        [&](const ResponseHead& response) {
            head = response;
            // Returning false ends the transfer without an error from `get`, so the refused status
            // is reported further down; a 404 stores no body.
            if (head.status < 200 || head.status >= 300) {
                return false;
            }
            if (head.content_length) {
                // When the system cannot hold the announced size up front, grow as it comes.
                buffer.reserve(static_cast<std::size_t>(*head.content_length));
            }
            return true;
        },
        [&](std::span<const std::uint8_t> chunk) {
            if (hashing && buffer.moves_to_append(chunk.size())) {
                hashing->wait_until_fed();  // the bytes are about to move
            }
            if (!buffer.append(chunk)) {
                out_of_memory = true;
                return false;
            }
            // Published after the append, with the current address and the total size so far,
            // because growing may have moved the data.
            if (hashing) {
                hashing->published(buffer.data(), buffer.size());
            }
            if (on_chunk) {
                on_chunk(chunk.size(), head.content_length);
            }
            return true;
        });
    // Comes before the returns below, since they destroy or hand over the buffer that the hashing
    // reads.
    if (hashing) {
        hashing->finish();
    }
    if (!sent) {
        return fail(ErrorKind::http, (sent.error().kind == ErrorKind::http_body
                                          ? "error reading the download body from url ("
                                          : "error sending request for url (") +
                                         update.download_url + "): " + sent.error().message);
    }
    if (out_of_memory) {
        return fail(ErrorKind::http, "error reading the download body from url (" +
                                         update.download_url + "): out of memory");
    }
    if (head.status < 200 || head.status >= 300) {
        return fail(download_status_error(head.status));
    }
    // Announces the end of the download, not a verified file: the signature check comes next and
    // can still fail.
    if (on_finish) {
        on_finish();
    }

    auto verified = verifier.finish(buffer.bytes(), update.version, context.require_signed_version);
    if (!verified) {
        return propagate(verified);
    }
    return buffer;
}

UpdateError download_and_install(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                 const FinishCallback& on_finish) {
    auto installer = download_and_verify(update, on_chunk, on_finish);
    if (!installer) {
        return std::move(installer.error());
    }
    return install(update, std::move(*installer));
}

}  // namespace vq::updater
