// The packs that the pack and subs targets read: NUL-separated fields,
// field 0 "SEASON EPISODE", then one file a field: a flag byte ('n' for a
// file without a link, anything else with one), the size in decimal ('-'
// first for an unknown size), one space, and the path. At most 512 files;
// empty fields are skipped. Each file is noted in the failure's context.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tvadb_internal.h"

namespace fz {

// The extension of a path in lower case, "" when it has none.
inline std::string extension(const std::string &path)
{
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string e = path.substr(dot + 1);
    for (char &c : e)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return e;
}


struct pack {
    int season = 0;
    int episode = 0;
    std::vector<std::string> names;
    std::vector<std::string> links;  // "" for none
    std::vector<long long> sizes;
    std::vector<tvadb_link> v;       // points into names and links

    // The pack of `in`; `clean` turns a path as given into the path kept.
    pack(const fields &in, std::string (*clean)(const std::string &))
    {
        std::sscanf(in.at(0).c_str(), "%d %d", &season, &episode);
        context().push_back("ask: S" + std::to_string(season) + "E" + std::to_string(episode));
        for (size_t i = 1; i < in.size() && names.size() < 512; ++i) {
            const std::string &f = in.at(i);
            if (f.empty())
                continue;
            bool linked = f[0] != 'n';
            size_t sp = f.find(' ', 1);
            std::string num = f.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
            long long sz = num.empty() || num[0] == '-'
                               ? -1
                               : std::strtoll(num.c_str(), nullptr, 10) % (1LL << 50);
            names.push_back(clean(sp == std::string::npos ? std::string() : f.substr(sp + 1)));
            links.push_back(linked ? "L" + std::to_string(i) : std::string());
            sizes.push_back(sz);
            context().push_back("file: " + shown(names.back(), 300) + " " + std::to_string(sz) +
                                (linked ? "" : " (no link)"));
        }
        for (size_t i = 0; i < names.size(); ++i)
            v.push_back(tvadb_link{&names[i][0], links[i].empty() ? nullptr : &links[i][0], sizes[i]});
    }
    pack(const pack &) = delete;
    pack &operator=(const pack &) = delete;

    // The list the picker reads; valid while the pack lives.
    tvadb_links list() { return tvadb_links{v.data(), v.size(), v.size()}; }
};

}  // namespace fz
