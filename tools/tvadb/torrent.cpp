#include "torrent.h"

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/torrent_info.hpp>

#include <exception>

namespace tvadb_host {

namespace {

// The library percent-encodes the link into a URL of at most 8192 bytes,
// behind its base URL, the endpoint, the agent and the API key.
const size_t MAX_ENCODED_LINK = 7168;

size_t encoded_size(const std::string &s)
{
    size_t n = 0;
    for (unsigned char c : s) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        n += plain ? 1 : 3;
    }
    return n;
}

bool fits(const std::string &link)
{
    return link.size() <= MAX_MAGNET_LINK && encoded_size(link) <= MAX_ENCODED_LINK;
}

}  // namespace

bool magnet_from_torrent(const std::string &bytes, torrent_magnet &out, std::string &err)
{
    out = torrent_magnet();
    try {
        lt::error_code ec;
        lt::torrent_info ti(lt::span<char const>(bytes.data(), static_cast<long>(bytes.size())),
                            ec, lt::from_span);
        if (ec) {
            err = ec.message();
            return false;
        }
        lt::add_torrent_params atp;
        atp.info_hashes = ti.info_hashes();
        atp.name = ti.name();
        out.name = ti.name();
        out.v1 = ti.info_hashes().has_v1();
        out.v2 = ti.info_hashes().has_v2();
        out.link = lt::make_magnet_uri(atp);
        if (out.link.empty()) {
            err = "it has no info hash";
            return false;
        }
        // Trackers in the file's order, while the link stays within limits.
        out.trackers = ti.trackers().size();
        for (const lt::announce_entry &t : ti.trackers()) {
            atp.trackers.push_back(t.url);
            std::string longer = lt::make_magnet_uri(atp);
            if (!fits(longer))
                break;
            out.link = longer;
            ++out.trackers_kept;
        }
        return true;
    } catch (const std::exception &e) {
        err = e.what();
        return false;
    }
}

}  // namespace tvadb_host
