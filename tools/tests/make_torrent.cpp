// Test helper: makes a BitTorrent v2-only or hybrid (v1 + v2) torrent file
// with libtorrent's create_torrent, for the formats mktorrent cannot write.
//
//     make_torrent v2|hybrid TARGET TRACKER OUTPUT
//
// TARGET is a file or a directory; its parent directory holds the data that
// is hashed. Exits 0 when OUTPUT was written.
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/file_storage.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "v2") != 0 && std::strcmp(argv[1], "hybrid") != 0)) {
        std::fprintf(stderr, "usage: make_torrent v2|hybrid TARGET TRACKER OUTPUT\n");
        return 2;
    }
    try {
        std::string target = argv[2];
        std::string parent = target.substr(0, target.rfind('/'));
        lt::file_storage fs;
        lt::add_files(fs, target);
        lt::create_flags_t flags = std::strcmp(argv[1], "v2") == 0 ? lt::create_torrent::v2_only
                                                                   : lt::create_flags_t{};
        lt::create_torrent t(fs, 16384, flags);
        t.add_tracker(argv[3]);
        lt::set_piece_hashes(t, parent);
        std::vector<char> out;
        lt::bencode(std::back_inserter(out), t.generate());
        std::ofstream f(argv[4], std::ios::binary);
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        return f ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_torrent: %s\n", e.what());
        return 1;
    }
}
