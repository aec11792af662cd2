// The formats of what the download request may link to: magnet links,
// torrent files (a quick test, and a full check that the bytes are one whole
// bencoded dictionary), and the multipart body that uploads a torrent.
#include <cctype>
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Magnet links and torrent files
// ===========================================================================

namespace {

int is_hex32(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return 0;
    }
    return 1;
}

bool is_base32(const char *s, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
        if (!ok)
            return false;
    }
    return true;
}

bool has_at(const unsigned char *b, size_t n, size_t i, const char *m, size_t mlen)
{
    return i + mlen <= n && std::memcmp(b + i, m, mlen) == 0;
}

}  // namespace

int tvadb_link_is_magnet(const char *link)
{
    if (!link || std::strncmp(link, "magnet:?", 8) != 0)
        return 0;
    const char *xt = std::strstr(link, "xt=urn:btih:");
    if (!xt)
        return 0;
    const char *hash = xt + std::strlen("xt=urn:btih:");
    size_t len = std::strcspn(hash, "&");
    if (len == 32)
        return is_base32(hash, len) ? 1 : 0;
    if (len == 40)
        return is_hex32(hash, len);
    return 0;
}

int tvadb_sniff_torrent(const void *data, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(data);
    if (!b || n < 16 || b[0] != 'd')
        return 0;
    bool info = false, path = false, length = false, announce = false;
    for (size_t i = 0; i < n; ++i) {
        info = info || has_at(b, n, i, "4:info", 6);
        path = path || has_at(b, n, i, "4:path", 6);
        length = length || has_at(b, n, i, "6:length", 8);
        announce = announce || has_at(b, n, i, "8:announce", 10);
        if (info && (announce || (length && path)))
            return 1;
    }
    return 0;
}

int tvadb_bencode_complete(const char *b, size_t n)
{
    // An iterative walk: a torrent is outside input, so nesting must not
    // cost stack. Deeper nesting than any real torrent uses is refused.
    constexpr int kMaxDepth = 256;
    char kind[kMaxDepth];      // 'd' or 'l'
    bool want_key[kMaxDepth];  // dictionaries alternate key, value
    int depth = 0;
    size_t i = 0;
    if (!b || n == 0 || b[0] != 'd')
        return 0;
    while (i < n) {
        char c = b[i];
        if (depth > 0 && c == 'e') {
            if (kind[depth - 1] == 'd' && !want_key[depth - 1])
                return 0;  // a key without its value
            --depth;
            ++i;
            if (depth == 0)
                return i == n ? 1 : 0;
        } else {
            if (depth > 0 && kind[depth - 1] == 'd' && want_key[depth - 1] &&
                !(c >= '0' && c <= '9'))
                return 0;  // dictionary keys are byte strings
            if (c == 'd' || c == 'l') {
                if (depth == kMaxDepth)
                    return 0;
                kind[depth] = c;
                want_key[depth] = (c == 'd');
                ++depth;
                ++i;
                continue;  // the container's value ends at its 'e'
            }
            if (depth == 0)
                return 0;
            if (c == 'i') {
                ++i;
                if (i < n && b[i] == '-')
                    ++i;
                size_t start = i;
                while (i < n && b[i] >= '0' && b[i] <= '9')
                    ++i;
                if (i == start || i >= n || b[i] != 'e')
                    return 0;
                ++i;
            } else if (c >= '0' && c <= '9') {
                size_t len = 0;
                while (i < n && b[i] >= '0' && b[i] <= '9') {
                    size_t d = static_cast<size_t>(b[i] - '0');
                    if (len > (n - d) / 10)
                        return 0;  // longer than the data could ever hold
                    len = len * 10 + d;
                    ++i;
                }
                if (i >= n || b[i] != ':')
                    return 0;
                ++i;
                if (len > n - i)
                    return 0;  // cut short
                i += len;
            } else {
                return 0;
            }
        }
        // A value (or a key) just ended inside a dictionary: flip to the other.
        if (depth > 0 && kind[depth - 1] == 'd')
            want_key[depth - 1] = !want_key[depth - 1];
    }
    return 0;  // ran out before the outer dictionary closed
}

// ===========================================================================
// Torrent upload body
// ===========================================================================

namespace {

constexpr char kPartHead[] =
    "--" TVADB_MULTIPART_BOUNDARY "\r\n"
    "Content-Disposition: form-data; name=\"files[]\"; filename=\"upload.torrent\"\r\n"
    "Content-Type: application/x-bittorrent\r\n"
    "\r\n";
constexpr char kPartTail[] = "\r\n--" TVADB_MULTIPART_BOUNDARY "--\r\n";
constexpr char kDelimiter[] = "\r\n--" TVADB_MULTIPART_BOUNDARY;
constexpr char kDashBoundary[] = "--" TVADB_MULTIPART_BOUNDARY;

bool holds(const char *data, size_t n, const char *pat, size_t pn)
{
    for (size_t i = 0; i + pn <= n; ++i) {
        if (std::memcmp(data + i, pat, pn) == 0)
            return true;
    }
    return false;
}

}  // namespace

int tvadb_multipart_torrent(tvadb_buf *b, const char *data, size_t n)
{
    if (!b || (!data && n))
        return -1;
    // Payload bytes that read as a delimiter would end the part early and let
    // the file's content forge further parts; such a body cannot be framed.
    if (n && (holds(data, n, kDelimiter, sizeof kDelimiter - 1) ||
              (n >= sizeof kDashBoundary - 1 &&
               std::memcmp(data, kDashBoundary, sizeof kDashBoundary - 1) == 0)))
        return -2;
    if (tvadb_buf_add(b, kPartHead, sizeof kPartHead - 1) != 0 || tvadb_buf_add(b, data, n) != 0 ||
        tvadb_buf_add(b, kPartTail, sizeof kPartTail - 1) != 0)
        return -1;
    return 0;
}

