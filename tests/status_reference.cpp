// The two readers of the magnet list, each into the listing's one writer,
// and the listing's text read back into items with yyjson.
#include "status_reference.h"

#include "generated_support.h"
#include "tvadb_internal.h"

#include <yyjson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Values read out of a document point into its memory, so the doc_ptr has to outlive each
// yyjson_val taken from it.
struct doc_free {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};
using doc_ptr = std::unique_ptr<yyjson_doc, doc_free>;

// The envelope as the operation checks it: the data of a text it lists,
// or NULL (with *listed false).
yyjson_val *listed_data(const doc_ptr &doc, bool *listed)
{
    *listed = false;
    if (!doc)
        return nullptr;
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(root))
        return nullptr;
    yyjson_val *status = yyjson_obj_get(root, "status");
    if (!yyjson_is_str(status) || !yyjson_equals_str(status, "success"))
        return nullptr;
    // A "data" whose value is JSON null still yields a non-null yyjson_val and counts as listed;
    // only a missing key gives NULL here.
    yyjson_val *data = yyjson_obj_get(root, "data");
    *listed = data != nullptr;
    return data;
}

// The listing's text, written around the writer's items.
std::string listing_of(tvadb_text &b)
{
    // The brackets are added here and not by the writer, so a null b.p gives "[]".
    return std::string("[") + (b.p ? std::string(b.p, b.n) : std::string()) + "]";
}

// Stands between tvadb_status_scan and the writer, so that a caller can count the items, look at
// them or force a failure without changing what gets written.
struct text_sink {
    tvadb_status_writer w;
    int calls;
    int stop_at;
    status_item_check check;
    void *check_ctx;

    static int sink(void *ctx, const tvadb_status_item *m)
    {
        auto *t = static_cast<text_sink *>(ctx);
        ++t->calls;
        // The count is raised before this test. With stop_at 2 the first item is written, and the
        // second call fails before the check or the writer sees its item, leaving calls at 2.
        if (t->stop_at != 0 && t->calls == t->stop_at)
            return -1;
        if (t->check)
            t->check(*m, t->check_ctx);
        return tvadb_status_write(&t->w, m);
    }
};

bool key_is(yyjson_val *k, const char *want)
{
    return yyjson_is_str(k) && yyjson_equals_str(k, want);
}

}  // namespace

bool status_full_listing(const char *s, size_t n, std::string *listing)
{
    listing->clear();
    if (!s || n == 0)
        return false;
    doc_ptr doc(yyjson_read(s, n, 0));
    bool listed;
    yyjson_val *data = listed_data(doc, &listed);
    if (!listed)
        return false;
    tvadb_text b;
    tvadb_status_writer w{&b, true};
    // Aborting keeps a false result for one meaning: the text or its envelope was not accepted.
    if (tvadb_status_walk(data, tvadb_status_write, &w) != 0)
        std::abort();  // out of memory in a test
    *listing = listing_of(b);
    return true;
}

int status_text_listing(const char *s, size_t n, std::string *listing, int stop_at, int *calls,
                        status_item_check check, void *check_ctx)
{
    listing->clear();
    tvadb_text b;
    // The values follow text_sink's member order, and the writer starts as it does in
    // status_full_listing, so both listings begin alike. The sink writes into b, which must
    // outlive t.
    text_sink t{{&b, true}, 0, stop_at, check, check_ctx};
    int r = tvadb_status_scan(s, n, text_sink::sink, &t);
    if (calls)
        *calls = t.calls;
    // Items written before a failure stay behind in b, so *listing remains empty for every result
    // but 1.
    if (r == 1)
        *listing = listing_of(b);
    return r;
}

// Walks each object's keys in step with kKeys, which refuses unknown, repeated and misplaced keys
// in one pass. On false, *items may still hold the items read before the bad one.
bool status_items_of(const std::string &listing, std::vector<status_item> *items)
{
    items->clear();
    doc_ptr doc(yyjson_read(listing.data(), listing.size(), 0));
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_arr(root))
        return false;
    // A key's place here is its case number in the switch below, so the two must change together.
    static const char *const kKeys[] = {"name", "path", "folder", "size", "id", "locator",
                                        "status", "ready", "progress"};
    size_t idx, max;
    yyjson_val *v;
    yyjson_arr_foreach(root, idx, max, v) {
        if (!yyjson_is_obj(v))
            return false;
        status_item it{"", 0, -1};
        std::string path;
        size_t want = 0;  // the next key's place in kKeys
        yyjson_obj_iter iter = yyjson_obj_iter_with(v);
        for (yyjson_val *k; (k = yyjson_obj_iter_next(&iter));) {
            yyjson_val *val = yyjson_obj_iter_get_val(k);
            // The first six in their order, then any of the others in theirs.
            if (want < 6 && !key_is(k, kKeys[want]))
                return false;
            // Skips optional members the item lacks. After "locator" want is 6; a "progress" key
            // moves it to 8, and a "status" after that finds no place left and runs to 9.
            while (want < 9 && !key_is(k, kKeys[want]))
                ++want;
            if (want == 9)
                return false;
            switch (want) {
            case 0:
                if (!yyjson_is_str(val))
                    return false;
                it.name = yyjson_get_str(val);
                break;
            case 1:
                if (!yyjson_is_str(val))
                    return false;
                path = yyjson_get_str(val);
                break;
            case 2:
                if (!yyjson_is_true(val))
                    return false;
                break;
            case 3:
                if (!yyjson_is_int(val))
                    return false;
                it.size = yyjson_get_sint(val);
                break;
            case 4:
            case 5:
                // Both must repeat the path, which is already set because the first six keys come
                // in fixed order.
                if (!yyjson_is_str(val) || path != yyjson_get_str(val))
                    return false;
                break;
            case 6:
                if (!yyjson_is_str(val))
                    return false;
                it.status = yyjson_get_str(val);
                // Tells an empty status string from a missing one.
                it.has_status = true;
                break;
            case 7:
                if (!yyjson_is_bool(val))
                    return false;
                it.ready = yyjson_is_true(val) ? 1 : 0;
                break;
            default:
                if (!yyjson_is_int(val) || yyjson_get_sint(val) < 0 || yyjson_get_sint(val) > 100)
                    return false;
                it.progress = static_cast<int>(yyjson_get_sint(val));
                break;
            }
            ++want;
        }
        // name, path, folder, size, id and locator are always there.
        if (want < 6 || path.size() < 2 || path[0] != 'm')
            return false;
        char *end = nullptr;
        // The number after the 'm' is the id: "m8" gives 8, while "m8x" stops at the 'x' and is
        // refused below.
        it.id = std::strtoll(path.c_str() + 1, &end, 10);
        if (*end != '\0')
            return false;
        items->push_back(it);
    }
    return true;
}

std::string status_items_shown(const std::vector<status_item> &items)
{
    std::string o = "[";
    for (const status_item &i : items) {
        // The text starts as "[", so a longer one already holds an item and needs a separator.
        if (o.size() > 1)
            o += ", ";
        o += "(\"" + bytes_shown(i.name) + "\", " + std::to_string(i.id) + ", " +
             std::to_string(i.size);
        // The three optional members are shown together, so each keeps its position: an item with
        // only ready set ends in "", 1, -1.
        if (i.has_status || i.ready >= 0 || i.progress >= 0)
            o += ", \"" + bytes_shown(i.status) + "\", " + std::to_string(i.ready) + ", " +
                 std::to_string(i.progress);
        o += ")";
    }
    return o + "]";
}
