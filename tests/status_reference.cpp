// The full reader's listing, rule for rule: the envelope's checks (a JSON
// object, its first "status" a string equal to "success", a "data"), then
// the first "magnets" of a non-empty data object, and of each non-empty
// object element the first "id", "filename" and "size".
#include "status_reference.h"

#include "generated_support.h"

#include <yyjson.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct doc_free {
    void operator()(yyjson_doc *d) const { yyjson_doc_free(d); }
};

}  // namespace

namespace {

using doc_ptr = std::unique_ptr<yyjson_doc, doc_free>;

// The data of a text the full reader lists, or NULL (with *listed false).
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
    yyjson_val *data = yyjson_obj_get(root, "data");
    *listed = data != nullptr;
    return data;
}

void list_magnets(yyjson_val *magnets, std::vector<status_item> *out)
{
    size_t idx, max;
    yyjson_val *m;
    yyjson_arr_foreach(magnets, idx, max, m) {
        if (!yyjson_is_obj(m) || yyjson_obj_size(m) == 0)
            continue;
        yyjson_val *id = yyjson_obj_get(m, "id");
        yyjson_val *fn = yyjson_obj_get(m, "filename");
        yyjson_val *sz = yyjson_obj_get(m, "size");
        if (!yyjson_is_int(id) || !yyjson_is_str(fn) || yyjson_get_len(fn) == 0)
            continue;
        long long size = yyjson_is_int(sz) ? static_cast<long long>(yyjson_get_sint(sz)) : -1;
        out->push_back({std::string(yyjson_get_str(fn)),
                        static_cast<long long>(yyjson_get_sint(id)), size});
    }
}

}  // namespace

bool status_reference(const char *s, size_t n, std::vector<status_item> *items)
{
    std::vector<status_item> none;
    std::vector<status_item> &out = items ? *items : none;
    out.clear();
    if (!s || n == 0)
        return false;
    doc_ptr doc(yyjson_read(s, n, 0));
    bool listed;
    yyjson_val *data = listed_data(doc, &listed);
    if (!listed)
        return false;
    if (!yyjson_is_obj(data) || yyjson_obj_size(data) == 0)
        return true;
    yyjson_val *magnets = yyjson_obj_get(data, "magnets");
    if (yyjson_is_arr(magnets))
        list_magnets(magnets, &out);
    return true;
}


std::string status_items_shown(const std::vector<status_item> &items)
{
    std::string o = "[";
    for (const status_item &i : items) {
        if (o.size() > 1)
            o += ", ";
        o += "(\"" + bytes_shown(i.name) + "\", " + std::to_string(i.id) + ", " +
             std::to_string(i.size) + ")";
    }
    return o + "]";
}
