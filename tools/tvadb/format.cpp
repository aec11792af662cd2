/*
 * Turns sizes, names and rows of cells into terminal text, measured in cells rather than bytes.
 * Cleaning, JSON escaping and measuring all step through a string with the same UTF-8 check, so
 * they agree on where a character starts and which bytes are invalid. Table layout builds on the
 * measuring: columns take the width of their widest cell, text columns shrink to a limit, and each
 * cell is then cut and padded to its column. Text has to be made printable before it is measured,
 * since a bidirectional control counts as no cell while the '?' put in its place takes one.
 */
#include "format.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tvadb_host {

// Divides by 1024 until the value is below the rounding limit: 1536 gives "1.5 KiB", 1048524 gives
// "1023.9 KiB" and 1048525 already "1.0 MiB".
std::string human_size(long long n)
{
    if (n < 0)
        return "-";
    if (n < 1024)
        return std::to_string(n) + " B";
    static const char *const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(n) / 1024.0;
    int u = 0;
    // Round first, so 1023.96 KiB shows as 1.0 MiB rather than 1024.0 KiB.
    while (v >= 1023.95 && u < 5) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

namespace {

// The direction marks, embeddings, overrides and isolates: shown raw, they
// would turn the text after them around on the terminal.
constexpr unsigned BIDI_CONTROLS[][2] = {{0x200E, 0x200F}, {0x202A, 0x202E}, {0x2066, 0x2069}};

bool is_bidi_control(unsigned cp)
{
    for (const auto &r : BIDI_CONTROLS)
        if (cp >= r[0] && cp <= r[1])
            return true;
    return false;
}

// Length of the valid UTF-8 sequence at s[i], or 0; `control` tells a C1
// control character or a bidirectional control.
size_t utf8_len(const std::string &s, size_t i, bool &control)
{
    // Reset first, so that the early returns leave it false. An ASCII control also returns 1 with
    // `control` false; printable tests for those itself before calling.
    control = false;
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    // The lowest code point that needs a sequence of this length; anything below it is an overlong
    // form.
    unsigned min;
    unsigned cp;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        // A continuation byte with no lead, C0 or C1 (which could only begin overlong forms), or
        // F5 and above (past U+10FFFF).
        return 0;
    }
    // A sequence cut off by the end of the string is invalid; this test also keeps the loop below
    // inside the string.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    control = (cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp);
    return n;
}

}  // namespace

// Writes one '?' for each control character, however many bytes it has, but one for each invalid
// byte. The result is thus no longer than the input. Newlines and tabs are replaced too, so the
// text stays on one line.
std::string printable(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
            ++i;
            continue;
        }
        bool control = false;
        size_t n = utf8_len(s, i, control);
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (control)
            out += '?';
        else
            out.append(s, i, n);
        i += n;
    }
    return out;
}

// Only the flagged multi-byte controls change; ASCII, including the line breaks between JSON
// tokens, and invalid bytes are copied as they are.
std::string json_for_terminal(const std::string &json)
{
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size();) {
        bool control = false;
        size_t n = utf8_len(json, i, control);
        if (n > 1 && control) {
            unsigned cp = static_cast<unsigned char>(json[i]) & (0x7F >> n);
            for (size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(json[i + k]) & 0x3F);
            // Six characters and the terminator fit, because no flagged control lies above U+2069
            // and four hex digits are enough.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", cp);
            out += esc;
        } else {
            out.append(json, i, n ? n : 1);
        }
        i += n ? n : 1;
    }
    return out;
}

namespace {

// Both ends belong to the range.
struct range {
    unsigned lo, hi;
};

// Characters that take no cell of their own: combining marks of the common
// scripts, zero-width spaces and joiners, variation selectors. A table of
// our own rather than wcwidth(3), which answers only under a UTF-8 locale
// that the program would have to load and switch to for each call.
constexpr range ZERO[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1F3FB, 0x1F3FF},
    {0xE0000, 0xE0FFF},
};

