// The support header of the white-box tests: the service's answers and URLs
// as the library builds them, the junk that proves a write, a fixture that
// resets the fake, helpers that run a handler operation and collect
// everything the host would see, shared test data, and checks of the
// library's output that do not use the library. (The seeded generator of the
// differential tests is generated_support.h, which the fuzz targets' status
// reference uses without GoogleTest.)
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tvadb_internal.h"

// The sanitizers' allocators keep memory of their own: tests of what the
// process holds skip under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVADB_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVADB_TEST_SANITIZED 1
#endif
#endif

namespace ops {

inline const std::string kBase = std::string("https://") + TVADB_API_HOST + "/v4";
inline const std::string kKey = "key-12345";
inline const std::string kSettings = R"({"APIKey":"key-12345"})";
inline const std::string kQuery = "?agent=moravel&apikey=key-12345";

inline std::string url(const std::string &endpoint, const std::string &extra = "")
{
    return kBase + endpoint + kQuery + extra;
}

// The same under /v4.1, where the magnet list lives.
inline std::string url41(const std::string &endpoint, const std::string &extra = "")
{
    return std::string("https://") + TVADB_API_HOST + "/v4.1" + endpoint + kQuery + extra;
}

inline std::string ok(const std::string &data)
{
    return R"({"status":"success","data":)" + data + "}";
}

inline std::string err(const std::string &code, const std::string &message)
{
    return R"({"status":"error","error":{"code":")" + code + R"(","message":")" + message +
           R"("}})";
}

// The byte an output area is filled with before a call, so that a check of
// the area proves the call wrote it (or, where it must not, left it alone).
constexpr char kJunk = 'Z';

// Fills every byte of `area` with kJunk; no terminator is added.
template <size_t N>
void junk(char (&area)[N])
{
    std::memset(area, kJunk, N);
}

// What validate answers for kSettingsAbc.
inline const std::string kValidated =
    R"({"ClientId":"moravel","RuntimeType":"ALLDEBRID","ID":"abc"})";
inline const std::string kSettingsAbc = R"({"APIKey":"key-12345","ID":"abc"})";

// Scripts the fake's account answer, which validate asks for.
inline void script_user()
{
    ASSERT_EQ(TVRCH_OK, tvadb_fake_set("GET", url("/user").c_str(), 200,
                                       ok(R"({"user":{"username":"ann","isPremium":true}})").c_str()));
}

// A transport whose every request fails below HTTP with a given text.
struct FailingIo {
    std::string text;
    tavrin_io io{this, &FailingIo::get, &FailingIo::post, nullptr};
    static int get(void *ctx, const char *, char **, long *, char **e)
    {
        *e = tvadb_strdup(static_cast<FailingIo *>(ctx)->text.c_str());
        return -1;
    }
    static int post(void *ctx, const char *url, const char *, const char *, char **b, long *code,
                    char **e)
    {
        return get(ctx, url, b, code, e);
    }
};

// The fake's answers handed out again as the C library's blocks with `room`
// bytes of junk after the text, and no free_buf, as a host's HTTP client may
// hand them out: the library may then read an answer in its block. `last`
// is the last body handed out.
struct RoomyIo {
    size_t room = 16;
    void *last = nullptr;
    tavrin_io io{this, &RoomyIo::get, &RoomyIo::post, nullptr};

    char *again(char *p) const
    {
        if (!p)
            return nullptr;
        size_t n = std::strlen(p);
        char *q = static_cast<char *>(std::malloc(n + 1 + room));
        if (q) {
            std::memcpy(q, p, n + 1);
            std::memset(q + n + 1, 'x', room);
        }
        tvadb_io_fake()->free_buf(tvadb_io_fake()->ctx, p);
        return q;
    }
    int hand_out(int rc, char **b, char **e)
    {
        *b = again(*b);
        *e = again(*e);
        last = *b;
        return rc;
    }
    static int get(void *ctx, const char *url, char **b, long *code, char **e)
    {
        const tavrin_io *f = tvadb_io_fake();
        return static_cast<RoomyIo *>(ctx)->hand_out(f->http_get(f->ctx, url, b, code, e), b, e);
    }
    static int post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                    long *code, char **e)
    {
        const tavrin_io *f = tvadb_io_fake();
        return static_cast<RoomyIo *>(ctx)->hand_out(
            f->http_post(f->ctx, url, body, ct, b, code, e), b, e);
    }
};

