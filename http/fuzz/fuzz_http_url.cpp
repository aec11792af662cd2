// Fuzz target of the transport's URL and options reading: any bytes as a
// URL, as a form body and (when they start with "{") as an options document.
// Checked: the key leaves the query and the body whole, a masked URL shows
// no key value, a key sent in a header holds visible characters only, and
// a refusal of options is one short line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_internal.h"

using namespace tvhttp;

namespace {

void check(bool ok, const char *what, const std::string &input)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz_http_url: %s, for input [%s]\n", what, input.c_str());
    std::abort();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the &-separated `params` hold a parameter named apikey.
bool has_key_param(const std::string &params)
{
    size_t i = 0;
    while (i <= params.size()) {
        size_t end = params.find('&', i);
        if (end == std::string::npos)
            end = params.size();
        std::string p = params.substr(i, end - i);
        std::string name = p.substr(0, p.find('='));
        if (name.size() == 6) {
            std::string l;
            for (char c : name)
                l += lower(c);
            if (l == "apikey")
                return true;
        }
        i = end + 1;
    }
    return false;
}

// Whether a parameter of `url`'s query or fragment (cut at "&" and "#") is
// an apikey with a value other than "***".
bool shows_a_value(const std::string &url)
{
    size_t q = url.find('?');
    if (q == std::string::npos)
        return false;
    for (size_t i = q + 1; i < url.size();) {
        size_t end = url.find_first_of("&#", i);
        if (end == std::string::npos)
            end = url.size();
        std::string p = url.substr(i, end - i);
        std::string head;
        for (char c : p.substr(0, 7))
            head += lower(c);
        if (p.size() > 7 && head == "apikey=" && p.substr(7) != "***")
            return true;
        i = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    std::string url = input.substr(0, input.find('\0'));

    text masked;
    masked_url(masked, url.c_str());
    check(!masked.bad(), "masked_url ran out of memory", url);
    check(!shows_a_value(masked.c_str()), "a masked URL shows a key", url);

    text sent, key;
    bool found = url_without_key(url.c_str(), sent, key);
    check(!sent.bad() && !key.bad(), "url_without_key ran out of memory", url);
    std::string s = sent.c_str();
    check(s.size() <= url.size() + 1, "the URL without its key grew", url);
    // The query runs from a "?" before any "#" to the "#" or the end.
    size_t qs = s.find_first_of("?#");
    if (qs != std::string::npos && s[qs] == '?') {
        size_t hash = s.find('#', qs);
        std::string query = s.substr(qs + 1, hash == std::string::npos ? hash : hash - qs - 1);
        check(!has_key_param(query), "the key stayed in the query", url);
    }
    check(found || key.size() == 0, "a key came from a URL without one", url);
    if (header_safe_key(key.data(), key.size()))
        for (size_t i = 0; i < key.size(); ++i)
            check(key.data()[i] > 0x20 && key.data()[i] < 0x7f, "a header key holds an invisible byte", url);

    text body, body_key;
    body.add(url.c_str());
    take_key(body, body_key);
    check(!body.bad(), "take_key ran out of memory", url);
    check(!has_key_param(body.c_str()), "the key stayed in the body", url);

    text routed;
    routed_url("http://127.0.0.1:9/v4", "http://127.0.0.1:9", url.c_str(), routed);
    if (is_service(url.c_str()))
        check(std::strncmp(routed.c_str(), "http://127.0.0.1:9", 18) == 0,
              "a service URL was not routed to the API base", url);
    else
        check(url == routed.c_str(), "a URL was routed that is not the service's", url);

    if (!input.empty() && input[0] == '{') {
        config c;
        text why;
        if (!read_options(input.c_str(), c, why)) {
            std::string w = why.c_str();
            check(!w.empty(), "options refused without a reason", input);
            check(w.find('\n') == std::string::npos && w.find('\r') == std::string::npos,
                  "a refusal of options is more than one line", input);
            // It may quote a value (a proxy), never more.
            check(w.size() < input.size() + 200, "a refusal of options is long", input);
        }
    }
    return 0;
}
