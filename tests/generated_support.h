// Shared by the differential tests that generate their cases: a small
// seeded generator, so that every run sees the same cases, and texts shown
// byte for byte in failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// xorshift64*: fast, and the same sequence on every platform for a seed.
struct test_rng {
    uint64_t s;
    uint64_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool one_in(size_t n) { return below(n) == 0; }
};

// A text for failure messages: printable ASCII as it is, every other byte
// (and the backslash) as \xNN.
inline std::string bytes_shown(const std::string &s)
{
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            o += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            o += b;
        }
    }
    return o;
}
