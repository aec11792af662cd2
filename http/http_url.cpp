// What the transport reads from a URL: whether it is the service's, where
// it goes, and the key it carries.
#include <cstring>

#include "http_internal.h"

namespace tvhttp {

// TVADB_API_HOST must be a string literal, since the pieces are joined at compile time. Neither
// constant ends in a slash; has_base() relies on that when it looks at the character after the
// prefix.
const char kServiceRoot[] = "https://" TVADB_API_HOST;
const char kServiceBase[] = "https://" TVADB_API_HOST "/v4";

namespace {

// The requests that change the account: never sent twice after a reset,
// since the first may have been carried out.
constexpr const char *kChanging[] = {"/magnet/upload", "/magnet/upload/file", "/magnet/delete"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// -1 marks a character that is no hex digit, so take_key() can tell a malformed escape and keep it
// literally.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The end of the authority of `url` (after "://"), and its start.
const char *authority(const char *url, const char **end)
{
    const char *sep = std::strstr(url, "://");
    // A "://" in the path, query or fragment (a link among the parameters)
    // is no scheme's.
    if (!sep || static_cast<size_t>(sep - url) > std::strcspn(url, "/?#"))
        return nullptr;
    const char *start = sep + 3;
    *end = start + std::strcspn(start, "/?#");
    return start;
}

// `p` is one piece of a query and is not terminated there, so `n` bounds the reads. The name
// matches in either case and must fill the piece or be followed by "=": "APIKEY=x" and "apikey"
// match, "apikeys=x" does not.
bool is_key_param(const char *p, size_t n)
{
    static const char name[] = "apikey";
    if (n < 6)
        return false;
    for (size_t i = 0; i < 6; ++i)
        if (lower(p[i]) != name[i])
            return false;
    return n == 6 || p[6] == '=';
}

}  // namespace

// The prefix must end on a URL boundary: a base ending in "/v4" covers "/v4/user" and "/v4?a=1"
// but not "/v4.1/user". Letter case counts, and a port after the host is no match.
bool has_base(const char *url, const char *prefix)
{
    size_t n = std::strlen(prefix);
    if (n == 0 || std::strncmp(url, prefix, n) != 0)
        return false;
    char next = url[n];
    return next == '\0' || next == '/' || next == '?' || next == '#';
}

bool is_service(const char *url) { return has_base(url, kServiceRoot); }

bool changes_account(const char *url)
{
    if (!is_service(url))
        return false;
    // Past the version: "/v4/magnet/delete?..." or "/v4.1/...".
    const char *p = url + std::strlen(kServiceRoot);
    if (*p != '/')
        return false;
    const char *path = std::strchr(p + 1, '/');
    if (!path)
        return false;
    size_t n = std::strcspn(path, "?#");
    // Trailing slashes are dropped so that "/magnet/delete/" is still recognised. Comparing whole
    // lengths below keeps an entry from matching as a mere prefix.
    while (n > 1 && path[n - 1] == '/')
        --n;
    for (const char *c : kChanging)
        if (std::strlen(c) == n && std::strncmp(path, c, n) == 0)
            return true;
    return false;
}

void routed_url(const char *api_base, const char *api_root, const char *url, text &out)
{
    if (api_base && has_base(url, kServiceBase))
        out.add(api_base).add(url + std::strlen(kServiceBase));
    else if (api_base && is_service(url))
        out.add(api_root).add(url + std::strlen(kServiceRoot));
    else
        out.add(url);
}

void masked_url(text &t, const char *url)
{
    const char *end = nullptr;
    const char *start = authority(url, &end);
    const char *rest = url;
    if (start) {
        const char *at = nullptr;
        // The last "@" counts, so a password that holds one itself is dropped entirely.
        for (const char *q = start; q < end; ++q)
            if (*q == '@')
                at = q;
        t.add(url, static_cast<size_t>(start - url));
        rest = at ? at + 1 : start;
    }
    // apikey values in the query (and in a fragment, to be safe) become ***.
    const char *q = std::strchr(rest, '?');
    if (!q) {
        t.add(rest);
        return;
    }
    t.add(rest, static_cast<size_t>(q - rest) + 1);
    const char *p = q + 1;
    while (*p) {
        size_t n = std::strcspn(p, "&#");
        if (is_key_param(p, n) && n > 7)
            t.add(p, 7).add("***");
        else
            t.add(p, n);
        p += n;
        if (*p)
            t.add(p++, 1);
    }
}

// The first key wins and later ones are removed unread. The result tells whether the name was
// there, so "apikey=" returns true with nothing added to `key`. Without a key, `params` is left
// untouched.
bool take_key(text &params, text &key)
{
    text out;
    bool found = false;
    const char *p = params.c_str();
    while (*p) {
        size_t n = std::strcspn(p, "&");
        if (is_key_param(p, n)) {
            if (!found) {
                for (size_t i = 7; i < n; ++i) {
                    int hi, lo;
                    // "%2B" gives 2 * 16 + 11 = 43, a plus sign. The bound keeps both digits
                    // inside this piece, so an escape cut short by "&" is added as it stands.
                    if (p[i] == '%' && i + 2 < n && (hi = hex_value(p[i + 1])) >= 0 &&
                        (lo = hex_value(p[i + 2])) >= 0) {
                        char c = static_cast<char>(hi * 16 + lo);
                        key.add(&c, 1);
                        i += 2;
                    } else if (p[i] == '+') {
                        key.add(" ", 1);
                    } else {
                        key.add(p + i, 1);
                    }
                }
            }
            found = true;
        } else if (n) {
            if (out.size())
                out.add("&", 1);
            out.add(p, n);
        }
        p += n;
        if (*p)
            ++p;
    }
    if (!found)
        return false;
    // `p` walks the buffer of `params`, so the new content can replace it only once the loop is
    // over. A failed build of `out` is passed on by spoiling `params`.
    params.clear();
    params.add(out.data(), out.size());
    if (out.bad())
        params.spoil();
    return true;
}

// "u?apikey=k&a=1#f" becomes "u?a=1#f", and "u?apikey=k" becomes "u" with no dangling question
// mark. A bare "u?" keeps its mark, since no key was taken.
bool url_without_key(const char *url, text &out, text &key)
{
    size_t q = std::strcspn(url, "?#");
    out.add(url, q);
    if (url[q] != '?') {
        out.add(url + q);
        return false;
    }
    const char *query = url + q + 1;
    size_t qn = std::strcspn(query, "#");
    text params;
    params.add(query, qn);
    bool found = take_key(params, key);
    if (params.size())
        out.add("?", 1).add(params.data(), params.size());
    else if (!found)
        out.add("?", 1);
    out.add(query + qn);
    if (params.bad())
        out.spoil();
    return found;
}

bool split_url(const char *url, text &scheme, text &host)
{
    const char *end = nullptr;
    const char *start = authority(url, &end);
    // A start at url + 3 means nothing stood before "://", so the scheme is empty.
    if (!start || start == url + 3)
        return false;
    for (const char *p = url; p < start - 3; ++p) {
        char c = lower(*p);
        scheme.add(&c, 1);
    }
    const char *h = start;
    for (const char *p = start; p < end; ++p)
        if (*p == '@')
            h = p + 1;
    const char *hend;
    // A bracketed IPv6 host holds colons itself, so it ends at "]" instead: "[::1]:80" gives
    // "::1". Otherwise the port is cut off at the first colon.
    if (*h == '[') {
        ++h;
        hend = h;
        while (hend < end && *hend != ']')
            ++hend;
    } else {
        hend = h;
        while (hend < end && *hend != ':')
            ++hend;
    }
    for (const char *p = h; p < hend; ++p) {
        char c = lower(*p);
        host.add(&c, 1);
    }
    return host.size() > 0;
}

// Only visible ASCII passes: a space, a line break or another control character could alter the
// header. Bytes above 0x7e are refused whether char is signed or not.
bool header_safe_key(const char *key, size_t n)
{
    if (n == 0 || n > 4096)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (key[i] < 0x21 || key[i] > 0x7e)
            return false;
    return true;
}

}  // namespace tvhttp
