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

// Columns a printable UTF-8 text takes (one per code point).
size_t display_width(const std::string &s);

// Rows of cells, the first row the header; columns separated by two spaces,
// the last column not padded. Columns whose index is in `right` are aligned
// to the right. Cells must already be printable.
std::string render_table(const std::vector<std::vector<std::string>> &rows,
                         const std::vector<size_t> &right = {});

}  // namespace tvadb_host
