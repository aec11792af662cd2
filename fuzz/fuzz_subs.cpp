// The subtitles of the video download unlocks, over packs of any names: the
// "Subtitles" member tvadb_subtitles_write appends for the chosen video.
//
// Input: as the pack target's (NUL-separated fields; field 0 "SEASON
// EPISODE", then one file a field: a flag byte, 'n' for a file without a
// link, the size in decimal, one space, the path). A name's bytes that are
// not valid UTF-8 become '?', as the service's JSON answers leave none. The
// video is the picker's pick for that episode (or the largest file when the
// episode is 0 or less), else the first file.
//
// Checks: the call returns 0; the member is absent or one well-formed JSON
// array, valid UTF-8, of items {"name","path","locator","language"} in the
// pack's order: each a subtitle file of the pack with a link (name and path
// the file's path, locator its link), never the video, its language null or
// a tag of the table and the one tvadb_subtitle_language gives for that
// path beside the video; the same pack gives the same member again.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_pack_input.h"
#include "tvadb_internal.h"
#include "tvadb_languages.h"

namespace {

// The name with every byte that is no part of a well-formed character
// replaced by '?'.
std::string well_formed(const std::string &s)
{
    std::string o;
    size_t i = 0;
    while (i < s.size()) {
        size_t k = tvadb_utf8_char(s.data() + i, s.size() - i);
        if (k == 0) {
            o += '?';
            ++i;
        } else {
            o.append(s, i, k);
            i += k;
        }
    }
    return o;
}

bool subtitle_extension(const std::string &e)
{
    return e == "srt" || e == "ass" || e == "ssa" || e == "vtt" || e == "sub" || e == "idx";
}

std::string member_of(const tvadb_links &ls, long pick, int season, int episode, int *rc)
{
    tvadb_buf out{};
    *rc = tvadb_subtitles_write(&out, &ls, pick, season, episode);
    std::string m = out.p ? std::string(out.p, out.n) : std::string();
    tvadb_buf_free(&out);
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fz::begin();
    fz::fields in(data, size);
    fz::pack pk(in, well_formed);
    const int season = pk.season, episode = pk.episode;
    const std::vector<std::string> &names = pk.names;
    const std::vector<std::string> &links = pk.links;
    if (names.empty())
        return 0;
    tvadb_links ls = pk.list();

    long pick = tvadb_pack_pick(&ls, episode > 0 ? season : 0, episode > 0 ? episode : 0);
    if (pick < 0)
        pick = 0;
    const std::string &video = names[static_cast<size_t>(pick)];
    fz::context().push_back("video: " + std::to_string(pick));

    int rc = 0;
    std::string m = member_of(ls, pick, season, episode, &rc);
    fz::context().push_back("member: " + fz::shown(m));
    fz::expect(rc == 0, "subs-status", "a status without an allocation failure");
    int again_rc = 0;
    fz::expect(member_of(ls, pick, season, episode, &again_rc) == m && again_rc == rc, "subs-same",
               "another member the second time");
    if (m.empty())
        return 0;
    fz::expect(fz::utf8_ok(m), "subs-utf8", "a member that is not valid UTF-8");
    static const char kHead[] = ",\"Subtitles\":[{\"name\":";
    fz::expect(m.compare(0, sizeof kHead - 1, kHead) == 0, "subs-shape", "a member that begins otherwise");
    fz::doc_ptr d = fz::strict_json("{" + m.substr(1) + "}");
    fz::expect(d != nullptr, "subs-json", "a member that is not JSON");
    if (!d)
        return 0;
    yyjson_val *root = yyjson_doc_get_root(d.get());
    yyjson_val *arr = yyjson_obj_get(root, "Subtitles");
    fz::expect(yyjson_obj_size(root) == 1 && yyjson_is_arr(arr) && yyjson_arr_size(arr) > 0,
               "subs-shape", "not one non-empty array");
    size_t at = 0;  // items follow the pack's order
    size_t i, max;
    yyjson_val *it;
    yyjson_arr_foreach(arr, i, max, it) {
        static const char *const kKeys[] = {"name", "path", "locator", "language"};
        bool keys = yyjson_obj_size(it) == 4;
        size_t k = 0, kmax;
        yyjson_val *key, *val;
        yyjson_obj_foreach(it, k, kmax, key, val) keys = keys && yyjson_equals_str(key, kKeys[k]);
        fz::expect(keys, "subs-item", "item " + std::to_string(i) + " without its four members in order");
        yyjson_val *name = yyjson_obj_get(it, "name"), *path = yyjson_obj_get(it, "path");
        yyjson_val *loc = yyjson_obj_get(it, "locator"), *lang = yyjson_obj_get(it, "language");
        if (!yyjson_is_str(name) || !yyjson_is_str(path) || !yyjson_is_str(loc)) {
            fz::fail("subs-item", "item " + std::to_string(i) + " with a member that is no text");
            continue;
        }
        std::string p(yyjson_get_str(path), yyjson_get_len(path));
        fz::expect(yyjson_equals_str(name, p.c_str()), "subs-item", "a name other than the path");
        size_t found = at;
        while (found < names.size() &&
               !(names[found] == p && !links[found].empty() && links[found] == yyjson_get_str(loc)))
            ++found;
        fz::expect(found < names.size(), "subs-pack",
                   "item " + fz::shown(p, 300) + " is no later linked file of the pack");
        if (found < names.size())
            at = found + 1;
        fz::expect(found != static_cast<size_t>(pick), "subs-video", "the video listed as its own subtitle");
        fz::expect(subtitle_extension(fz::extension(p)), "subs-kind", "no subtitle extension: " + fz::shown(p, 300));
        const char *want = tvadb_subtitle_language(p.c_str(), video.c_str());
        if (yyjson_is_null(lang)) {
            fz::expect(want == nullptr, "subs-language", "null where the name gives " + std::string(want ? want : ""));
        } else {
            bool known = false;
            for (const tvadb_language &l : TVADB_LANGUAGES)
                known = known || yyjson_equals_str(lang, l.tag);
            fz::expect(known, "subs-language", "a tag the table does not hold");
            fz::expect(want && yyjson_equals_str(lang, want), "subs-language",
                       "a tag other than the name's " + std::string(want ? want : "null"));
        }
    }
    return 0;
}
