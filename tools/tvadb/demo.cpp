#include "demo.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "common.h"
#include "settings.h"
#include "torrent.h"

namespace tvadb_host {

// Has to equal magnet_link(account()[0]) character for character, because the upload route is
// built from that text and not from this constant.
const char *const DEMO_MAGNET_READY =
    "magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001&dn=Night.Harbor.S01.1080p.WEB";
// Tied in the same way to entry 1004, whose files are not ready.
const char *const DEMO_MAGNET_FETCHING =
    "magnet:?xt=urn:btih:c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004&dn=Still.Fetching.2024.1080p";
const char *const DEMO_LINK_TO_MAGNET = "https://links.demo.invalid/night-harbor-s01";
const char *const DEMO_LINK_TO_TORRENT = "https://links.demo.invalid/open-sky.torrent";

namespace {

struct file {
    const char *path;  // folders joined by '/'
    long long size;
    const char *token;  // the service link is https://alldebrid.com/f/<token>
};

// A magnet is in one of three states. `ready` is tested first and wins; otherwise a non-null
// `failed` means given up, and null means still downloading. The two unready entries have no
// files.
struct magnet {
    long long id;
    const char *name;
    const char *hash;
    bool ready;
    std::vector<file> files;
    // What the service says of a magnet it has given up on; null for one
    // it is still downloading.
    const char *failed = nullptr;
};

const std::vector<magnet> &account()
{
    static const std::vector<magnet> m = {
        {1001,
         "Night.Harbor.S01.1080p.WEB",
         "c0ffee00c0ffee00c0ffee00c0ffee00c0ff1001",
         true,
         {{"Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E01.1080p.WEB.mkv", 1503238553, "nh0101"},
          {"Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E02.1080p.WEB.mkv", 1610612736, "nh0102"},
          {"Night.Harbor.S01.1080p.WEB/Night.Harbor.S01E03.1080p.WEB.mkv", 1395864371, "nh0103"},
          {"Night.Harbor.S01.1080p.WEB/Extras/Behind.the.Scenes.mkv", 367001600, "nh01x1"},
          {"Night.Harbor.S01.1080p.WEB/Subs/English.srt", 48213, "nh01s1"},
          {"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E01.en.srt", 45109, "nh01s2"},
          {"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.en.srt", 46271, "nh01s3"},
          {"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E02.fr.srt", 47318, "nh01s4"},
          {"Night.Harbor.S01.1080p.WEB/Subs/Night.Harbor.S01E03.en.srt", 44870, "nh01s5"}}},
        {1002,
         "Open.Sky.2021.2160p",
         "c0ffee00c0ffee00c0ffee00c0ffee00c0ff1002",
         true,
         {{"Open.Sky.2021.2160p.mkv", 9771050598LL, "os2160"},
          {"Open.Sky.2021.2160p.nfo", 2048, "os2nfo"}}},
        {1003,
         "Public.Domain.Classics",
         "c0ffee00c0ffee00c0ffee00c0ffee00c0ff1003",
         true,
         {{"Public.Domain.Classics/Silent Era/1920s/The.Lantern.1925.mkv", 734003200, "pd1925"},
          {"Public.Domain.Classics/Silent Era/Caf\xc3\xa9 Orchestra 1927.mkv", 524288000, "pd1927"},
          {"Public.Domain.Classics/Talkies/Night.Train.1934.mkv", 1073741824, "pd1934"},
          {"Public.Domain.Classics/README.txt", 1200, "pdread"}}},
        {1004, "Still.Fetching.2024.1080p", "c0ffee00c0ffee00c0ffee00c0ffee00c0ff1004", false, {}},
        {1005, "Lost.Cause.1999", "c0ffee00c0ffee00c0ffee00c0ffee00c0ff1005", false, {},
         "No peer after 30 minutes"},
    };
    return m;
}

std::string num(long long n)
{
    return std::to_string(n);
}

// Unready magnets have no files to add up, so they get a fixed size: 734003200 for a failed one,
// 4294967296 for one downloading. The second goes with the 1288490188 bytes that `state` reports
// as downloaded, just under 30%.
long long total(const magnet &m)
{
    long long t = 0;
    for (const file &f : m.files)
        t += f.size;
    return m.ready ? t : m.failed ? 734003200LL : 4294967296LL;
}

// The "files" tree of one magnet, folders rebuilt from the paths.
struct node {
    std::string name;
    // Null marks a folder. Otherwise it points into account(), which owns the file.
    const file *leaf = nullptr;
    std::vector<node> children;
};

// Takes one folder off the front of `rest` and recurses with what remains, until no '/' is left
// and the file itself is added. After "Silent Era/1920s/The.Lantern.1925.mkv", a second path
// starting with "Silent Era/" goes into the folder that already exists.
void insert(node &at, const std::string &rest, const file &f)
{
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        node n;
        n.name = rest;
        n.leaf = &f;
        at.children.push_back(std::move(n));
        return;
    }
    std::string dir = rest.substr(0, slash);
    // Only folders are searched, so a file with the same name as a folder is never descended into.
    for (node &c : at.children)
        if (!c.leaf && c.name == dir)
            return insert(c, rest.substr(slash + 1), f);
    node n;
    n.name = dir;
    at.children.push_back(std::move(n));
    // back() is taken after the push because `n` has been moved from and the vector may have moved
    // its elements.
    insert(at.children.back(), rest.substr(slash + 1), f);
}

// Writes only the children, without the enclosing brackets, which the caller adds. The name of `n`
// itself is left out, so the root can be nameless. A file gets "s" and "l" (English.srt has
// "s":48213), a folder gets "e" with its own children.
std::string tree_json(const node &n)
{
    std::string out;
    for (const node &c : n.children) {
        if (!out.empty())
            out += ",";
        out += "{\"n\":" + json_quote(c.name);
        if (c.leaf)
            out += ",\"s\":" + num(c.leaf->size) + ",\"l\":" +
                   json_quote(std::string("https://alldebrid.com/f/") + c.leaf->token) + "}";
        else
            out += ",\"e\":[" + tree_json(c) + "]}";
    }
    return out;
}

std::string success(const std::string &data)
{
    return "{\"status\":\"success\",\"data\":" + data + "}";
}

// The name goes in unencoded, which works because the names in account() hold only letters, digits
// and dots. The text before the hash is 20 characters long.
std::string magnet_link(const magnet &m)
{
    return std::string("magnet:?xt=urn:btih:") + m.hash + "&dn=" + m.name;
}

std::string upload_record(const magnet &m)
{
    return "{\"magnet\":" + json_quote(magnet_link(m)) + ",\"hash\":" + json_quote(m.hash) +
           ",\"name\":" + json_quote(m.name) + ",\"filename_original\":\"\",\"size\":" +
           num(total(m)) + ",\"ready\":" + (m.ready ? "true" : "false") + ",\"id\":" + num(m.id) +
           "}";
}

// A bencoded string: its length in bytes, a colon, then the bytes, so "length" becomes "6:length".
std::string bstr(const std::string &s)
{
    return num(static_cast<long long>(s.size())) + ":" + s;
}

// The magnet's whole torrent file, as a web server hands it out: binary
// piece hashes, zero bytes among them, so that it cannot travel through
// the transport record as text.
std::string demo_torrent(const magnet &m)
{
    const long long piece = 16LL << 20;
    std::string files;
    long long size = 0;
    for (const file &f : m.files) {
        std::string rest = f.path;
        std::string path;
        // Each folder becomes a list element of its own. What is left in `rest` afterwards is the
        // file name, added as the last element.
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1))
            path += bstr(rest.substr(0, slash));
        files += "d" + bstr("length") + "i" + num(f.size) + "e" + bstr("path") + "l" + path +
                 bstr(rest) + "ee";
        size += f.size;
    }
    std::string pieces;
    // The seed is fixed so that every call gives the same bytes. script_demo derives a magnet link
    // from one call and demo_fetch serves another, and the two must agree.
    unsigned x = 1001;
    // The piece count is rounded up, with 20 bytes of hash for each piece. The 9771052646 bytes of
    // entry 1002 make 583 pieces of 16777216 bytes, so 11660 bytes here. Byte 7 of each hash is
    // forced to zero.
    for (long long i = 0; i < (size + piece - 1) / piece * 20; ++i) {
        x = x * 1103515245u + 12345u;
        pieces += static_cast<char>(i % 20 == 7 ? 0 : (x >> 16) & 0xff);
    }
    // Bencoded dictionaries need their keys in sorted order: announce, creation date, info
    // outside, and files, name, piece length, pieces inside. A new key must go in at its sorted
    // place.
    return "d" + bstr("announce") + bstr("udp://tracker.demo.invalid:6969/announce") +
           bstr("creation date") + "i1700000000e" + bstr("info") + "d" + bstr("files") + "l" +
           files + "e" + bstr("name") + bstr(m.name) + bstr("piece length") + "i" + num(piece) +
           "e" + bstr("pieces") + bstr(pieces) + "ee";
}

}  // namespace

