// Text for people: sizes, tables, and names made safe for a terminal.
#pragma once

#include <string>
#include <vector>

namespace tvadb_host {

// "512 B", "1.4 GiB"; "-" for a negative (unknown) size.
std::string human_size(long long n);

// `s` with every control byte (and DEL) replaced by '?', and bytes that are
// not valid UTF-8 replaced by '?': names come from the service and must not
// drive the terminal.
std::string printable(const std::string &s);

// Terminal cells a printable UTF-8 text takes: two for wide and full-width
// characters (CJK, Hangul, kana, most emoji), none for combining marks and
// zero-width characters, one for the rest.
size_t display_width(const std::string &s);

// The terminal cells of one code point: 0, 1 or 2.
int cell_width(unsigned cp);

// A column of a table: its title and its alignment.
struct column {
    const char *title;
    bool right = false;  // aligned to the right (sizes, counts)
};

// The title row and then `rows`, one cell per column; columns separated by
// two spaces and measured in terminal cells, the last column not padded.
// Cells must already be printable.
std::string render_table(const std::vector<column> &columns,
                         const std::vector<std::vector<std::string>> &rows);

}  // namespace tvadb_host
