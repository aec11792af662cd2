// The magnet file tree as the listing and the download flow read it: the
// walk against a plain reference over generated trees, and the bound of a
// listing's length by its answer's.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstring>
#include <string>
#include <vector>

#include "generated_support.h"
#include "ops_support.h"
#include "tvadb_internal.h"

using namespace ops;

namespace {

// ---------------------------------------------------------------------------
// Reference: the rules written out plainly. A path is built as a raw text per
// file (the non-empty names on the way down, each cut at its first NUL,
// joined by "/"), and escaped only where an item is written.
// ---------------------------------------------------------------------------

struct ref_file {
    bool has_name;
    std::string name;
    bool has_link;
    std::string link;
    long long size;
};

void ref_walk(yyjson_val *node, std::string *path, std::vector<ref_file> *out)
{
    bool obj = yyjson_is_obj(node) && yyjson_obj_size(node) > 0;
    yyjson_val *n = obj ? yyjson_obj_get(node, "n") : nullptr;
    yyjson_val *e = obj ? yyjson_obj_get(node, "e") : nullptr;
    size_t mark = path->size();
    if (yyjson_is_str(n) && yyjson_get_len(n) > 0) {
        if (!path->empty())
            *path += '/';
        *path += std::string(yyjson_get_str(n));  // to the first NUL
    }
    if (yyjson_is_arr(e)) {
        size_t i, max;
        yyjson_val *child;
        yyjson_arr_foreach(e, i, max, child) ref_walk(child, path, out);
    } else {
        yyjson_val *s = obj ? yyjson_obj_get(node, "s") : nullptr;
        yyjson_val *l = obj ? yyjson_obj_get(node, "l") : nullptr;
        ref_file f;
        f.has_name = !path->empty();
        f.name = *path;
        f.has_link = yyjson_is_str(l);
        f.link = f.has_link ? std::string(yyjson_get_str(l)) : "";
        f.size = yyjson_is_int(s) ? static_cast<long long>(yyjson_get_sint(s)) : -1;
        out->push_back(f);
    }
    path->resize(mark);
}

std::vector<ref_file> ref_files(const std::string &answer)
{
    std::vector<ref_file> out;
    yyjson_doc *doc = yyjson_read(answer.data(), answer.size(), 0);
    yyjson_val *data = yyjson_obj_get(yyjson_doc_get_root(doc), "data");
    yyjson_val *files =
        yyjson_obj_get(yyjson_arr_get_first(yyjson_obj_get(data, "magnets")), "files");
    std::string path;
    size_t i, max;
    yyjson_val *node;
    yyjson_arr_foreach(files, i, max, node) ref_walk(node, &path, &out);
    yyjson_doc_free(doc);
    return out;
}

// A JSON string as the library writes one: the two-letter escapes for the
// quote, the backslash, \n, \r and \t, \u00XX (lower-case hex) for the other
// bytes below 0x20 and for DEL, every other byte as it is.
std::string ref_quoted(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c == '\n') {
            o += "\\n";
        } else if (c == '\r') {
            o += "\\r";
        } else if (c == '\t') {
            o += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            o += "\\u00";
            o += hex[c >> 4];
            o += hex[c & 15];
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

std::string ref_listing(const std::vector<ref_file> &files)
{
    std::string o = "[";
    for (const ref_file &f : files) {
        if (o.size() > 1)
            o += ',';
        std::string p = f.has_name ? ref_quoted(f.name) : "null";
        o += "{\"name\":" + p + ",\"path\":" + p + ",\"folder\":false,\"size\":" +
             std::to_string(f.size) + ",\"locator\":" + (f.has_link ? ref_quoted(f.link) : "null") +
             ",\"id\":" + p + "}";
    }
    return o + "]";
}

// ---------------------------------------------------------------------------
// Generated trees: names with every kind of escape, raw and escaped
// non-ASCII, embedded NULs, empty, missing and non-string names, repeated
// keys, nodes that are not objects, deep folders.
// ---------------------------------------------------------------------------

class tree_gen {
public:
    explicit tree_gen(uint64_t seed) : r_{seed} {}

    std::string files()
    {
        std::string o = "[";
        size_t k = r_.below(6);
        for (size_t i = 0; i < k; ++i)
            o += (i ? "," : "") + node(0);
        return o + "]";
    }

private:
    std::string name()
    {
        static const char *const pieces[] = {
            "Show", ".S01E02", " ", "/", "a", "Ünïcödé", "日本語", "\\\"", "\\\\", "\\n", "\\t",
            "\\r", "\\b", "\\f", "\\u0001", "\\u001f", "\\u0000", "\\u00e9", "\\ud83c\\udfac",
            "\x7f", "\\u007f", "\\/", "x.mkv", "\xc3\xa9", "\xe2\x80\xa8", "%20", "''"};
        std::string s;
        size_t k = r_.below(5);
        for (size_t i = 0; i < k; ++i)
            s += pieces[r_.below(sizeof pieces / sizeof *pieces)];
        return "\"" + s + "\"";
    }

    // The "n" member: mostly a name, sometimes empty, missing or no string.
    std::string n_member()
    {
        switch (r_.below(10)) {
        case 0: return "";
        case 1: return "\"n\":\"\",";
        case 2: return "\"n\":12,";
        case 3: return "\"n\":null,";
        default: return "\"n\":" + name() + ",";
        }
    }

    std::string file()
    {
        switch (r_.below(16)) {
        case 0: return "7";
        case 1: return "\"loose\"";
        case 2: return "{}";
        case 3: return "[]";
        default: break;
        }
        std::string o = "{" + n_member();
        if (r_.one_in(8))
            o += "\"n\":\"second\",";  // the first of repeated keys counts
        static const char *const sizes[] = {"0",   "-5", "12.5", "\"7\"", "9223372036854775807",
                                            "18446744073709551615", "1e3", "734003200"};
        if (!r_.one_in(4))
            o += std::string("\"s\":") + sizes[r_.below(8)] + ",";
        if (!r_.one_in(4))
            o += "\"l\":" + (r_.one_in(6) ? std::string("5") : name()) + ",";
        if (r_.one_in(6))
            o += "\"e\":" + std::string(r_.one_in(2) ? "null" : "{}") + ",";
        o += "\"x\":1}";
        return o;
    }

    std::string node(int depth)
    {
        if (depth >= 8 || !r_.one_in(3))
            return file();
        std::string o = "{" + n_member() + "\"e\":[";
        size_t k = r_.below(5);
        for (size_t i = 0; i < k; ++i)
            o += (i ? "," : "") + node(depth + 1);
        return o + "]}";
    }

    test_rng r_;
};

std::string magnet_answer(const std::string &files, const std::string &extra = "")
{
    return ok(R"({"magnets":[{"id":42,"files":)" + files + extra + "}]}");
}

class Tree : public FakeTest {
protected:
    const std::string u_ = url("/magnet/files", "&id[]=42");

    // The listing of `answer` through the handler record, as the last result
    // (not bound by the caller's buffer), with its status and message.
    Outcome listing(const std::string &answer)
    {
        tvadb_fake_set("GET", u_.c_str(), 200, answer.c_str());
        return list("m42");
    }
};

// The walk, the listing writer and the list the download flow reads agree
// with the reference over generated trees, byte for byte.
TEST_F(Tree, GeneratedTreesMatchTheReference)
{
    for (uint64_t seed = 1; seed <= 600; ++seed) {
        tree_gen g(seed);
        const std::string answer = magnet_answer(g.files());
        SCOPED_TRACE(bytes_shown(answer));
        const std::vector<ref_file> want = ref_files(answer);

        Outcome o = listing(answer);
        ASSERT_TRUE(o.rc == TVRCH_OK || o.rc == TVRCH_E_BUFFER) << o.error;
        EXPECT_EQ(bytes_shown(ref_listing(want)), bytes_shown(o.result));
        EXPECT_TRUE(strict_utf8(o.result));

        tvadb_links ls{};
        int nonempty = 0;
        char msg[TVADB_MSG_SIZE] = "";
        ASSERT_EQ(TVRCH_OK,
                  tvadb_parse_files(answer.data(), answer.size(), &ls, &nonempty, msg, sizeof msg))
            << msg;
        ASSERT_EQ(want.size(), ls.n);
        EXPECT_EQ(nonempty, want.empty() ? 0 : 1);
        for (size_t i = 0; i < ls.n; ++i) {
            EXPECT_EQ(want[i].has_name, ls.v[i].name != nullptr) << i;
            EXPECT_EQ(bytes_shown(want[i].name), bytes_shown(ls.v[i].name ? ls.v[i].name : ""));
            EXPECT_EQ(want[i].has_link, ls.v[i].link != nullptr) << i;
            EXPECT_EQ(bytes_shown(want[i].link), bytes_shown(ls.v[i].link ? ls.v[i].link : ""));
            EXPECT_EQ(want[i].size, ls.v[i].size) << i;
        }
        tvadb_links_free(&ls);
    }
}

// A tree as deep as the walk allows (128 folders), with escaped and
// non-ASCII folder names, nameless and NUL-named folders on the way, and
// files at every level, lists as the reference does.
TEST_F(Tree, DeepTreeMatchesTheReference)
{
    static const char *const names[] = {"\"n\":\"Q\\\"\\\\\",", "\"n\":\"\\u0000cut\",", "",
                                        "\"n\":\"\\u00e9\\t\u65e5\",", "\"n\":\"\",",
                                        "\"n\":\"plain\","};
    std::string open, close;
    for (size_t level = 0; level < 128; ++level) {
        open += std::string("{") + names[level % 6] + "\"e\":[{\"n\":\"f" +
                std::to_string(level) + "\\u007f\",\"s\":" + std::to_string(level) +
                ",\"l\":\"L\\n\"},";
        close += "]}";
    }
    const std::string answer = magnet_answer("[" + open + "{}" + close + "]");
    const std::vector<ref_file> want = ref_files(answer);
    ASSERT_EQ(129u, want.size());
    Outcome o = listing(answer);
    ASSERT_TRUE(o.rc == TVRCH_OK || o.rc == TVRCH_E_BUFFER) << o.error;
    EXPECT_EQ(bytes_shown(ref_listing(want)), bytes_shown(o.result));
}

// ---------------------------------------------------------------------------
// The bound: a listing is at most 150 times its answer plus 2 bytes, because
// the paths of all files may take at most 16 bytes an answer byte (and 32
// MiB in all). Each shape repeats or stretches something that a listing
// writes more often, or longer, than the answer carries it.
// ---------------------------------------------------------------------------

std::string repeat(size_t n, const std::string &s, const char *sep = ",")
{
    std::string o;
    o.reserve(n * (s.size() + 1));
    for (size_t i = 0; i < n; ++i) {
        if (i)
            o += sep;
        o += s;
    }
    return o;
}

std::string nest(size_t levels, size_t name_len, const std::string &inside)
{
    std::string open, close;
    for (size_t i = 0; i < levels; ++i) {
        open += "{\"n\":\"" + std::string(name_len, static_cast<char>('a' + i % 26)) + "\",\"e\":[";
        close += "]}";
    }
    return open + inside + close;
}

const char kPerAnswer[] = "magnet tree paths larger than 16 times the answer";

TEST_F(Tree, ListingIsBoundedByItsAnswer)
{
    struct Shape {
        const char *what;
        std::string files;
        const char *fails;  // the message when the shape is refused, or null
    } shapes[] = {
        // The worst shape before the bound: 64 KiB of nested names over a
        // few hundred empty files made a listing of 99.5 MB.
        {"128 nested 500-byte names over 512 files", "[" + nest(128, 500, repeat(512, "{}")) + "]",
         kPerAnswer},
        {"128 nested 500-byte names over one file", "[" + nest(128, 500, "{}") + "]", nullptr},
        {"10 KiB folder name over 4096 named files",
         "[" + nest(1, 10240, repeat(4096, "{\"n\":\"a\"}")) + "]", kPerAnswer},
        {"32-byte folder name over 65536 bare files",
         "[" + nest(1, 32, repeat(65536, "0")) + "]", nullptr},
        {"40-byte folder name over 65536 bare files",
         "[" + nest(1, 40, repeat(65536, "0")) + "]", kPerAnswer},
        {"65536 bare files at the top", "[" + repeat(65536, "0") + "]", nullptr},
        {"4 KiB path over 2048 files with their own names",
         "[" + nest(4, 1024, repeat(2048, "{\"n\":\"f.mkv\",\"s\":1,\"l\":\"L\"}")) + "]",
         kPerAnswer},
        {"long names, each written three times",
         "[" + repeat(64, "{\"n\":\"" + std::string(65536, 'n') + "\"}") + "]", nullptr},
        {"names of DEL, six bytes each as written",
         "[" + repeat(64, "{\"n\":\"" + std::string(4096, '\x7f') + "\"}") + "]", nullptr},
        {"links of DEL", "[" + repeat(256, "{\"l\":\"" + std::string(4096, '\x7f') + "\"}") + "]",
         nullptr},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.what);
        const std::string answer = magnet_answer(s.files);
        Outcome o = listing(answer);
        if (s.fails) {
            EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
            EXPECT_EQ(s.fails, o.error);
            EXPECT_EQ("", o.result);
        } else {
            EXPECT_TRUE(o.rc == TVRCH_OK || o.rc == TVRCH_E_BUFFER) << o.error;
            EXPECT_GT(o.result.size(), answer.size());
        }
        EXPECT_LE(o.result.size(), TVADB_LIST_PER_BYTE * answer.size() + 2);
    }
}

// The answer-proportional limit counts the whole answer, and is reached at
// exactly 16 times its length: twenty nameless files under a 1000-byte
// folder name take 20000 path bytes, which an answer of 1250 bytes allows
// and one of 1249 does not. The answer is padded with a member nobody reads.
TEST_F(Tree, PathLimitIsSixteenTimesTheAnswer)
{
    const std::string files = "[" + nest(1, 1000, repeat(20, "{}")) + "]";
    const size_t bare = magnet_answer(files, ",\"pad\":\"\"").size();
    ASSERT_LT(bare, 1249u);
    auto padded = [&](size_t size) {
        return magnet_answer(files, ",\"pad\":\"" + std::string(size - bare, 'p') + "\"");
    };
    const std::string fits = padded(1250);
    const std::string short_by_one = padded(1249);
    ASSERT_EQ(1250u, fits.size());

    Outcome o = listing(fits);
    EXPECT_EQ(TVRCH_OK, o.rc) << o.error;
    o = listing(short_by_one);
    EXPECT_EQ(TVRCH_E_PROTOCOL, o.rc);
    EXPECT_EQ(kPerAnswer, o.error);

    // The download flow reads the same walk.
    tvadb_links ls{};
    int nonempty = 0;
    char msg[TVADB_MSG_SIZE] = "";
    ASSERT_EQ(TVRCH_OK, tvadb_parse_files(fits.data(), fits.size(), &ls, &nonempty, msg, sizeof msg));
    EXPECT_EQ(20u, ls.n);
    tvadb_links_free(&ls);
    EXPECT_EQ(TVRCH_E_PROTOCOL, tvadb_parse_files(short_by_one.data(), short_by_one.size(), &ls,
                                                  &nonempty, msg, sizeof msg));
    EXPECT_STREQ(kPerAnswer, msg);
    EXPECT_EQ(0u, ls.n);
}

// A real magnet of 65536 files: a series pack in three folder levels of long
// release names, files with their own names, sizes and links, paths of about
// 500 bytes.
TEST_F(Tree, RealMagnetWithLongPathsLists)
{
    std::string files = "[{\"n\":\"" + std::string(160, 'A') + "\",\"e\":[";
    for (int season = 0; season < 64; ++season) {
        files += std::string(season ? "," : "") + "{\"n\":\"Season " + std::to_string(season) +
                 " " + std::string(150, 'S') + "\",\"e\":[{\"n\":\"" + std::string(100, 'D') +
                 "\",\"e\":[";
        for (int ep = 0; ep < 1024; ++ep) {
            char node[256];
            std::snprintf(node, sizeof node,
                          "%s{\"n\":\"Show.S%02dE%04d.1080p.WEB-DL.DDP5.1.H.264-GRP.mkv\","
                          "\"s\":%d,\"l\":\"https://alldebrid.com/f/%06d%04d\"}",
                          ep ? "," : "", season, ep, 734003200 + ep, season, ep);
            files += node;
        }
        files += "]}]}";
    }
    files += "]}]";
    const std::string answer = magnet_answer(files);
    tvadb_fake_set("GET", u_.c_str(), 200, answer.c_str());
    std::string out(128u << 20, 'Z');
    int rc = tvrch_get()->list(fake(), kSettings.c_str(), "m42", &out[0],
                               static_cast<int>(out.size()));
    ASSERT_EQ(TVRCH_OK, rc) << tvadb_last_error();
    const std::string first = std::string(160, 'A') + "/Season 0 " + std::string(150, 'S') + "/" +
                              std::string(100, 'D') + "/Show.S00E0000.1080p.WEB-DL.DDP5.1.H.264-GRP.mkv";
    ASSERT_EQ(469u, first.size());
    const std::string item = "[{\"name\":\"" + first + "\",\"path\":\"" + first +
                             "\",\"folder\":false,\"size\":734003200,\"locator\":"
                             "\"https://alldebrid.com/f/0000000000\",\"id\":\"" + first + "\"},";
    EXPECT_EQ(0, out.compare(0, item.size(), item));
    out.resize(std::strlen(out.c_str()));
    size_t items = 0;
    for (size_t at = out.find("\"folder\":false"); at != std::string::npos;
         at = out.find("\"folder\":false", at + 1))
        ++items;
    EXPECT_EQ(65536u, items);
}

}  // namespace
