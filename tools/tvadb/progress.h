// Progress on standard error while the program waits: one line on a
// terminal, redrawn in place and cut to the terminal's width so that it
// never wraps, and the times it shows.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace tvadb_host {

// "0:07", "12:05", "1:02:09": a time that passed, or that is left.
std::string clock_text(double seconds);

// "512 B/s", "2.0 MiB/s".
std::string rate_text(double bytes_per_second);

// `s` (printable) in at most `cells` terminal cells: whole when it fits,
// else its start and an ellipsis (U+2026).
std::string cut_end(const std::string &s, size_t cells);

// A line of progress: on a terminal each show() redraws it in place,
// within `width` cells (the last column is left free, so that no terminal
// wraps); elsewhere nothing is drawn, and the caller writes lines of its
// own. Ended with a line break by end(), taken off the screen by clear();
// the destructor ends it.
class status_line {
public:
    // `width` 0: the terminal's, read at each show().
    status_line(std::ostream &to, bool tty, size_t width = 0);
    ~status_line();
    status_line(const status_line &) = delete;
    status_line &operator=(const status_line &) = delete;

    bool drawn() const { return tty_; }
    // The cells a line may take: the width less its last column.
    size_t cells() const;
    void show(const std::string &text);
    void end();
    void clear();

private:
    friend class note_stream;
    std::ostream &to_;
    bool tty_;
    size_t width_;
    bool open_ = false;
};

// A stream for notes written while a line of progress may be open (the
// transport's notes of its retries, say): the open line is ended before
// each note, so that the note starts on a line of its own and the progress
// is drawn again below it at its next show().
class note_stream : public std::ostream {
public:
    explicit note_stream(std::ostream &to);
    note_stream(const note_stream &) = delete;
    note_stream &operator=(const note_stream &) = delete;

private:
    class buffer : public std::streambuf {
    public:
        explicit buffer(std::ostream &to) : to_(to) {}

    protected:
        int overflow(int c) override;
        std::streamsize xsputn(const char *s, std::streamsize n) override;
        int sync() override;

    private:
        void before();
        std::ostream &to_;
    };
    buffer buf_;
};

}  // namespace tvadb_host
