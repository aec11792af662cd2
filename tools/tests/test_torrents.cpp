// Torrent files, for real: tvadb reads a torrent file (on this machine or
// served by a web link), makes its magnet link and adds that. The torrents
// are made at test time by mktorrent (v1) and by libtorrent's
// create_torrent (v2 and hybrid, which mktorrent cannot write); the info
// hashes expected are computed apart, by infohash.py over the exact bytes
// of each file's info dictionary.
#include <gtest/gtest.h>

#include <sstream>

#include "cli.h"
#include "torrent.h"

using namespace tvadb_test;

namespace {

const char *const KEY = "standin-key";
const char *const TRACKER = "udp://tracker.example.invalid:1337/announce";
const char *const TRACKER2 = "http://t2.example.invalid/ann";
// The two trackers as libtorrent writes them into a magnet link.
const char *const TR = "&tr=udp%3a%2f%2ftracker.example.invalid%3a1337%2fannounce";
const char *const TR2 = "&tr=http%3a%2f%2ft2.example.invalid%2fann";

struct hashes {
    std::string btih, btmh;
    bool nul = false;
};

void must(const run_result &r, const std::string &what)
{
    if (r.status != 0)
        throw std::runtime_error(what + " failed: " + r.err);
}

// Bytes (i * 7 + 3) % 251: the same file every run, with piece hashes that
// hold zero bytes.
void write_data(const std::string &path, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) % 251);
    write_text(path, s, 0644);
}

class Torrents : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new temp_dir();
        const std::string d = dir_->path();
        write_data(d + "/Tiny.Clip.2020.mkv", 260000);
        ASSERT_EQ(std::system(("mkdir -p '" + d + "/Season.Pack/Subs'").c_str()), 0);
        write_data(d + "/Season.Pack/Show.S01E01.mkv", 2000000);
        write_text(d + "/Season.Pack/Subs/Show.S01E01.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
        std::vector<std::string> env = clean_env();
        must(run({TVADB_MKTORRENT, "-l", "15", "-a", TRACKER, "-a", TRACKER2, "-o", d + "/v1.torrent",
                  d + "/Tiny.Clip.2020.mkv"}, env),
             "mktorrent");
        must(run({TVADB_MKTORRENT, "-l", "15", "-a", TRACKER, "-o", d + "/pack.torrent",
                  d + "/Season.Pack"}, env),
             "mktorrent");
        must(run({TVADB_MAKE_TORRENT, "hybrid", d + "/Tiny.Clip.2020.mkv", TRACKER,
                  d + "/hybrid.torrent"}, env),
             "make_torrent");
        must(run({TVADB_MAKE_TORRENT, "v2", d + "/Tiny.Clip.2020.mkv", TRACKER, d + "/v2.torrent"},
                 env),
             "make_torrent");
        // Cut inside its piece hashes: it still looks like a torrent file.
        std::string v1 = read_text(d + "/v1.torrent");
        write_text(d + "/cut.torrent", v1.substr(0, v1.size() - 30), 0644);
        write_text(d + "/notes.torrent", "not a torrent, just notes\n", 0644);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string file(const std::string &name) { return dir_->path() + "/" + name; }

    static hashes hashes_of(const std::string &name)
    {
        run_result r = run({TVADB_PYTHON, TVADB_INFOHASH, file(name)}, clean_env());
        must(r, "infohash.py");
        hashes h;
        std::istringstream in(r.out);
        std::string k, v;
        while (in >> k >> v)
            (k == "btih" ? h.btih : k == "btmh" ? h.btmh : k) = v;
        h.nul = r.out.find("nul yes") != std::string::npos;
        return h;
    }

    run_result go(const std::vector<std::string> &args)
    {
        std::vector<std::string> a = {"--transport", "http", "--api-base", server_.base() + "/v4"};
        a.insert(a.end(), args.begin(), args.end());
        return tvadb(a, home_.path(), {std::string("TVADB_API_KEY=") + KEY});
    }

    // The stand-in's record of a magnet it did not hold before.
    static std::string record(const std::string &magnet, const std::string &btih,
                              const std::string &name)
    {
        return "{\"magnet\":\"" + magnet + "\",\"hash\":\"" + btih + "\",\"name\":\"" + name +
               "\",\"filename_original\":\"\",\"size\":0,\"ready\":false,\"id\":901}\n";
    }

    size_t uploads()
    {
        size_t n = 0;
        for (const std::string &line : server_.requests())
            n += line.find("/magnet/upload") != std::string::npos;
        return n;
    }

    static temp_dir *dir_;
    standin server_{{"--accept-magnets", "--files-dir", dir_->path()}};
    temp_dir home_;
};