// East Asian wide and full-width characters, and the emoji shown as wide.
constexpr range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B16F}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F3FA},
    {0x1F400, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Binary search, so a table must stay sorted with no overlapping ranges; an entry added out of
// order could be missed.
template <size_t N>
bool in(const range (&table)[N], unsigned cp)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cp > table[mid].hi)
            lo = mid + 1;
        else if (cp < table[mid].lo)
            hi = mid;
        else
            return true;
    }
    return false;
}

}  // namespace

int cell_width(unsigned cp)
{
    // Both tables start at or above U+0300, so Latin text skips the searches.
    if (cp < 0x300)
        return 1;
    // Must come before the wide table, as some marks lie in both: U+302A falls within the wide
    // range 2E80-303E but takes no cell.
    if (in(ZERO, cp))
        return 0;
    return in(WIDE, cp) ? 2 : 1;
}

// Adds up the code points one by one: "a", U+4E2D and "b" give 1 + 2 + 1 = 4.
size_t display_width(const std::string &s)
{
    size_t w = 0;
    for (size_t i = 0; i < s.size();) {
        bool control = false;
        size_t n = utf8_len(s, i, control);
        if (n == 0) {
            ++w;  // not printable text; counted as the '?' it becomes
            ++i;
            continue;
        }
        unsigned cp = static_cast<unsigned char>(s[i]);
        if (n > 1) {
            cp &= 0x7F >> n;
            for (size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        w += static_cast<size_t>(cell_width(cp));
        i += n;
    }
    return w;
}

namespace {

// The code point at s[i], whose valid UTF-8 sequence is `n` bytes long.
unsigned code_point(const std::string &s, size_t i, size_t n)
{
    unsigned cp = static_cast<unsigned char>(s[i]);
    if (n > 1) {
        cp &= 0x7F >> n;
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    return cp;
}

// A printable text as characters: where each starts and the cells it takes.
struct glyph {
    // `at` and `len` count bytes, `cells` counts terminal cells.
    size_t at, len, cells;
};

// The glyphs cover the string without gaps, so cutting where one starts splits neither a UTF-8
// sequence nor a character from its marks. A mark at the very start has nothing to join and
// becomes a glyph of 0 cells.
std::vector<glyph> glyphs_of(const std::string &s)
{
    std::vector<glyph> out;
    for (size_t i = 0; i < s.size();) {
        bool control = false;
        size_t n = utf8_len(s, i, control);
        // An invalid byte becomes a glyph of one cell, matching what display_width counts for it.
        if (n == 0)
            n = 1;
        size_t cells = n == 1 ? 1 : static_cast<size_t>(cell_width(code_point(s, i, n)));
        // A mark that takes no cell stays with the character before it.
        if (cells == 0 && !out.empty())
            out.back().len += n;
        else
            out.push_back({i, n, cells});
        i += n;
    }
    return out;
}

const char *const ELLIPSIS = "\xe2\x80\xa6";  // U+2026, one cell

}  // namespace

// Fills the head first, then the tail from the end backwards: "abcdefghij" in 6 cells leaves 5
// beside the ellipsis, 3 for the head and 2 for the tail, giving "abc…ij". The result may be
// narrower than `cells` when a wide character does not fit the room left.
std::string cut_middle(const std::string &s, size_t cells)
{
    if (display_width(s) <= cells)
        return s;
    if (cells == 0)
        return "";
    std::vector<glyph> g = glyphs_of(s);
    // One cell is kept for the ellipsis; `cells` is at least 1 here, so this cannot wrap.
    size_t room = cells - 1;
    size_t head_room = (room + 1) / 2, tail_room = room - head_room;
    size_t head = 0, head_cells = 0;
    while (head < g.size() && head_cells + g[head].cells <= head_room)
        head_cells += g[head++].cells;
    size_t tail = g.size(), tail_cells = 0;
    // What the head leaves unused, the tail may take.
    tail_room += head_room - head_cells;
    // Stopping at `head` keeps the two parts from overlapping.
    while (tail > head && tail_cells + g[tail - 1].cells <= tail_room)
        tail_cells += g[--tail].cells;
    std::string out = s.substr(0, head < g.size() ? g[head].at : s.size());
    out += ELLIPSIS;
    if (tail < g.size())
        out += s.substr(g[tail].at);
    return out;
}

size_t terminal_columns(int fd)
{
    // render_table takes 0 as no limit on width.
    if (isatty(fd) != 1)
        return 0;
    struct winsize ws;
    // A terminal may report 0 columns when its size was not set; that falls through to COLUMNS.
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    const char *env = std::getenv("COLUMNS");
    char *end = nullptr;
    long n = env ? std::strtol(env, &end, 10) : 0;
    // The whole value must be a number from 1 to 99999: "120" is taken, while "80x", an empty
    // value and one too large for strtol give 80.
    return env && *end == '\0' && n > 0 && n < 100000 ? static_cast<size_t>(n) : 80;
}

std::string render_table(const std::vector<column> &columns,
                         const std::vector<std::vector<std::string>> &rows, size_t max_cells)
{
    std::vector<size_t> width(columns.size(), 0);
    for (size_t i = 0; i < columns.size(); ++i)
        width[i] = display_width(columns[i].title);
    // Cells beyond the last column are ignored, here and when printing.
    for (const auto &r : rows)
        for (size_t i = 0; i < r.size() && i < columns.size(); ++i)
            width[i] = std::max(width[i], display_width(r[i]));
    if (max_cells > 0) {
        // The widest column of text gives up a cell at a time, down to its
        // title or a few cells, until the rows fit; sizes stay whole.
        const size_t least = 8;
        // Two cells for each gap between columns; the test for no columns keeps the subtraction
        // from wrapping. Widths 10, 40 and 6 total 4 + 56 = 60, so with a limit of 50 a 40-cell
        // text column ends at 30.
        size_t total = columns.empty() ? 0 : 2 * (columns.size() - 1);
        for (size_t w : width)
            total += w;
        while (total > max_cells) {
            // An index past the end means that no column can shrink yet.
            size_t widest = columns.size();
            for (size_t i = 0; i < columns.size(); ++i) {
                size_t floor = std::max(least, display_width(columns[i].title));
                // The strict comparison gives a tie to the leftmost column. A column already at or
                // under its floor is passed over.
                if (!columns[i].right && width[i] > floor &&
                    (widest == columns.size() || width[i] > width[widest]))
                    widest = i;
            }
            // Nothing is left to narrow, so the rows stay wider than `max_cells`.
            if (widest == columns.size())
                break;
            --width[widest];
            --total;
        }
    }
    std::string out;
    auto line_of = [&](const std::vector<std::string> &cells) {
        std::string line;
        for (size_t i = 0; i < columns.size(); ++i) {
            // A row with too few cells gets blanks for the rest. Titles pass through uncut, since
            // no width falls below its title.
            const std::string cell =
                cut_middle(i < cells.size() ? cells[i] : std::string(), width[i]);
            // Cannot wrap, as cut_middle returns at most width[i] cells. Padding is worked out
            // after the cut because a cut cell may fall short of the column.
            size_t pad = width[i] - display_width(cell);
            bool last = i + 1 == columns.size();
            if (columns[i].right)
                line.append(pad, ' ');
            line += cell;
            if (!columns[i].right && !last)
                line.append(pad, ' ');
            if (!last)
                line += "  ";
        }
        // Blank cells at the end of a row would otherwise leave their padding and separators
        // behind.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    };
    std::vector<std::string> titles;
    for (const column &c : columns)
        titles.push_back(c.title);
    line_of(titles);
    for (const auto &r : rows)
        line_of(r);
    return out;
}

}  // namespace tvadb_host
