// The magnet status list read by both of the library's readers into the
// listing's one writer: the reader that works on the answer's text
// (tvadb_status_scan) and the one over the parsed document
// (tvadb_status_walk, behind the envelope's checks; tests/status_reference.cpp).
// This target reaches the library's internals, so it links them rather than
// the shared object.
//
// Input: the whole input is the answer's text. It is handed over in a heap
// block of exactly its size and the NUL after it, so AddressSanitizer shows
// any read outside the text and its NUL.
//
// Checks:
//   status-result        the result is 0 or 1 with a sink that never fails
//   status-writes        the text and its NUL are left as they were
//   status-listing       a 1 means the full reader lists the text, and the
//                        two listings are the same bytes
//   status-json          every listing is valid UTF-8 JSON: an array of
//                        magnet folder items, keys in the listing's order
//   status-item          an item's digits are the shortest form of its
//                        values, and a plain name or status needs no escape
//   status-stop          a sink that fails at its first call ends the read
//                        with -1, and only when the first read called it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "status_reference.h"
#include "tvadb_internal.h"

namespace {

std::string decimal(long long v)
{
    char b[32];
    return std::string(b, static_cast<size_t>(std::snprintf(b, sizeof b, "%lld", v)));
}

void plain_is_plain(const char *t, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned char ch = static_cast<unsigned char>(t[i]);
        fz::expect(ch >= 0x20 && ch != '"' && ch != '\\' && ch != 0x7f, "status-item",
                   "a plain text holds a byte that needs an escape");
    }
}

void check_item(const tvadb_status_item &m, void *)
{
    fz::expect(!m.id_text || std::string(m.id_text, m.id_len) == decimal(m.id), "status-item",
               "id text is not the id's shortest form");
    fz::expect(!m.size_text || std::string(m.size_text, m.size_len) == decimal(m.size),
               "status-item", "size text is not the size's shortest form");
    if (m.plain && m.name)
        plain_is_plain(m.name, m.len);
    if (m.status_plain && m.status)
        plain_is_plain(m.status, m.status_len);
}

void check_listing(const std::string &listing, const char *who)
{
    std::vector<status_item> items;
    fz::expect(status_items_of(listing, &items), "status-json",
               std::string(who) + " wrote " + fz::shown(listing));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    const std::string text(reinterpret_cast<const char *>(data), size);
    char *s = static_cast<char *>(std::malloc(size + 1));
    if (!s)
        return 0;
    std::memcpy(s, data, size);
    s[size] = '\0';
    fz::context().push_back("text: " + text);

    std::string listing;
    int calls = 0;
    int r = status_text_listing(s, size, &listing, 0, &calls, check_item, nullptr);
    fz::expect(r == 0 || r == 1, "status-result", "returned " + std::to_string(r));
    fz::expect(std::memcmp(s, data, size) == 0 && s[size] == '\0', "status-writes",
               "the text was changed");

    std::string full;
    bool lists = status_full_listing(s, size, &full);
    if (lists)
        check_listing(full, "the full reader");
    if (r == 1) {
        check_listing(listing, "the text reader");
        if (!lists || full != listing)
            fz::fail("status-listing", "reader " + fz::shown(listing) + ", full reader " +
                                           (lists ? fz::shown(full) : std::string("refuses")));
    }

    std::string stopped;
    int stop_calls = 0;
    int r2 = status_text_listing(s, size, &stopped, 1, &stop_calls);
    int want = calls > 0 ? -1 : r;
    fz::expect(r2 == want && stop_calls == (calls > 0 ? 1 : 0), "status-stop",
               "with a sink that fails: returned " + std::to_string(r2) + " after " +
                   std::to_string(stop_calls) + " call(s); the first read made " +
                   std::to_string(calls));
    std::free(s);
    return 0;
}
