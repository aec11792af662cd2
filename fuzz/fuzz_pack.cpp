// The season-pack picker, over packs of any names: which file download
// unlocks, and which files the subtitles code is told carry the episode.
//
// Input (NUL-separated fields): field 0 "SEASON EPISODE" (an episode of 0 or
// less, or an absent field, is largest-file mode); every further field one
// file: a flag byte ('n' for a file without a link, anything else with
// one), the size in decimal ('-' first for an unknown size), one space, and
// the path.
//
// Checks: the pick is -1 or an index of the list with a link (and, for an
// episode, of a file that tvadb_pack_episode_files marks, whose marks are 0
// or 1 and which returns 0); the same list gives the same pick again; in
// largest-file mode the pick has the largest known size of the files with
// a link and its extension, and -1 only when no file has a link and a
// size. Uses the library's internal picker (the status target's way).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_pack_input.h"
#include "tvadb_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    fz::fields in(data, size);
    fz::pack pk(in, [](const std::string &s) { return s; });
    const int season = pk.season, episode = pk.episode;
    const std::vector<std::string> &names = pk.names;
    const std::vector<tvadb_link> &v = pk.v;
    tvadb_links ls = pk.list();

    long got = tvadb_pack_pick(&ls, season, episode);
    fz::context().push_back("pick: " + std::to_string(got));
    fz::expect(got >= -1 && got < static_cast<long>(v.size()), "pick-range", "an index outside the list");
    fz::expect(tvadb_pack_pick(&ls, season, episode) == got, "pick-same", "another pick the second time");
    if (got >= 0)
        fz::expect(v[static_cast<size_t>(got)].link != nullptr, "pick-link", "a file without a link");

    if (episode > 0) {
        std::vector<unsigned char> marks(v.size() + 1, 7);
        fz::expect(tvadb_pack_episode_files(&ls, season, episode, marks.data()) == 0, "episode-files",
                   "a status without an allocation");
        for (size_t i = 0; i < v.size(); ++i)
            fz::expect(marks[i] <= 1, "episode-files", "a mark other than 0 or 1 at " + std::to_string(i));
        fz::expect(marks[v.size()] == 7, "episode-files", "a mark past the list");
        if (got >= 0)
            fz::expect(marks[static_cast<size_t>(got)] == 1, "episode-files",
                       "the picked video is not marked as the episode");
    } else {
        bool any = false;
        for (const tvadb_link &f : v)
            any = any || (f.link && f.size >= 0);
        fz::expect(any == (got >= 0), "largest", any ? "nothing picked" : "a pick among no usable file");
        if (got >= 0) {
            // The largest of its kind: of the videos when it is one, of all
            // files when there is none, so of the files of its extension.
            long long best = v[static_cast<size_t>(got)].size;
            std::string ext = fz::extension(names[static_cast<size_t>(got)]);
            fz::expect(best >= 0, "largest", "a file of unknown size");
            for (size_t i = 0; i < v.size(); ++i)
                if (v[i].link && fz::extension(names[i]) == ext)
                    fz::expect(v[i].size <= best, "largest", "a larger ." + ext + " file at " + std::to_string(i));
        }
    }
    return 0;
}
