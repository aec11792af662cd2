#include "progress.h"

#include <cstdio>

#include "format.h"

namespace tvadb_host {

std::string clock_text(double seconds)
{
    long long s = seconds > 0 ? static_cast<long long>(seconds) : 0;
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

std::string rate_text(double bytes_per_second)
{
    long long n = bytes_per_second > 0 ? static_cast<long long>(bytes_per_second) : 0;
    return human_size(n) + "/s";
}

std::string cut_end(const std::string &s, size_t cells)
{
    if (display_width(s) <= cells)
        return s;
    if (cells == 0)
        return "";
    // cut_middle keeps start and end; here the start alone: the end is
    // made of nothing.
    std::string out;
    size_t used = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
        size_t w = display_width(s.substr(i, n));
        if (used + w + 1 > cells)
            break;
        out.append(s, i, n);
        used += w;
        i += n;
    }
    return out + "\xe2\x80\xa6";
}

namespace {

// The line of progress open on the terminal, if any: the program draws one
// at a time, from the thread that runs its operations.
status_line *g_open_line = nullptr;

}  // namespace

status_line::status_line(std::ostream &to, bool tty, size_t width)
    : to_(to), tty_(tty), width_(width)
{
}

status_line::~status_line()
{
    end();
    if (g_open_line == this)
        g_open_line = nullptr;
}

size_t status_line::cells() const
{
    size_t width = width_ ? width_ : terminal_columns(2);
    return width > 1 ? width - 1 : 79;
}

void status_line::show(const std::string &text)
{
    if (!tty_)
        return;
    to_ << "\r" << cut_end(text, cells()) << "\x1b[K" << std::flush;
    open_ = true;
    g_open_line = this;
}

void status_line::end()
{
    if (open_)
        to_ << "\n" << std::flush;
    open_ = false;
}

void status_line::clear()
{
    if (open_)
        to_ << "\r\x1b[K" << std::flush;
    open_ = false;
}

note_stream::note_stream(std::ostream &to) : std::ostream(nullptr), buf_(to)
{
    rdbuf(&buf_);
}

void note_stream::buffer::before()
{
    if (g_open_line)
        g_open_line->end();
}

int note_stream::buffer::overflow(int c)
{
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    before();
    to_.put(static_cast<char>(c));
    return to_ ? c : traits_type::eof();
}

std::streamsize note_stream::buffer::xsputn(const char *s, std::streamsize n)
{
    before();
    to_.write(s, n);
    return to_ ? n : 0;
}

int note_stream::buffer::sync()
{
    to_.flush();
    return to_ ? 0 : -1;
}

}  // namespace tvadb_host
