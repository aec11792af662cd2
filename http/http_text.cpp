// Heap text that turns every allocation failure into a flag, and the few
// ways the library writes sizes and durations.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "http_internal.h"

namespace tvhttp {

text::~text() { std::free(p_); }

// Makes room for n more bytes and the terminator. A failure sets bad_, which makes later calls
// fail too; the old buffer stays valid and is still freed by the destructor.
bool text::reserve(size_t n)
{
    if (bad_)
        return false;
    // Once there is a buffer, cap_ is greater than n_, so this subtraction cannot wrap.
    if (cap_ && n <= cap_ - n_ - 1)
        return true;
    // Keeps the wanted size within half of size_t, so the doubling below cannot overflow. With 60
    // bytes held and 100 to add, 161 are wanted and 64 grows to 256.
    if (n > SIZE_MAX / 2 - n_ - 1) {
        bad_ = true;
        return false;
    }
    size_t want = n_ + n + 1;
    size_t cap = cap_ ? cap_ : 64;
    while (cap < want)
        cap *= 2;
    char *p = static_cast<char *>(std::realloc(p_, cap));
    if (!p) {
        bad_ = true;
        return false;
    }
    p_ = p;
    p_[n_] = '\0';
    cap_ = cap;
    return true;
}

// The bytes must not lie in this text's own buffer, which reserve may move.
text &text::add(const char *s, size_t n)
{
    if (!reserve(n))
        return *this;
    if (n)
        std::memcpy(p_ + n_, s, n);
    n_ += n;
    p_[n_] = '\0';
    return *this;
}

text &text::add(const char *s) { return add(s ? s : "", s ? std::strlen(s) : 0); }

text &text::addf(const char *fmt, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        bad_ = true;
        return *this;
    }
    if (static_cast<size_t>(n) < sizeof small)
        return add(small, static_cast<size_t>(n));
    // 255 characters still fit the stack buffer; from 256 on, the text is formatted again in
    // place, with the argument list restarted because the first pass consumed it.
    if (!reserve(static_cast<size_t>(n)))
        return *this;
    va_start(ap, fmt);
    std::vsnprintf(p_ + n_, static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    n_ += static_cast<size_t>(n);
    return *this;
}

// Keeps the buffer for reuse, and bad_ as it is.
text &text::clear()
{
    n_ = 0;
    if (p_)
        p_[0] = '\0';
    return *this;
}

void text::cut(size_t n)
{
    if (n < n_) {
        n_ = n;
        p_[n_] = '\0';
    }
}

// The caller owns the result and releases it with free. Empty text still yields an allocated "",
// so null means only failure.
char *text::release()
{
    if (bad_)
        return nullptr;
    if (!p_) {
        p_ = static_cast<char *>(std::malloc(1));
        if (!p_) {
            bad_ = true;
            return nullptr;
        }
        p_[0] = '\0';
    }
    char *out = p_;
    p_ = nullptr;
    n_ = cap_ = 0;
    return out;
}

// For a non-null string, null means out of memory.
char *copy(const char *s)
{
    if (!s)
        return nullptr;
    size_t n = std::strlen(s);
    char *p = static_cast<char *>(std::malloc(n + 1));
    if (p)
        std::memcpy(p, s, n + 1);
    return p;
}

// Only exact multiples get a larger unit: 1572864 gives "1536 KiB", 1500 gives "1500 bytes".
void size_text(text &t, size_t n)
{
    constexpr size_t MiB = size_t(1) << 20;
    if (n >= MiB && n % MiB == 0)
        t.addf("%zu MiB", n / MiB);
    else if (n >= 1024 && n % 1024 == 0)
        t.addf("%zu KiB", n / 1024);
    else
        t.addf("%zu bytes", n);
}

void seconds_text(text &t, double s)
{
    // From 59.995 on, two decimals could round up to "60.00". The negated test also brings NaN
    // here, which ends at "ever".
    if (!(s < 59.995)) {
        double whole = std::round(s);
        if (whole < 3600) {
            long long m = static_cast<long long>(whole) / 60;
            long long sec = static_cast<long long>(whole) % 60;
            if (sec)
                t.addf("%lld min %lld s", m, sec);
            else
                t.addf("%lld min", m);
        } else if (whole < 86400) {
            // Rounding comes before the split, so 7170 s is 120 minutes and gives "2 h", never "1
            // h 60 min".
            long long mins = static_cast<long long>(std::round(whole / 60));
            if (mins % 60)
                t.addf("%lld h %lld min", mins / 60, mins % 60);
            else
                t.addf("%lld h", mins / 60);
        } else if (whole < 1e15) {
            double days = std::round(whole / 86400);
            t.addf(days == 1 ? "%.0f day" : "%.0f days", days);
        } else {
            t.add("ever");
        }
        return;
    }
    // Up to two decimals, no trailing zeros: "0.01 s", "1.5 s", "2 s".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", s < 0 ? 0.0 : s);
    size_t n = std::strlen(buf);
    // The point stops this loop, so "10.00" becomes "10", not "1".
    while (n && buf[n - 1] == '0')
        --n;
    if (n && buf[n - 1] == '.')
        --n;
    t.add(buf, n).add(" s");
}

long milliseconds(double seconds)
{
    double ms = std::round(seconds * 1000);
    if (!(ms >= 1))
        return 1;  // libcurl reads 0 as "no limit"
    // The ceiling fits a 32-bit long.
    return ms < 2e9 ? static_cast<long>(ms) : 2000000000L;
}

// Copies the first line of s, at most cap - 1 bytes, always terminated; null s gives an empty
// line. With room for 2 bytes, "a" plus a three-byte character leaves "a".
void put_line(char *out, int cap, const char *s)
{
    if (!out || cap <= 0)
        return;
    size_t n = 0;
    size_t room = static_cast<size_t>(cap) - 1;
    while (s && s[n] && s[n] != '\n' && s[n] != '\r' && n < room)
        ++n;
    // A cut inside a character drops the character's leading bytes too.
    if (s && s[n] && s[n] != '\n' && s[n] != '\r')
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    if (n)
        std::memcpy(out, s, n);
    out[n] = '\0';
}

}  // namespace tvhttp
