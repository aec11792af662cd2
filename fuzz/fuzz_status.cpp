// The magnet status reader that works on the answer's text
// (tvadb_status_scan) against the full reader's listing (written with yyjson
// in tests/status_reference.cpp). This target reaches the library's
// internals, so it links them rather than the shared object.
//
// Input: the whole input is the answer's text. It is handed over in a heap
// block of exactly its size and the NUL after it, so AddressSanitizer shows
// any read outside the text and its NUL.
//
// Checks:
//   status-result        the result is 0 or 1 with a sink that never fails
//   status-writes        the text and its NUL are left as they were
//   status-listing       a 1 means the full reader lists the text, the same
//                        (name, id, size) tuples in the same order
//   status-item          an item's digits are the shortest form of its
//                        values, and a plain name needs no escape at all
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

struct collected {
    std::vector<status_item> got;
    int calls = 0;
    bool fail_first = false;
};

std::string decimal(long long v)
{
    char b[32];
    return std::string(b, static_cast<size_t>(std::snprintf(b, sizeof b, "%lld", v)));
}

int collect(void *ctx, const tvadb_status_item *m)
{
    auto *c = static_cast<collected *>(ctx);
    ++c->calls;
    if (c->fail_first)
        return -1;
    fz::expect(!m->id_text || std::string(m->id_text, m->id_len) == decimal(m->id), "status-item",
               "id text is not the id's shortest form");
    fz::expect(!m->size_text || std::string(m->size_text, m->size_len) == decimal(m->size),
               "status-item", "size text is not the size's shortest form");
    for (size_t i = 0; m->plain && i < m->len; ++i) {
        unsigned char ch = static_cast<unsigned char>(m->name[i]);
        fz::expect(ch >= 0x20 && ch != '"' && ch != '\\' && ch != 0x7f, "status-item",
                   "a plain name holds a byte that needs an escape");
    }
    c->got.push_back({std::string(m->name, m->len), m->id, m->size});
    return 0;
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

    collected first;
    int r = tvadb_status_scan(s, size, collect, &first);
    fz::expect(r == 0 || r == 1, "status-result", "returned " + std::to_string(r));
    fz::expect(std::memcmp(s, data, size) == 0 && s[size] == '\0', "status-writes",
               "the text was changed");

    if (r == 1) {
        std::vector<status_item> ref;
        bool lists = status_reference(s, size, &ref);
        if (!lists || ref != first.got) {
            std::string detail = "reader " + status_items_shown(first.got) + ", full reader " +
                                 (lists ? status_items_shown(ref) : std::string("refuses"));
            fz::fail("status-listing", detail);
        }
    }

    collected stop;
    stop.fail_first = true;
    int r2 = tvadb_status_scan(s, size, collect, &stop);
    int want = first.calls > 0 ? -1 : r;
    fz::expect(r2 == want && stop.calls == (first.calls > 0 ? 1 : 0), "status-stop",
               "with a sink that fails: returned " + std::to_string(r2) + " after " +
                   std::to_string(stop.calls) + " call(s); the first read made " +
                   std::to_string(first.calls));
    std::free(s);
    return 0;
}
