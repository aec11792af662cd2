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
//   status-later-magnets the same disagreement, in the shape of the open
//                        fault: the data's first "magnets" is not an array
//                        and the reader listed a later one
//   status-stop          a sink that fails at its first call ends the read
//                        with -1, and only when the first read called it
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

int collect(void *ctx, const char *name, size_t len, long long id, long long size)
{
    auto *c = static_cast<collected *>(ctx);
    ++c->calls;
    if (c->fail_first)
        return -1;
    c->got.push_back({std::string(name, len), id, size});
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
            std::vector<status_item> later;
            bool open = lists && status_later_magnets(s, size, &later) && later == first.got;
            fz::fail(open ? "status-later-magnets" : "status-listing", detail);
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
