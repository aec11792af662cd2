// Text for people: sizes, tables, and names made safe for a terminal.
#pragma once

#include <string>
#include <vector>

namespace tvadb_host {

// "512 B", "1.4 GiB"; "-" for a negative (unknown) size.
std::string human_size(long long n);

// `s` with every control character (C0, DEL, C1, and the bidirectional
// controls U+200E-U+200F, U+202A-U+202E, U+2066-U+2069) replaced by '?', and
// bytes that are not valid UTF-8 replaced by '?': names come from the
// service and must not drive the terminal.
std::string printable(const std::string &s);

// A JSON text with every C1 control (U+0080-U+009F) and bidirectional
// control (as printable replaces them) written as a \uXXXX escape: the same
// document, that cannot drive a terminal. Such characters only stand in
// strings, where the escape means the same.
std::string json_for_terminal(const std::string &json);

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
// With `max_cells` above 0 the rows are made to fit that many cells: the
// widest column of text (never a right-aligned one) narrows, down to its
// title or 8 cells, and its longer cells lose their middle to an ellipsis.
// Cells must already be printable.
std::string render_table(const std::vector<column> &columns,
                         const std::vector<std::vector<std::string>> &rows,
                         size_t max_cells = 0);

// `s` (printable) in at most `cells` terminal cells: whole when it fits,
// else its start and end around an ellipsis (U+2026) in place of its middle.
std::string cut_middle(const std::string &s, size_t cells);

// The width of the terminal on `fd` in cells (its window size, else
// COLUMNS, else 80); 0 when `fd` is not a terminal.
size_t terminal_columns(int fd);

}  // namespace tvadb_host
