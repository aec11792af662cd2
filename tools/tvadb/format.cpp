#include "format.h"

#include <cstdio>

namespace tvadb_host {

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

// Length of the valid UTF-8 sequence at s[i], or 0; `control` tells a C1
// control character.
size_t utf8_len(const std::string &s, size_t i, bool &control)
{
    control = false;
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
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
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    control = cp >= 0x80 && cp <= 0x9F;
    return n;
}

}  // namespace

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

size_t display_width(const std::string &s)
{
    size_t w = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++w;
    return w;
}

std::string render_table(const std::vector<std::vector<std::string>> &rows,
                         const std::vector<size_t> &right)
{
    std::vector<size_t> width;
    for (const auto &r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (width.size() <= i)
                width.push_back(0);
            size_t w = display_width(r[i]);
            if (w > width[i])
                width[i] = w;
        }
    std::string out;
    for (const auto &r : rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            size_t pad = width[i] - display_width(r[i]);
            bool to_right = false;
            for (size_t k : right)
                to_right = to_right || k == i;
            if (to_right)
                line.append(pad, ' ');
            line += r[i];
            if (!to_right && i + 1 < r.size())
                line.append(pad, ' ');
            if (i + 1 < r.size())
                line += "  ";
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace tvadb_host
