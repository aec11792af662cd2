// The pure helpers: season and episode recognition, URL redaction, the
// magnet and torrent tests and the percent-encoder of tavrin-io.h.
//
// Input: the whole input is the torrent test's data; the text up to its
// first NUL byte is the file name, the URL, the link and the text to encode.
#include <algorithm>
#include <string>

#include "fuzz_check.h"

namespace {

bool has(const std::string &s, const char *m)
{
    return s.find(m) != std::string::npos;
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_alpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void season_episode(const std::string &name)
{
    int s = -7, e = -7;
    int r = tvadb_parse_season_episode(name.c_str(), &s, &e);
    fz::expect(r == 0 || r == 1, "season", "returned " + std::to_string(r));
    if (r == 0) {
        fz::expect(s == -7 && e == -7, "season", "no match, yet an output was written");
    } else {
        fz::expect(s >= 1 && s <= 99, "season", "season " + std::to_string(s));
        fz::expect(e >= 1 && e <= 9999, "season", "episode " + std::to_string(e));
        fz::expect(name.find_first_of("0123456789") != std::string::npos, "season",
                   "a match in a name without digits");
    }
    fz::expect(tvadb_parse_season_episode(name.c_str(), nullptr, nullptr) == r, "season",
               "a different answer without output pointers");
    int s2 = 0, e2 = 0;
    tvadb_parse_season_episode(name.c_str(), &s2, &e2);
    fz::expect(r == 0 || (s2 == s && e2 == e), "season", "a different answer the second time");
}

// Every apikey parameter (after "?" or "&", in any case) holds "***" and
// then ends; at the very end of a cut text a piece of "***" may stand.
void check_masked(const std::string &o, bool cut)
{
    for (size_t i = 0; i < o.size(); ++i) {
        if (o[i] != '?' && o[i] != '&')
            continue;
        static const char kName[] = "apikey=";
        size_t k = 0;
        while (k < 7 && i + 1 + k < o.size() && lower(o[i + 1 + k]) == kName[k])
            ++k;
        if (k < 7)
            continue;
        std::string v = o.substr(i + 8);
        size_t end = v.find_first_of("&#");
        std::string val = v.substr(0, end);
        bool ok = val == "***" || (cut && end == std::string::npos &&
                                   std::string("***").compare(0, val.size(), val) == 0);
        fz::expect(ok, "redact", "an apikey parameter holds \"" + val + "\"");
    }
}

void redact(const std::string &url)
{
    const char *p = tvadb_redact(url.c_str());
    fz::expect(p != nullptr, "redact", "NULL");
    std::string o = p;
    fz::context().push_back("redacted: " + o);
    fz::expect(o.size() <= 2047, "redact", "longer than 2047 bytes");
    fz::expect(tvadb_redact(url.c_str()) == p, "redact", "a different buffer the second time");
    bool cut = o.size() == 2047;
    check_masked(o, cut);

    // Credentials: after a scheme, the output goes on with the host, what
    // follows the last "@" of the authority (up to an "&", where the query
    // rules take over).
    size_t mark = url.find("://");
    bool scheme = mark != std::string::npos && mark > 0 && is_alpha(url[0]);
    for (size_t i = 1; scheme && i < mark; ++i) {
        char c = url[i];
        scheme = is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    }
    bool amp_in_authority = false;
    if (scheme) {
        size_t end = url.find_first_of("/?#", mark + 3);
        std::string auth = url.substr(mark + 3, end == std::string::npos ? end : end - mark - 3);
        amp_in_authority = auth.find('&') != std::string::npos;
        size_t at = auth.rfind('@');
        std::string host = at == std::string::npos ? auth : auth.substr(at + 1);
        host = host.substr(0, host.find('&'));
        // Text that is not UTF-8 comes back cleaned, and a cut at 2047 bytes
        // falls between characters, up to 3 bytes short.
        std::string want = url.substr(0, mark + 3) + host;
        size_t n = std::min(o.size(), want.size());
        if (fz::utf8_ok(url))
            fz::expect(o.compare(0, n, want, 0, n) == 0 &&
                           n + 3 >= std::min<size_t>(want.size(), 2047),
                       "redact", "the output does not go on with the host after the scheme");
    }

    // A text with nothing to redact comes back as it is.
    std::string low;
    for (char c : url)
        low += lower(c);
    if (!has(low, "apikey=") && !has(url, "://") && fz::utf8_ok(url))
        fz::expect(url.compare(0, o.size(), o) == 0 &&
                       (o.size() == url.size() || (o.size() <= 2047 && o.size() + 3 >= 2047)),
                   "redact", "a text without secrets was changed");
    if (fz::utf8_ok(url))
        fz::expect(fz::utf8_ok(o), "utf8", "redacting a UTF-8 text gave invalid UTF-8");
    // Redacting again changes nothing, unless a masked value inside the
    // authority (no real URL has an "&" there) swallowed its end, so that a
    // second look finds another authority.
    if (!cut && !amp_in_authority) {
        std::string again = tvadb_redact(o.c_str());
        fz::expect(again == o, "redact", "a redacted URL changes when redacted again");
    }
    fz::expect(std::string(tvadb_redact(nullptr)).empty(), "redact", "NULL gave a text");
}

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_b32(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
}

void magnet(const std::string &link)
{
    int r = tvadb_is_magnet_link(link.c_str());
    fz::expect(r == 0 || r == 1, "magnet", "returned " + std::to_string(r));
    if (r == 1) {
        fz::expect(link.compare(0, 8, "magnet:?") == 0, "magnet", "accepted without magnet:?");
        size_t xt = link.find("xt=urn:btih:");
        fz::expect(xt != std::string::npos, "magnet", "accepted without a BitTorrent hash");
        if (xt == std::string::npos)
            return;
        std::string hash = link.substr(xt + 12, link.find('&', xt + 12) - (xt + 12));
        bool ok = false;
        if (hash.size() == 40) {
            ok = true;
            for (char c : hash)
                ok = ok && is_hex(c);
        } else if (hash.size() == 32) {
            ok = true;
            for (char c : hash)
                ok = ok && is_b32(c);
        }
        fz::expect(ok, "magnet", "accepted the hash \"" + hash + "\"");
    }
    fz::expect(tvadb_is_magnet_link(nullptr) == 0, "magnet", "NULL accepted");
}

void torrent(const uint8_t *data, size_t size)
{
    // An exact-size copy: a read past the end is a sanitizer report.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    int r = tvadb_is_torrent_file(copy.get(), size);
    fz::expect(r == 0 || r == 1, "torrent", "returned " + std::to_string(r));
    std::string s(reinterpret_cast<const char *>(data), size);
    if (r == 1) {
        fz::expect(size >= 16 && s[0] == 'd', "torrent", "accepted a short text or no 'd' first");
        fz::expect(has(s, "4:info") && (has(s, "8:announce") || (has(s, "6:length") &&
                                                                   has(s, "4:path"))),
                   "torrent", "accepted without its markers");
    }
    // Markers only add up: a prefix that passes makes the whole pass.
    for (size_t cut : {size / 2, size > 0 ? size - 1 : 0}) {
        if (tvadb_is_torrent_file(copy.get(), cut) == 1)
            fz::expect(r == 1, "torrent", "a prefix passes, the whole does not");
    }
    fz::expect(tvadb_is_torrent_file(nullptr, size) == 0, "torrent", "NULL accepted");
}

void encode(const std::string &text)
{
    char *p = tavrin_percent_encode(text.c_str());
    fz::expect(p != nullptr, "encode", "NULL");
    if (!p)
        return;
    std::string e = p;
    std::free(p);
    std::string back;
    size_t want = 0;
    for (char c : text) {
        bool keep = is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                    c == '~';
        want += keep ? 1 : 3;
    }
    fz::expect(e.size() == want, "encode", "length " + std::to_string(e.size()));
    for (size_t i = 0; i < e.size(); ++i) {
        char c = e[i];
        if (c == '%') {
            bool ok = i + 2 < e.size() && ((e[i + 1] >= '0' && e[i + 1] <= '9') ||
                                               (e[i + 1] >= 'A' && e[i + 1] <= 'F'));
            ok = ok && ((e[i + 2] >= '0' && e[i + 2] <= '9') || (e[i + 2] >= 'A' && e[i + 2] <= 'F'));
            fz::expect(ok, "encode", "a bad escape");
            if (!ok)
                return;
            int hi = e[i + 1] <= '9' ? e[i + 1] - '0' : e[i + 1] - 'A' + 10;
            int lo = e[i + 2] <= '9' ? e[i + 2] - '0' : e[i + 2] - 'A' + 10;
            char d = static_cast<char>(hi * 16 + lo);
            bool kept = is_alpha(d) || (d >= '0' && d <= '9') || d == '-' || d == '.' ||
                        d == '_' || d == '~';
            fz::expect(!kept, "encode", "an unreserved character was escaped");
            back += d;
            i += 2;
        } else {
            bool kept = is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                        c == '_' || c == '~';
            fz::expect(kept, "encode", "a reserved character was kept");
            back += c;
        }
    }
    fz::expect(back == text, "encode", "decoding does not give the text back");
    char *none = tavrin_percent_encode(nullptr);
    fz::expect(none != nullptr && none[0] == '\0', "encode", "NULL did not give \"\"");
    std::free(none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    std::string text(reinterpret_cast<const char *>(data), size);
    text = text.c_str();
    fz::context().push_back("text: " + text);
    season_episode(text);
    redact(text);
    magnet(text);
    torrent(data, size);
    encode(text);
    return 0;
}
