// The magnet listing of a "/magnet/status" answer as the full reader makes
// it, written with yyjson alone: the reference against which the reader
// that works on the answer's text (tvadb_status_scan) is checked. Test and
// fuzz code only; it is not part of the library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct status_item {
    std::string name;  // as listed: the decoded name up to its first NUL
    long long id;
    long long size;  // -1 when the answer's size is not an integer

    bool operator==(const status_item &o) const
    {
        return name == o.name && id == o.id && size == o.size;
    }
    bool operator!=(const status_item &o) const { return !(*this == o); }
};

// True when the full reader lists the n bytes at s: yyjson reads them with
// no flags, the root is an object whose first "status" is the string
// "success" and which has a "data". *items (may be NULL) then holds the
// magnets listed, in order; it is emptied first in every case.
bool status_reference(const char *s, size_t n, std::vector<status_item> *items);

// An item list as text for failure messages, bytes outside printable ASCII
// as \xNN.
std::string status_items_shown(const std::vector<status_item> &items);