temp_dir *Torrents::dir_ = nullptr;

}  // namespace

TEST_F(Torrents, TheFixturesHoldZeroBytes)
{
    // What the library cannot carry as text, and tvadb now reads.
    for (const char *name : {"v1.torrent", "pack.torrent", "hybrid.torrent", "v2.torrent"})
        EXPECT_TRUE(hashes_of(name).nul) << name;
}

TEST_F(Torrents, FilesBecomeTheirMagnetLinks)
{
    const hashes v1 = hashes_of("v1.torrent");
    const hashes pack = hashes_of("pack.torrent");
    const hashes hybrid = hashes_of("hybrid.torrent");
    const struct {
        std::string arg;
        std::string magnet;
        std::string btih;
        std::string name;
        std::vector<std::string> requests;  // before the upload
    } cases[] = {
        {file("v1.torrent"),
         "magnet:?xt=urn:btih:" + v1.btih + "&dn=Tiny.Clip.2020.mkv" + TR + TR2, v1.btih,
         "Tiny.Clip.2020.mkv", {}},
        {file("pack.torrent"), "magnet:?xt=urn:btih:" + pack.btih + "&dn=Season.Pack" + TR,
         pack.btih, "Season.Pack", {}},
        // A hybrid torrent's link carries both hashes.
        {file("hybrid.torrent"),
         "magnet:?xt=urn:btih:" + hybrid.btih + "&xt=urn:btmh:1220" + hybrid.btmh +
             "&dn=Tiny.Clip.2020.mkv" + TR,
         hybrid.btih, "Tiny.Clip.2020.mkv", {}},
        // Served by a web link: fetched once, by tvadb, whole.
        {server_.base() + "/files/v1.torrent",
         "magnet:?xt=urn:btih:" + v1.btih + "&dn=Tiny.Clip.2020.mkv" + TR + TR2, v1.btih,
         "Tiny.Clip.2020.mkv", {"GET /files/v1.torrent"}},
        {server_.base() + "/files/hybrid.torrent",
         "magnet:?xt=urn:btih:" + hybrid.btih + "&xt=urn:btmh:1220" + hybrid.btmh +
             "&dn=Tiny.Clip.2020.mkv" + TR,
         hybrid.btih, "Tiny.Clip.2020.mkv", {"GET /files/hybrid.torrent"}},
    };
    for (const auto &c : cases) {
        standin server({"--accept-magnets", "--files-dir", dir_->path()});
        std::string arg = c.arg;
        if (arg.compare(0, server_.base().size(), server_.base()) == 0)
            arg = server.base() + arg.substr(server_.base().size());
        run_result r = tvadb({"--transport", "http", "--api-base", server.base() + "/v4", "--json",
                              "download", arg},
                             home_.path(), {std::string("TVADB_API_KEY=") + KEY});
        EXPECT_EQ(r.status, 0) << c.arg << "\n" << r.err;
        EXPECT_EQ(r.out, record(c.magnet, c.btih, c.name)) << c.arg;
        EXPECT_EQ(r.err, "") << c.arg;
        std::vector<std::string> seen = server.requests();
        ASSERT_EQ(seen.size(), c.requests.size() + 1) << c.arg;
        for (size_t i = 0; i < c.requests.size(); ++i)
            EXPECT_EQ(seen[i], c.requests[i]) << c.arg;
        EXPECT_EQ(seen.back().rfind(
                      "POST /v4/magnet/upload?agent=moravel&magnets[]=magnet%3A", 0),
                  0u)
            << seen.back();
    }
}

