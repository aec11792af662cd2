// Torrent files made into magnet links, so that the library receives a
// magnet link rather than binary bytes it cannot carry (its answers and
// bodies are NUL-terminated text, and nearly every torrent holds zero bytes).
// Only torrent.cpp includes the torrent library's headers.
#pragma once

#include <cstddef>
#include <string>

namespace tvadb_host {

// The longest magnet link the library's download request takes.
const size_t MAX_MAGNET_LINK = 3072;

struct torrent_magnet {
    // magnet:?xt=urn:btih:<v1 hash>[&xt=urn:btmh:1220<v2 hash>]&dn=<name>&tr=...
    std::string link;
    std::string name;
    bool v1 = false;  // has a v1 info hash (SHA-1 of the info dictionary)
    bool v2 = false;  // has a v2 info hash (SHA-256 of the info dictionary)
    size_t trackers = 0;       // trackers in the torrent
    size_t trackers_kept = 0;  // of them in `link`
};

// Reads `bytes`, the whole of a torrent file, and makes its magnet link: the
// info hashes over the exact bytes of the info dictionary (v1, v2 or both,
// as the file holds), the name, and as many of the trackers, in order, as
// fit the library's limits (MAX_MAGNET_LINK, and the request URL it builds
// with the link percent-encoded). False with the reason in `err` when the
// bytes are not a torrent file it can read.
bool magnet_from_torrent(const std::string &bytes, torrent_magnet &out, std::string &err);

}  // namespace tvadb_host