// The error text parameter is left untouched, as a 404 is reported through `code` and not as a
// failure.
bool demo_fetch(const std::string &url, std::string &body, long &code, std::string &)
{
    code = 200;
    if (url == DEMO_LINK_TO_MAGNET)
        body = magnet_link(account()[0]) + "\r\n";
    else if (url == DEMO_LINK_TO_TORRENT)
        body = demo_torrent(account()[1]);
    else {
        code = 404;
        body = "not found";
    }
    return true;
}

std::string demo_user_answer()
{
    return success("{\"user\":{\"username\":\"demo\",\"email\":\"demo@demo.invalid\","
                   "\"isPremium\":true,\"premiumUntil\":1893456000,\"lang\":\"en\"}}");
}

bool script_demo(const handler_library &lib, std::string &err)
{
    const std::string base = lib.base_url();
    const std::string start = "?agent=moravel&apikey=" + percent_encode(DEMO_API_KEY);
    auto api = [&](const std::string &ep) { return base + ep + start; };
    // Keys such as "id[]" are sent as they are; only the values are encoded.
    auto param = [](const char *k, const std::string &v) { return std::string("&") + k + "=" + percent_encode(v); };

    std::vector<std::pair<std::pair<const char *, std::string>, std::string>> routes;
    auto get = [&](const std::string &url, const std::string &body) {
        routes.push_back({{"GET", url}, body});
    };
    auto post = [&](const std::string &url, const std::string &body) {
        routes.push_back({{"POST", url}, body});
    };

    get(api("/user"), demo_user_answer());

    // The service has moved the magnet list to /v4.1 and says so at /v4.
    get(api("/magnet/status"),
        "{\"status\":\"error\",\"error\":{\"code\":\"DISCONTINUED\",\"message\":\"This endpoint "
        "is discontinued, use /v4.1/magnet/status\"}}");
    // Each magnet as the list shows it: ready, downloading (29%) or failed.
    auto state = [](const magnet &m) {
        std::string st = m.ready    ? "\"Ready\",\"statusCode\":4"
                         : m.failed ? json_quote(m.failed) + ",\"statusCode\":7"
                                    : std::string("\"Downloading\",\"statusCode\":1");
        return "{\"id\":" + num(m.id) + ",\"filename\":" + json_quote(m.name) +
               ",\"size\":" + num(total(m)) + ",\"status\":" + st + ",\"downloaded\":" +
               num(m.ready ? total(m) : m.failed ? 0 : 1288490188) +
               ",\"uploadDate\":1700000000,\"nbLinks\":" + num(m.files.size()) + "}";
    };
    std::string list;
    for (const magnet &m : account()) {
        if (!list.empty())
            list += ",";
        list += state(m);
    }
    std::string v41 = base;
    if (v41.size() >= 3 && v41.compare(v41.size() - 3, 3, "/v4") == 0)
        v41 += ".1";
    get(v41 + "/magnet/status" + start, success("{\"magnets\":[" + list + "]}"));
    // One magnet's state, asked for when its files are not ready.
    for (const magnet &m : account()) {
        if (!m.ready)
            get(v41 + "/magnet/status" + start + param("id", num(m.id)),
                success("{\"magnets\":" + state(m) + "}"));
    }

    for (const magnet &m : account()) {
        std::string id = num(m.id);
        if (m.ready) {
            node root;
            for (const file &f : m.files)
                insert(root, f.path, f);
            get(api("/magnet/files") + param("id[]", id),
                success("{\"magnets\":[{\"id\":\"" + id + "\",\"files\":[" + tree_json(root) +
                        "]}]}"));
        } else {
            get(api("/magnet/files") + param("id[]", id),
                success("{\"magnets\":[{\"id\":\"" + id +
                        "\",\"error\":{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"The files "
                        "of this magnet are not ready yet\"}}]}"));
        }
        for (const file &f : m.files) {
            std::string link = std::string("https://alldebrid.com/f/") + f.token;
            std::string name = basename_of(f.path);
            get(api("/link/unlock") + param("link", link),
                success("{\"link\":" +
                        json_quote(std::string("https://cdn.demo.invalid/dl/") + f.token + "/" +
                                   percent_encode(name)) +
                        ",\"host\":\"alldebrid\",\"filename\":" + json_quote(name) +
                        ",\"filesize\":" + num(f.size) + ",\"streams\":[],\"paws\":false}"));
        }
        post(api("/magnet/upload") + param("magnets[]", magnet_link(m)),
             success("{\"magnets\":[" + upload_record(m) + "]}"));
        get(api("/magnet/delete") + param("id", id),
            success("{\"message\":\"Magnet was successfully deleted\"}"));
    }

    const magnet &pack = account()[0];
    get(DEMO_LINK_TO_MAGNET, magnet_link(pack) + "\r\n");
    // tvadb fetches the torrent link itself and adds the file's magnet link.
    const magnet &sky = account()[1];
    torrent_magnet t;
    if (!magnet_from_torrent(demo_torrent(sky), t, err)) {
        err = "cannot read the demo torrent: " + err;
        return false;
    }
    // The service reports the hash that the link carries.
    magnet added = sky;
    std::string hash = t.link.substr(20, 40);
    added.hash = hash.c_str();
    post(api("/magnet/upload") + param("magnets[]", t.link),
         success("{\"magnets\":[" + upload_record(added) + "]}"));

    lib.fake_reset();
    for (const auto &r : routes) {
        int rc = lib.fake_set(r.first.first, r.first.second.c_str(), 200, r.second.c_str());
        if (rc != TVRCH_OK) {
            err = "cannot script the demo account (status " + num(rc) + ")";
            return false;
        }
    }
    return true;
}

}  // namespace tvadb_host