TEST_F(Torrents, PeopleSeeTheAddedMagnet)
{
    run_result r = go({"download", file("pack.torrent")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Added: Season.Pack (magnet m901, not ready yet)\n"
                     "No instant link yet: the service is still fetching it (--wait SECONDS waits "
                     "for it).\n");
}

TEST_F(Torrents, WhatCannotBeAddedIsSaidAndNothingIsAdded)
{
    const struct {
        std::string arg;
        int status;
        std::string err;  // a regular expression for the whole of stderr
    } cases[] = {
        {file("v2.torrent"), 16,
         "tvadb: " + lit(file("v2.torrent")) +
             R"( is a BitTorrent v2-only torrent; the library adds magnet links with a v1 info hash \(btih\) only \(its magnet link: magnet:\?xt=urn:btmh:1220[0-9a-f]{64}&dn=Tiny\.Clip\.2020\.mkv&tr=udp%3a%2f%2ftracker\.example\.invalid%3a1337%2fannounce\)
)"},
        {file("notes.torrent"), 2,
         "tvadb: " + lit(file("notes.torrent")) + R"( is not a torrent file \([^\n]+\)
)"},
        {file("cut.torrent"), 2,
         "tvadb: " + lit(file("cut.torrent")) + R"( is not a torrent file \([^\n]+\)
)"},
        {file("Tiny.Clip.2020.mkv"), 2,
         "tvadb: " + lit(file("Tiny.Clip.2020.mkv")) + R"( is not a torrent file \([^\n]+\)
)"},
        {server_.base() + "/files/v2.torrent", 16,
         "tvadb: " + lit(server_.base()) + R"(/files/v2\.torrent is a BitTorrent v2-only torrent; [^\n]+
)"},
        // Looks like a torrent file, but is not a whole one.
        {server_.base() + "/files/cut.torrent", 15,
         "tvadb: " + lit(server_.base()) +
             R"(/files/cut\.torrent serves a torrent file that cannot be read: [^\n]+
)"},
        // Not a torrent at all: the library's own classification, as before.
        {server_.base() + "/files/notes.torrent", 15,
         "tvadb: Link is not a magnet, a redirect-to-magnet or a torrent file\n"},
    };
    for (const auto &c : cases) {
        run_result r = go({"download", c.arg});
        EXPECT_EQ(r.status, c.status) << c.arg << "\n" << r.err;
        EXPECT_TRUE(matches(r.err, c.err)) << r.err;
        EXPECT_EQ(r.out, "") << c.arg;
    }
    EXPECT_EQ(uploads(), 0u);
}

// A torrent with more trackers than a magnet link can carry to the library:
// as many as fit, in the file's order (one tier each), and the link stays
// within the library's limit.
TEST(TorrentMagnet, TrackersAreCutToFitTheLibrarysLimit)
{
    auto b = [](const std::string &s) { return std::to_string(s.size()) + ":" + s; };
    std::string list;
    for (int i = 0; i < 200; ++i) {
        char url[96];
        std::snprintf(url, sizeof url, "udp://tracker-%03d.example.invalid:6969/announce", i);
        list += "l" + b(url) + "e";
    }
    std::string torrent = "d" + b("announce-list") + "l" + list + "e" + b("info") + "d" +
                          b("length") + "i1000e" + b("name") + b("Many.Trackers.bin") +
                          b("piece length") + "i16384e" + b("pieces") + b(std::string(20, '\0')) +
                          "ee";
    tvadb_host::torrent_magnet t;
    std::string err;
    ASSERT_TRUE(tvadb_host::magnet_from_torrent(torrent, t, err)) << err;
    EXPECT_TRUE(t.v1);
    EXPECT_FALSE(t.v2);
    EXPECT_EQ(t.trackers, 200u);
    EXPECT_GT(t.trackers_kept, 10u);
    EXPECT_LT(t.trackers_kept, 200u);
    EXPECT_LE(t.link.size(), tvadb_host::MAX_MAGNET_LINK);
    std::string expected = "magnet:?xt=urn:btih:73b082ac53b69ecbd255fecb742d4b9d8ce8aa71"
                           "&dn=Many.Trackers.bin";
    for (size_t i = 0; i < t.trackers_kept; ++i) {
        char tr[96];
        std::snprintf(tr, sizeof tr, "&tr=udp%%3a%%2f%%2ftracker-%03zu.example.invalid%%3a6969%%2fannounce", i);
        expected += tr;
    }
    EXPECT_EQ(t.link, expected);
}
