// The magnet file tree as the listing and the download flow read it: the
// walk against a plain reference over generated trees, and the bound of a
// listing's length by its answer's.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generated_support.h"
#include "ops_support.h"
#include "tvadb_internal.h"

using namespace ops;

namespace {

// The files of a "/magnet/files" answer as the download flow reads them: the
// envelope, then the walk's list of its data.
int parse_files(const char *body, size_t len, tvadb_links *ls, int *nonempty, char *msg,
                size_t mn)
{
    *ls = tvadb_links{};
    *nonempty = 0;
    answer_text a(body, len);
    yyjson_val *data = nullptr;
    int rc = a.envelope(&data, msg, mn);
    if (rc != TVRCH_OK)
        return rc;
    return tvadb_collect_files(data, len, ls, nonempty, msg, mn);
}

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
                  parse_files(answer.data(), answer.size(), &ls, &nonempty, msg, sizeof msg))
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
    ASSERT_EQ(TVRCH_OK, parse_files(fits.data(), fits.size(), &ls, &nonempty, msg, sizeof msg));
    EXPECT_EQ(20u, ls.n);
    tvadb_links_free(&ls);
    EXPECT_EQ(TVRCH_E_PROTOCOL, parse_files(short_by_one.data(), short_by_one.size(), &ls,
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

// ---------------------------------------------------------------------------
// The download flow's list of files: the envelope, then the walk's list, with
// its limits on files, depth and path bytes.
// ---------------------------------------------------------------------------

namespace {

// A magnet/files answer whose first magnet holds `files` (a JSON array text).
std::string files_answer(const std::string &files)
{
    return ok("{\"magnets\":[{\"id\":\"318450112\",\"files\":" + files + "}]}");
}

std::string file_node(size_t i)
{
    return "{\"n\":\"f" + std::to_string(i) + ".mkv\",\"s\":" + std::to_string(i) +
           ",\"l\":\"https://alldebrid.com/f/" + std::to_string(i) + "\"}";
}

// `count` file nodes separated by commas.
std::string file_nodes(size_t count)
{
    std::string s;
    s.reserve(count * 56);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += ',';
        s += file_node(i);
    }
    return s;
}

// `inner` wrapped in `levels` nested folders named d1 (outermost) to dN.
std::string nest(size_t levels, const std::string &inner, bool named = true)
{
    std::string open, close;
    for (size_t i = 1; i <= levels; ++i) {
        open += named ? "{\"n\":\"d" + std::to_string(i) + "\",\"e\":[" : "{\"e\":[";
        close += "]}";
    }
    return open + inner + close;
}

std::string nest_path(size_t levels)
{
    std::string s;
    for (size_t i = 1; i <= levels; ++i)
        s += "d" + std::to_string(i) + "/";
    return s;
}

struct Entry {
    const char *name;  // null for a null field
    const char *link;
    long long size;
};

struct Files {
    int rc = 99;
    int nonempty = 99;
    std::string msg;
    tvadb_links ls{};
    Files(const std::string &body)
    {
        char m[TVADB_MSG_SIZE];
        junk(m);
        m[sizeof m - 1] = '\0';
        // Decoded as the operations decode it: the envelope, then its data.
        answer_text a(body);
        yyjson_val *data = nullptr;
        rc = a.envelope(&data, m, sizeof m);
        nonempty = 0;
        if (rc == TVRCH_OK) {
            ls = tvadb_links{reinterpret_cast<tvadb_link *>(0x1), 7, 7};  // junk, must be reset
            nonempty = 99;
            rc = tvadb_collect_files(data, body.size(), &ls, &nonempty, m, sizeof m);
        }
        msg = m;
    }
    ~Files() { tvadb_links_free(&ls); }
    Files(const Files &) = delete;
    Files &operator=(const Files &) = delete;
};

void expect_entries(const tvadb_links &ls, const std::vector<Entry> &want)
{
    ASSERT_EQ(ls.n, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        if (want[i].name)
            EXPECT_STREQ(ls.v[i].name, want[i].name);
        else
            EXPECT_EQ(ls.v[i].name, nullptr);
        if (want[i].link)
            EXPECT_STREQ(ls.v[i].link, want[i].link);
        else
            EXPECT_EQ(ls.v[i].link, nullptr);
        EXPECT_EQ(ls.v[i].size, want[i].size);
    }
}

void expect_failed_empty(const Files &f, int rc, const char *msg)
{
    EXPECT_EQ(f.rc, rc);
    EXPECT_EQ(f.msg, msg);
    EXPECT_EQ(f.nonempty, 0);
    EXPECT_EQ(f.ls.v, nullptr);
    EXPECT_EQ(f.ls.n, 0u);
    EXPECT_EQ(f.ls.cap, 0u);
}

}  // namespace

TEST(TreeFiles, RealisticAnswerFlattensFirstMagnetInTreeOrder)
{
    Files f(fixture("wire/magnet_files_two_magnets.json"));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    EXPECT_EQ(f.nonempty, 1);
    expect_entries(
        f.ls,
        {
            {"Grand.Voyage.S02.1080p.WEB-DL/Grand.Voyage.S02E01.1080p.WEB-DL.mkv",
             "https://alldebrid.com/f/Xa1bC2dE3fG4", 1563204871},
            {"Grand.Voyage.S02.1080p.WEB-DL/Extras/Making \"Of\".mkv",
             "https://alldebrid.com/f/Hi5jK6lM7nO8", 204800311},
            {"Grand.Voyage.S02.1080p.WEB-DL/Grand.Voyage.S02E02.1080p.WEB-DL.mkv",
             "https://alldebrid.com/f/Pq9rS0tU1vW2", 1498870016},
            {"Grand.Voyage.S02.1080p.WEB-DL/back\\slash\ttab\abell.srt",
             "https://alldebrid.com/f/Yz3aB4cD5eF6", 48213},
            {"\xc4\x8c" "e\xc5\xa1tina \xe2\x80\x93 titulky \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.nfo",
             "https://alldebrid.com/f/Gh7iJ8kL9mN0", 4096},
        });
}

TEST(TreeFiles, NodeShapes)
{
    struct Case {
        const char *what;
        std::string files;
        std::vector<Entry> want;
    } cases[] = {
        {"empty folder gives nothing", "[{\"n\":\"Empty\",\"e\":[]}]", {}},
        {"folder without usable name adds nothing to the path",
         "[{\"n\":\"Top\",\"e\":[{\"e\":[{\"n\":\"a.mkv\",\"s\":1}]},"
         "{\"n\":\"\",\"e\":[{\"n\":\"b.mkv\",\"s\":2}]},"
         "{\"n\":5,\"e\":[{\"n\":\"c.mkv\",\"s\":3}]}]}]",
         {{"Top/a.mkv", nullptr, 1}, {"Top/b.mkv", nullptr, 2}, {"Top/c.mkv", nullptr, 3}}},
        {"nameless folder at the top", "[{\"e\":[{\"n\":\"a.mkv\",\"l\":\"L\"}]}]",
         {{"a.mkv", "L", -1}}},
        {"top-level file without name", "[{\"s\":10,\"l\":\"L\"}]", {{nullptr, "L", 10}}},
        {"string, number, null, array and empty object are nameless files",
         "[\"x.mkv\",42,null,[1],{}]",
         {{nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1},
          {nullptr, nullptr, -1}}},
        {"\"e\" that is not an array makes a file",
         "[{\"n\":\"odd\",\"e\":{\"n\":\"x\"},\"s\":5}]", {{"odd", nullptr, 5}}},
        {"sizes and links",
         "[{\"n\":\"a\",\"s\":12.5},{\"n\":\"b\",\"s\":\"12\"},{\"n\":\"c\",\"s\":1e3},"
         "{\"n\":\"d\",\"s\":-4,\"l\":\"\"},{\"n\":\"e\",\"s\":18446744073709551614,\"l\":7},"
         "{\"n\":\"f\",\"s\":9223372036854775807,\"l\":null}]",
         {{"a", nullptr, -1},
          {"b", nullptr, -1},
          {"c", nullptr, -1},
          {"d", "", -4},
          {"e", nullptr, -2},
          {"f", nullptr, 9223372036854775807LL}}},
        {"slash inside a name is copied", "[{\"n\":\"AC/DC\",\"e\":[{\"n\":\"x/y.mp3\"}]}]",
         {{"AC/DC/x/y.mp3", nullptr, -1}}},
        {"siblings after a folder get the outer path back",
         "[{\"n\":\"A\",\"e\":[{\"n\":\"B\",\"e\":[{\"n\":\"1\"}]},{\"n\":\"2\"},"
         "{\"n\":\"C\",\"e\":[]},{\"n\":\"3\"}]},{\"n\":\"4\"}]",
         {{"A/B/1", nullptr, -1}, {"A/2", nullptr, -1}, {"A/3", nullptr, -1},
          {"4", nullptr, -1}}},
        {"first of duplicate keys counts", "[{\"n\":\"first\",\"n\":\"second\",\"s\":1,\"s\":2}]",
         {{"first", nullptr, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
        EXPECT_EQ(f.nonempty, c.want.empty() ? 0 : 1);
        expect_entries(f.ls, c.want);
    }
}

TEST(TreeFiles, AnswersWithoutTheShapeGiveAnEmptyList)
{
    const std::string cases[] = {
        ok("[{\"magnets\":[]}]"),
        ok("null"),
        ok("{}"),
        ok("{\"magnets\":{}}"),
        ok("{\"magnets\":[]}"),
        ok("{\"magnets\":[\"318450112\"]}"),
        ok("{\"magnets\":[{\"id\":\"318450112\"}]}"),
        ok("{\"magnets\":[{\"id\":\"318450112\",\"files\":{\"n\":\"a\"}}]}"),
        ok("{\"magnets\":[{\"id\":\"318450112\",\"files\":[]}]}"),
        // only an object under "error" counts as the service refusing
        ok("{\"magnets\":[{\"id\":\"1\",\"error\":\"MAGNET_INVALID_ID\"}]}"),
        // a files array wins over an error object beside it
        ok("{\"magnets\":[{\"id\":\"1\",\"files\":[],\"error\":{\"code\":\"AUTH_BLOCKED\"}}]}"),
        // the second magnet's error is not read
        ok("{\"magnets\":[{\"id\":\"1\",\"files\":[]},"
                "{\"id\":\"2\",\"error\":{\"code\":\"MAGNET_INVALID_ID\"}}]}"),
    };
    for (const std::string &body : cases) {
        SCOPED_TRACE(body);
        Files f(body);
        EXPECT_EQ(f.rc, TVRCH_OK) << f.msg;
        EXPECT_EQ(f.nonempty, 0);
        EXPECT_EQ(f.ls.n, 0u);
    }
}

TEST(TreeFiles, UnknownMagnetFailsLikeAnErrorEnvelope)
{
    struct Case {
        std::string error;
        int status;
        const char *msg;
    } cases[] = {
        {"{\"code\":\"MAGNET_INVALID_ID\",\"message\":\"Magnet ID is invalid.\"}",
         TVRCH_E_NOTFOUND, "AllDebrid error MAGNET_INVALID_ID: Magnet ID is invalid."},
        {"{\"code\":\"AUTH_BLOCKED\",\"message\":\"Blocked.\"}", TVRCH_E_AUTH,
         "AllDebrid error AUTH_BLOCKED: Blocked."},
        {"{}", TVRCH_E_PROTOCOL, "AllDebrid error (no code): (no message)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        Files f(ok("{\"magnets\":[{\"id\":\"99999\",\"error\":" + c.error + "}]}"));
        expect_failed_empty(f, c.status, c.msg);
    }
}

TEST(TreeFiles, EnvelopeFailurePassesThrough)
{
    Files f(err("AUTH_BAD_APIKEY", "The auth apikey is invalid"));
    expect_failed_empty(f, TVRCH_E_AUTH,
                        "AllDebrid error AUTH_BAD_APIKEY: The auth apikey is invalid");
    Files g("");
    expect_failed_empty(g, TVRCH_E_PROTOCOL, "empty response body");
}

TEST(TreeFiles, ArrayGrowsFrom16To32To64)
{
    struct Case {
        size_t files;
        size_t cap;
    } cases[] = {{1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files);
        Files f(files_answer("[" + nest(2, file_nodes(c.files)) + "]"));
        ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
        EXPECT_EQ(f.ls.n, c.files);
        EXPECT_EQ(f.ls.cap, c.cap);
        EXPECT_STREQ(f.ls.v[c.files - 1].name,
                     ("d1/d2/f" + std::to_string(c.files - 1) + ".mkv").c_str());
        EXPECT_EQ(f.ls.v[c.files - 1].size, static_cast<long long>(c.files - 1));
    }
}

TEST(TreeFiles, FileLimitExactAndOneOver)
{
    const std::string all = file_nodes(TVADB_MAX_FILES);
    const std::string extra = "," + file_node(TVADB_MAX_FILES);
    struct Case {
        const char *what;
        std::string files;
        bool ok;
    } cases[] = {
        {"exact at top level", "[" + all + "]", true},
        {"exact deep", "[" + nest(5, all) + "]", true},
        {"one over at top level", "[" + all + extra + "]", false},
        {"one over deep in a folder", "[" + nest(5, all + extra) + "]", false},
        {"one over: last file deep, the rest at top level",
         "[" + all + "," + nest(7, file_node(1)) + "]", false},
        {"one over: split over two folders",
         "[" + nest(1, file_nodes(40000)) + "," + nest(3, file_nodes(TVADB_MAX_FILES - 39999)) +
             "]",
         false},
        // the walk stops inside the folder at once: the bad branch after the
        // 65537th file is never reached
        {"walk stops at the 65537th file",
         "[" + nest(2, all + extra + "," + nest(TVADB_MAX_DEPTH + 1, "")) + "]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        if (c.ok) {
            ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
            EXPECT_EQ(f.nonempty, 1);
            EXPECT_EQ(f.ls.n, static_cast<size_t>(TVADB_MAX_FILES));
        } else {
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree larger than 65536 files");
        }
    }
}

// A file inside 128 nested folders is accepted; inside 129 it is not. Nameless
// folders count as levels, and a folder at level 129 fails even when empty.
TEST(TreeFiles, DepthLimitBothSides)
{
    const size_t max = TVADB_MAX_DEPTH;
    struct Case {
        const char *what;
        std::string files;
        bool ok;
    } cases[] = {
        {"file in 128 folders", "[" + nest(max, file_node(3)) + "]", true},
        {"empty folder at level 128", "[" + nest(max, "") + "]", true},
        {"file in 129 folders", "[" + nest(max + 1, file_node(3)) + "]", false},
        {"empty folder at level 129", "[" + nest(max + 1, "") + "]", false},
        {"file in 129 nameless folders", "[" + nest(max + 1, file_node(3), false) + "]", false},
        {"deep branch after a good sibling",
         "[" + file_node(0) + "," + nest(max + 1, file_node(3)) + "]", false},
        {"far too deep", "[" + nest(100000, file_node(3)) + "]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Files f(files_answer(c.files));
        if (c.ok)
            EXPECT_EQ(f.rc, TVRCH_OK) << f.msg;
        else
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree deeper than 128 levels");
    }

    Files f(files_answer("[" + nest(max, file_node(3)) + "," + file_node(4) + "]"));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    expect_entries(f.ls, {{(nest_path(max) + "f3.mkv").c_str(), "https://alldebrid.com/f/3", 3},
                          {"f4.mkv", "https://alldebrid.com/f/4", 4}});
}

// The paths of all files together may take 33554432 bytes (32 MiB) as the
// listing writes them. Each row has `count` files under one folder whose
// name is the JSON text `folder`: named f0000, f0001, ... (5 bytes) or
// nameless, and the last one is the node `last` instead.
TEST(TreeFiles, PathBytesLimitBothSides)
{
    const std::string plain(32762, 'A');  // 32768-byte paths: 1024 of them fill 32 MiB
    // 32755 raw bytes written as 32762: \u0001 takes 6, \" and \\ take 2 each
    const std::string escaped = std::string(32752, 'A') + "\\u0001\\\"\\\\";
    const std::string folder_only(32768, 'A');  // the whole path of a nameless file
    // Padding that keeps the answer long enough for the 32 MiB rule, not the
    // one by the answer's length, to be the limit met.
    const std::string kPad = ",\"pad\":\"" + std::string(2u << 20, 'p') + "\"";
    struct Case {
        const char *what;
        std::string folder;
        size_t count;
        bool named;
        const char *last;
        bool ok;
    } cases[] = {
        {"exactly 32 MiB", plain, 1024, true, "{\"n\":\"f1023\"}", true},
        {"one byte over", plain, 1024, true, "{\"n\":\"f10230\"}", false},
        {"one file over", plain, 1025, true, "{\"n\":\"f1024\"}", false},
        {"exactly 32 MiB counted escaped", escaped, 1024, true, "{\"n\":\"f1023\"}", true},
        // raw, the 1024 paths of 32761 bytes are well under 32 MiB: only the
        // escaped count is over
        {"one escaped byte over", escaped, 1024, true, "{\"n\":\"f102\\t\"}", false},
        {"nameless files carry the folder's path", folder_only, 1024, false, "{}", true},
        {"one nameless file over", folder_only, 1025, false, "{}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string files = "[{\"n\":\"" + c.folder + "\",\"e\":[";
        for (size_t i = 0; i + 1 < c.count; ++i) {
            char node[32];
            std::snprintf(node, sizeof node, "{\"n\":\"f%04zu\"},", i);
            files += c.named ? node : "{\"s\":1},";
        }
        files += std::string(c.last) + "]}]";
        Files f(files_answer(files + kPad));
        if (c.ok) {
            ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
            EXPECT_EQ(f.ls.n, c.count);
        } else {
            expect_failed_empty(f, TVRCH_E_PROTOCOL, "magnet tree paths larger than 32 MiB in all");
        }
    }

    // Files without a path (top-level and nameless) are not charged: with
    // them the tree is still exactly at the bound.
    std::string files = "[";
    for (int i = 0; i < 4096; ++i)
        files += "{\"s\":1},";
    files += "{\"n\":\"" + std::string(32766, 'B') + "\",\"e\":[";
    for (int i = 0; i < 1023; ++i)
        files += "{\"n\":\"x\"},";
    files += "{\"n\":\"x\"}]}]";
    Files f(files_answer(files + kPad));
    ASSERT_EQ(f.rc, TVRCH_OK) << f.msg;
    EXPECT_EQ(f.ls.n, 5120u);
    EXPECT_EQ(f.ls.v[0].name, nullptr);
}

TEST(TreeFiles, LinksFreeIsIdempotent)
{
    Files f(files_answer("[" + file_node(1) + "]"));
    ASSERT_EQ(f.rc, TVRCH_OK);
    tvadb_links_free(&f.ls);
    EXPECT_EQ(f.ls.v, nullptr);
    EXPECT_EQ(f.ls.n, 0u);
    EXPECT_EQ(f.ls.cap, 0u);
    tvadb_links_free(&f.ls);
    tvadb_links_free(nullptr);
}
