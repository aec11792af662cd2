// The magnet file tree as the download flow reads it: the envelope, then
// the walk's list of files, with its limits on files, depth and path bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ops_support.h"

using ops::answer_text;
using ops::err;
using ops::fixture;
using ops::junk;
using ops::ok;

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
            rc = tvadb_collect_files(data, &ls, &nonempty, m, sizeof m);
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
        Files f(files_answer(files));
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
    Files f(files_answer(files));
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
