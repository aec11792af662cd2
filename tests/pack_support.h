// Packs as small file trees for the tests of the picker: a file list as the
// tree walk leaves it, the path the picker chooses, and tables of packs with
// the file each must yield.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tvadb_internal.h"

namespace {

struct file {
    std::string path;
    long long size;
    bool link = true;
};

// Every file's link is "L" and its index, unless it has none.
struct file_list : tvadb_links {
    explicit file_list(const std::vector<file> &fs) : tvadb_links{nullptr, 0, 0}
    {
        v = static_cast<tvadb_link *>(std::calloc(fs.size() + 1, sizeof *v));
        for (const file &f : fs) {
            std::string l = "L" + std::to_string(n);
            v[n++] = tvadb_link{tvadb_strdup(f.path.c_str()), f.link ? tvadb_strdup(l.c_str()) : nullptr,
                                f.size};
        }
        cap = fs.size() + 1;
    }
    ~file_list() { tvadb_links_free(this); }
};

// The path chosen, or "" for none.
inline std::string pick(const std::vector<file> &fs, int season, int episode)
{
    file_list ls(fs);
    long i = tvadb_pack_pick(&ls, season, episode);
    return i < 0 ? std::string() : fs[static_cast<size_t>(i)].path;
}

struct row {
    const char *what;
    int season, episode;
    std::vector<file> files;
    const char *want;  // "" for none
};

inline void run(const std::vector<row> &rows)
{
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.want, pick(r.files, r.season, r.episode));
    }
}

// Runs a table and prints how many packs came out right, wrong (another
// file) and empty (no file where one was wanted): every row must be right.
inline void tally(const char *table, const std::vector<row> &rows)
{
    int right = 0, wrong = 0, none = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string got = pick(r.files, r.season, r.episode);
        EXPECT_EQ(r.want, got);
        if (got == r.want)
            ++right;
        else if (got.empty())
            ++none;
        else
            ++wrong;
    }
    std::printf("%s: %d right, %d wrong, %d nothing of %zu\n", table, right, wrong, none, rows.size());
}

constexpr long long GB = 1000000000, MB = 1000000, KB = 1000;

}  // namespace
