// The two readers of a "/magnet/status" answer, each run into the one
// writer of the listing as the library runs them: the reader that works on
// the answer's text (tvadb_status_scan) and the one over the parsed
// document (tvadb_status_walk) behind the envelope's checks. The status
// tests and the status fuzz target run every answer through both and
// compare. Test and fuzz code only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct tvadb_status_item;

// One listed magnet, read back out of a listing's text.
struct status_item {
    std::string name;
    long long id;
    long long size;
    // The members the answer may lack; -1 for ready and progress when the
    // item has none.
    bool has_status = false;
    std::string status = "";
    int ready = -1;     // 0 false, 1 true
    int progress = -1;  // 0 to 100

    bool operator==(const status_item &o) const
    {
        return name == o.name && id == o.id && size == o.size && has_status == o.has_status &&
               status == o.status && ready == o.ready && progress == o.progress;
    }
    bool operator!=(const status_item &o) const { return !(*this == o); }
};

// The full reader's listing: yyjson reads the n bytes at s with no flags;
// when the root is an object whose first "status" is the string "success"
// and which has a "data", *listing gets the listing of that data and the
// result is true. *listing is emptied first in every case.
bool status_full_listing(const char *s, size_t n, std::string *listing);

// The text reader's listing: tvadb_status_scan's result, with *listing the
// listing it wrote when that is 1. `check` (may be null) sees every item the
// reader hands on before the writer does, and `stop_at` (1-based, 0 never)
// makes the sink fail at that call. *calls (may be null) counts the calls.
typedef void (*status_item_check)(const tvadb_status_item &m, void *ctx);
int status_text_listing(const char *s, size_t n, std::string *listing, int stop_at = 0,
                        int *calls = nullptr, status_item_check check = nullptr,
                        void *check_ctx = nullptr);

// The items of a listing's text, in order; false when the text is not an
// array of magnet folder items with their keys in the listing's order.
bool status_items_of(const std::string &listing, std::vector<status_item> *items);

// An item list as text for failure messages, bytes outside printable ASCII
// as \xNN.
std::string status_items_shown(const std::vector<status_item> &items);