struct Outcome {
    int rc;
    std::string out;     // the caller's buffer after the call
    std::string result;  // this thread's last result
    std::string error;   // this thread's last error
};

// Fills the caller's buffer with junk first, so every check proves a write.
template <typename Op>
Outcome call(Op op, int cap = 65536)
{
    std::string buf(cap > 0 ? static_cast<size_t>(cap) : 1, kJunk);
    buf.back() = '\0';
    int rc = op(cap > 0 ? buf.data() : nullptr, cap);
    Outcome o{rc, cap > 0 ? std::string(buf.c_str()) : std::string(), tvadb_result_json(),
              tvadb_last_error()};
    return o;
}

// The process's resident memory in bytes, or a negative number.
inline long resident_bytes()
{
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = -1;
    std::fclose(f);
    return resident * sysconf(_SC_PAGESIZE);
}

inline const tavrin_io *fake()
{
    return tvadb_io_fake();
}

inline Outcome validate(const std::string &settings = kSettings, const tavrin_io *io = fake(),
                        int cap = 65536)
{
    return call(
        [&](char *out, int c) { return tvrch_get()->validate(io, settings.c_str(), out, c); },
        cap);
}

inline Outcome list(const char *folder, const std::string &settings = kSettings,
                    const tavrin_io *io = fake())
{
    return call([&](char *out, int c) {
        return tvrch_get()->list(io, settings.c_str(), folder, out, c);
    });
}

inline Outcome stream(const char *entry, const std::string &settings = kSettings,
                      const tavrin_io *io = fake())
{
    return call([&](char *out, int c) {
        return tvrch_get()->stream_url(io, settings.c_str(), entry, out, c);
    });
}

inline Outcome download(const char *config, const std::string &settings = kSettings,
                        const tavrin_io *io = fake())
{
    return call([&](char *out, int c) {
        return tvrch_get()->download(io, settings.c_str(), config, out, c);
    });
}

// The "files" array of a magnet of 65536 files inside `levels` nested
// folders, each folder named by `name_len` copies of one letter (a for the
// outermost, then b, c, ...). File i is named f<i, five digits>, then `pad`
// x, then .mkv; its size is i and its link L<i>. The file nodes of the last
// `pad` asked for are kept, so the rows of one test build them only once.
inline std::string big_tree(size_t levels, size_t name_len, size_t pad = 0)
{
    static size_t nodes_pad = ~static_cast<size_t>(0);
    static std::string nodes;
    if (pad != nodes_pad) {
        const std::string tail = std::string(pad, 'x') + ".mkv";
        nodes.clear();
        nodes.reserve(65536 * (40 + tail.size()));
        for (size_t i = 0; i < 65536; ++i) {
            char head[40];
            std::snprintf(head, sizeof head, "%s{\"n\":\"f%05zu", i ? "," : "", i);
            nodes += head;
            nodes += tail;
            std::snprintf(head, sizeof head, "\",\"s\":%zu,\"l\":\"L%zu\"}", i, i);
            nodes += head;
        }
        nodes_pad = pad;
    }
    std::string open = "[", close;
    for (size_t i = 0; i < levels; ++i) {
        open += "{\"n\":\"" + std::string(name_len, static_cast<char>('a' + i % 26)) + "\",\"e\":[";
        close += "]}";
    }
    return open + nodes + close + "]";
}

// A link's hash, and a small torrent without zero bytes.
inline const std::string kHash = "0123456789abcdef0123456789abcdef01234567";
inline const std::string kTorrent =
    "d8:announce35:http://tracker.example.org/announce4:infod6:lengthi734003200e4:name15:"
    "Show.S01E01.mkv12:piece lengthi262144e6:pieces20:ABCDEFGHIJKLMNOPQRSTee";

