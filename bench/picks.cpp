// Season packs as the picker sees them (a file list of paths, sizes and
// links), built here and timed through the picker itself, which the bench
// compiles from the library's sources (the shared object does not export
// it).
#include "picks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tvadb_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

struct pack {
    std::vector<std::string> names, links;
    std::vector<tvadb_link> v;
    tvadb_links ls{nullptr, 0, 0};

    void add(std::string name, long long size)
    {
        names.push_back(std::move(name));
        links.push_back("https://alldebrid.com/f/" + std::to_string(links.size()));
        sizes.push_back(size);
    }
    std::vector<long long> sizes;
    // Points the list at the texts once they no longer move.
    const tvadb_links *list()
    {
        v.clear();
        for (size_t i = 0; i < names.size(); ++i)
            v.push_back(tvadb_link{&names[i][0], &links[i][0], sizes[i]});
        ls = tvadb_links{v.data(), v.size(), v.size()};
        return &ls;
    }
};

// A title word of letters only that differs from file to file.
std::string letters(size_t i)
{
    std::string s;
    do {
        s += static_cast<char>('a' + i % 26);
        i /= 26;
    } while (i);
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A release pack: `files` episodes over seasons of 64, each season in its
// own folder, with scene names.
pack release(int files)
{
    pack p;
    char b[256];
    for (int i = 0; i < files; ++i) {
        int s = i / 64 + 1, e = i % 64 + 1;
        std::snprintf(b, sizeof b,
                      "Night.Harbor.S%03d.1080p.WEB-DL.DDP5.1.H.264-NTb/Night.Harbor.S%03dE%02d.1080p.WEB-DL.DDP5.1.H.264-NTb.mkv",
                      s, s, e);
        p.add(b, 2000000000LL + i);
    }
    return p;
}

// Files that answer the episode by a weak reading: half of them carry the
// number 05 after the title and the half listed before them 06, each with a
// title of its own, all in one folder `depth` levels deep.
pack weak(int files, int depth)
{
    pack p;
    std::string dir;
    for (int d = 0; d < depth; ++d)
        dir += "Level " + letters(static_cast<size_t>(d)) + "/";
    for (int i = 0; i < files; ++i)
        p.add(dir + "Night Harbor - " + (i < files / 2 ? "06" : "05") + " - " + letters(static_cast<size_t>(i)) + ".mkv",
              1000000000LL + i);
    return p;
}

double ms_of(const tvadb_links *ls, int season, int episode, long *sink)
{
    auto t0 = Clock::now();
    *sink += tvadb_pack_pick(ls, season, episode);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Which files of the pack carry the episode, as the subtitles ask for
// every file of the pack.
double files_ms_of(const tvadb_links *ls, int season, int episode, long *sink)
{
    std::vector<unsigned char> out(ls->n);
    auto t0 = Clock::now();
    *sink += tvadb_pack_episode_files(ls, season, episode, out.data());
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    *sink += out.empty() ? 0 : out[0];
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct job {
    const char *what;
    pack p;
    int season, episode;
    bool files = false;  // the files of the episode, not the pick

    double run(const tvadb_links *ls, long *sink) const
    {
        return files ? files_ms_of(ls, season, episode, sink) : ms_of(ls, season, episode, sink);
    }
};

}  // namespace

std::vector<pick_figure> pick_figures(int runs)
{
    std::vector<job> jobs;
    jobs.push_back({"release pack, 4,096 files", release(4096), 5, 7});
    jobs.push_back({"release pack, 65,536 files", release(65536), 5, 7});
    jobs.push_back({"4,096 weak readings, one folder", weak(4096, 1), 1, 5});
    jobs.push_back({"4,096 files, one folder 120 deep", weak(4096, 120), 1, 5});
    jobs.push_back({"65,536 weak readings, one folder", weak(65536, 1), 1, 5});
    jobs.push_back({"65,536 files, one folder 120 deep", weak(65536, 120), 1, 5});
    // The same pack asked which files carry the episode.
    jobs.push_back({"its episode's files", pack{}, 1, 5, true});
    std::vector<const tvadb_links *> lists;
    for (job &j : jobs)
        lists.push_back(j.files ? lists.back() : j.p.list());

    std::vector<std::vector<double>> ms(jobs.size());
    long sink = 0;
    for (size_t j = 0; j < jobs.size(); ++j)
        jobs[j].run(lists[j], &sink);  // warm-up
    for (int r = 0; r < runs; ++r)
        for (size_t j = 0; j < jobs.size(); ++j)
            ms[j].push_back(jobs[j].run(lists[j], &sink));
    std::vector<double> med;
    for (auto &m : ms)
        med.push_back(median(m));
    if (sink == 42)
        std::printf(" ");

    std::vector<pick_figure> out;
    auto fig = [&](size_t j, size_t base, double per, const char *goal) {
        out.push_back({jobs[j].what, med[j] / (med[base] * per), med[j], med[base], jobs[base].what, goal});
    };
    fig(1, 0, 16.0, "<= 1.2 x per file");
    fig(2, 0, 1.0, "<= 20 x");
    fig(3, 0, 1.0, "<= 20 x");
    fig(4, 1, 1.0, "<= 20 x");
    fig(5, 1, 1.0, "<= 20 x");
    fig(6, 5, 1.0, "<= 1 x the pick");
    return out;
}