#ifdef TVADB_FIXTURES
// The whole of a file under tests/fixtures, byte for byte.
inline std::string fixture(const std::string &name)
{
    std::ifstream in(std::string(TVADB_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
#endif

// The text a buffer holds, "" when it has no storage.
inline std::string text(const tvadb_buf &b)
{
    return b.p ? std::string(b.p, b.n) : std::string();
}

// U+FFFD as UTF-8.
#define FFFD "\xef\xbf\xbd"

// `s` written n times.
inline std::string times(int n, const std::string &s)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Small answers whose trees would make listings of gigabytes: one long folder
// name, or deep nesting of long names, over 65536 files (see big_tree).
struct hostile_tree {
    const char *name;
    size_t levels, name_len, pad;
};
inline const hostile_tree kHostileTrees[] = {
    {"10 KiB folder name over 65536 files", 1, 10240, 0},
    {"1 MiB folder name over 65536 files", 1, 1048576, 0},
    {"120 nested folders with 4 KiB names over 65536 files", 120, 4096, 0},
};
inline const std::string kTreeTooLong = "magnet tree paths larger than 32 MiB in all";

// A strict UTF-8 check of the tests' own, by code points, so that the
// library's check is not the judge of the library's output.
inline bool strict_utf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int more = c < 0x80            ? 0
                   : (c >> 5) == 0x06  ? 1
                   : (c >> 4) == 0x0E  ? 2
                   : (c >> 3) == 0x1E  ? 3
                                       : -1;
        if (more < 0 || s.size() - i <= static_cast<size_t>(more))
            return false;  // no lead byte, or cut short
        unsigned long cp = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(more) + 1;
    }
    return true;
}

// An error document read strictly as JSON: an object whose first member is
// "error", a string, and whose only other member, when there is one, is
// "code" after it, a string of 1 to 47 characters A-Z, 0-9 and _. Anything
// else gives texts that no message or code equals.
struct error_parts {
    std::string message;
    std::string code;  // "" when the document carries none
};
inline error_parts parts_of(const std::string &doc)
{
    const error_parts bad{"(not an error document)", "(not an error document)"};
    tvadb_doc d(yyjson_read(doc.data(), doc.size(), 0));
    yyjson_val *root = d ? yyjson_doc_get_root(d.get()) : nullptr;
    size_t n = yyjson_obj_size(root);
    if (!yyjson_is_obj(root) || n < 1 || n > 2)
        return bad;
    yyjson_obj_iter it = yyjson_obj_iter_with(root);
    yyjson_val *k = yyjson_obj_iter_next(&it);
    yyjson_val *e = yyjson_obj_iter_get_val(k);
    if (!yyjson_equals_str(k, "error") || !yyjson_is_str(e))
        return bad;
    error_parts p{std::string(yyjson_get_str(e), yyjson_get_len(e)), ""};
    if (n == 2) {
        k = yyjson_obj_iter_next(&it);
        yyjson_val *c = yyjson_obj_iter_get_val(k);
        if (!yyjson_equals_str(k, "code") || !yyjson_is_str(c))
            return bad;
        p.code.assign(yyjson_get_str(c), yyjson_get_len(c));
        if (p.code.empty() || p.code.size() > 47 ||
            p.code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") != std::string::npos)
            return bad;
    }
    return p;
}
inline std::string error_of(const std::string &doc)
{
    return parts_of(doc).message;
}
inline std::string code_of(const std::string &doc)
{
    return parts_of(doc).code;
}

// Resets the fake before and after each test, so tests share nothing.
class FakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvadb_fake_reset();
        tvadb_allow_writes(0);
    }
    void TearDown() override
    {
        tvadb_fake_reset();
        tvadb_allow_writes(0);
        tvadb_set_io(nullptr);
    }
};

// An answer as tvadb_http leaves it, a padded copy of the first `len` bytes
// of `body` (no body at all when it is null), for the decoders the
// operations call: envelope(), has_code(), then the data's own decoders.
struct answer_text : tvadb_answer {
    answer_text(const char *body, size_t len)
    {
        if (!body)
            return;
        size_t cap = 0;
        r.body = tvadb_warm_answer(len + 1 + YYJSON_PADDING_SIZE, &cap);
        if (!r.body)
            return;
        std::memcpy(r.body, body, len);
        std::memset(r.body + len, 0, 1 + YYJSON_PADDING_SIZE);
        r.len = len;
        r.cap = cap;
        r.code = 200;
    }
    explicit answer_text(const std::string &body) : answer_text(body.data(), body.size()) {}
};

}  // namespace ops
