// Outside input, mangled: realistic service answers, settings, entries,
// download requests, torrents and file names are cut, spliced and bit-flipped
// with a fixed seed and fed to the decoders and the operations. Every run must
// end in a status (the sanitizer build checks memory), and a success must
// still be well-formed JSON.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ops_support.h"

using namespace ops;

namespace {

// MutatedAnswers picks seeds by index: 0 for the magnet list, 1 for file trees, 2 for the upload,
// 4 for the unlock, 6 for the error and 9 for the entry. Add new seeds at the end, or those routes
// get answers of another shape.
const std::vector<std::string> kSeeds = {
    ok(R"({"magnets":[{"id":1,"filename":"A","size":5,"status":"Ready"},{"id":2,"filename":"B \"q\" \\ é"}]})"),
    ok(R"({"magnets":[{"id":"4","files":[{"n":"D","e":[{"n":"x.mkv","s":1,"l":"L"},{"n":"E","e":[{"n":"y","s":2,"l":"M"}]}]},{"n":"z","s":3}]}]})"),
    ok(R"({"magnets":[{"magnet":"magnet:?xt=urn:btih:abc","id":7,"ready":true,"name":"n"}]})"),
    ok(R"({"files":[{"magnet":"m","id":8,"ready":false}]})"),
    ok(R"({"link":"https://dl/x","filename":"x.mkv","filesize":3})"),
    ok(R"({"magnets":[{"id":"9","error":{"code":"MAGNET_INVALID_ID","message":"bad"}}]})"),
    err("AUTH_BAD_APIKEY", "The apikey is invalid"),
    R"({"Link":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567","FullSeason":true,"Season":1,"Episode":2,"KeepInstantOnly":true})",
    R"({"APIKey":"  k  ","CustomName":"Living Room","ClientId":5,"ID":true,"RuntimeType":"ALLDEBRID"})",
    R"({"name":"a","path":"p","folder":false,"size":1,"locator":"L","id":"p"})",
    "d8:announce3:abc4:infod6:lengthi5e4:name1:a12:piece lengthi9e6:pieces20:ABCDEFGHIJKLMNOPQRSTee",
    "https://user:pw@api.example/v4/user?agent=x&APIKEY=secret&id[]=1#frag&apikey=two",
    "Show Season 1 Episode 2 S01E02 1x03 EP04 Title - 0892 [x].mkv",
};

// Applies one to four random edits to a copy. The caller's generator is advanced by reference, so
// successive calls on one seed text differ, while a fixed starting seed repeats the whole run. The
// loop tests for an empty string before each edit, which keeps the modulo by the size defined.
std::string mutate(std::mt19937 &rng, const std::string &in)
{
    std::string s = in;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits && !s.empty(); ++i) {
        size_t at = rng() % s.size();
        switch (rng() % 6) {
        case 0: s.resize(at); break;                                        // cut
        // 1 + rng() % 255 gives 1 to 255, so this edit cannot write a NUL; the flip below can, for
        // instance when bit 5 of a space (0x20) is cleared.
        case 1: s[at] = static_cast<char>(1 + rng() % 255); break;          // replace
        case 2: s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8))); break;  // flip
        // The literal holds ten characters and its terminator, so index 10 inserts a NUL, which
        // the final loop turns into a space.
        case 3: s.insert(at, 1, "{}[]\",:\\e0"[rng() % 11]); break;         // punctuation
        // substr makes its own copy of up to 15 bytes before the insertion, so a text can be
        // spliced into itself.
        case 4: s.insert(at, s.substr(rng() % s.size(), rng() % 16)); break;   // splice
        case 5: s.erase(at, rng() % 8); break;                               // drop
        }
    }
    // Texts travel NUL-terminated; a NUL would only shorten the text.
    for (char &c : s) {
        if (c == '\0')
            c = ' ';
    }
    return s;
}

// Flags of 0 make yyjson strict: trailing text, comments and invalid UTF-8 all give a null
// document, and so does an empty string.
bool is_json(const std::string &s)
{
    tvadb_doc d(yyjson_read(s.data(), s.size(), 0));
    return d != nullptr;
}

}  // namespace

// 3000 rounds over 13 seeds give 39,000 texts, and each one goes to every helper whatever it was
// meant for, so a torrent is also read as settings. Most statuses are dropped on purpose: only
// crashes, memory errors and a malformed upload result count.
TEST(Mutations, DecodersAndHelpersNeverFailOpen)
{
    std::mt19937 rng(20261222);
    char msg[TVADB_MSG_SIZE];
    for (int round = 0; round < 3000; ++round) {
        for (const std::string &seed : kSeeds) {
            std::string m = mutate(rng, seed);
            const char *b = m.c_str();
            size_t n = m.size();
            // The answer decoded as the operations decode it: the envelope,
            // then each decoder of its data.
            ops::answer_text a(b, n);
            yyjson_val *data = nullptr;
            a.has_code("DISCONTINUED");
            if (a.envelope(&data, msg, sizeof msg) == TVRCH_OK) {
                tvadb_links ls{};
                int nonempty = 0;
                tvadb_collect_files(data, n, &ls, &nonempty, msg, sizeof msg);
                // Freed whatever the collector returned, since a tree can fail after some links
                // were gathered; the zeroed start keeps this valid when none were.
                tvadb_links_free(&ls);
                long long mid;
                int ready;
                char *added = nullptr;
                if (tvadb_upload_of(data, &mid, &ready, &added, msg, sizeof msg) == 0) {
                    EXPECT_TRUE(is_json(added));
                }
                // The pointer starts null and is released outside the success branch, so a refusal
                // needs no path of its own.
                std::free(added);
                char *u = nullptr, *f = nullptr;
                long long sz;
                tvadb_unlock_of(data, &u, &f, &sz, msg, sizeof msg);
                std::free(u);
                std::free(f);
            }
            char *link = nullptr;
            tvadb_entry_link(b, &link, msg, sizeof msg);
            std::free(link);
            tvadb_cfg cfg{};
            tvadb_cfg_parse(b, &cfg, msg, sizeof msg);
            tvadb_cfg_free(&cfg);
            tvadb_dlcfg dl{};
            tvadb_dlcfg_parse(b, &dl, msg, sizeof msg);
            tvadb_dlcfg_free(&dl);
            int s = 0, e = 0;
            tvadb_season_episode(b, &s, &e);
            tvadb_link_is_magnet(b);
            tvadb_sniff_torrent(b, n);
            tvadb_bencode_complete(b, n);
            // Many seeds are longer than 64 bytes, so both small buffers also exercise the cut at
            // the end of the output.
            char clean[64];
            tvadb_utf8_clean(clean, sizeof clean, b, n);
            char red[64];
            tvadb_redact_into(b, red, sizeof red);
        }
    }
}

class MutatedAnswers : public FakeTest {};

TEST_F(MutatedAnswers, OperationsReturnAStatusAndWellFormedResults)
{
    std::mt19937 rng(4711);
    tvadb_allow_writes(1);
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'a');
    // The percent-encoded form of the magnet above; both must keep the same 40-digit hash, or the
    // download's POST misses its route.
    const std::string up = url("/magnet/upload", "&magnets[]=magnet%3A%3Fxt%3Durn%3Abtih%3A" + std::string(40, 'a'));
    for (int round = 0; round < 400; ++round) {
        tvadb_fake_reset();
        tvadb_fake_set("GET", url("/user").c_str(), 200, mutate(rng, kSeeds[6]).c_str());
        tvadb_fake_set("GET", url("/magnet/status").c_str(), 200, mutate(rng, kSeeds[0]).c_str());
        // Id 4 serves the listing of m4, and id 7 is the one the unmangled upload answer reports,
        // so a download can go on to its files. An id changed by mutation asks for a route that is
        // not scripted.
        tvadb_fake_set("GET", url("/magnet/files", "&id[]=4").c_str(), 200, mutate(rng, kSeeds[1]).c_str());
        tvadb_fake_set("GET", url("/magnet/files", "&id[]=7").c_str(), 200, mutate(rng, kSeeds[1]).c_str());
        tvadb_fake_set("POST", up.c_str(), 200, mutate(rng, kSeeds[2]).c_str());
        tvadb_fake_set("GET", url("/link/unlock", "&link=L").c_str(), 200, mutate(rng, kSeeds[4]).c_str());
        tvadb_fake_set("GET", url("/link/unlock", "&link=M").c_str(), 200, mutate(rng, kSeeds[4]).c_str());
        Outcome outs[] = {
            validate(R"({"APIKey":"key-12345"})"),
            list("torrents"),
            list("m4"),
            stream(mutate(rng, kSeeds[9]).c_str()),
            download((R"({"Link":")" + magnet + R"("})").c_str()),
        };
        for (const Outcome &o : outs) {
            // Success or failure, the caller's buffer must hold JSON. A success must also equal
            // the stored result, and a failure must leave an error text.
            EXPECT_LE(o.rc, 0);
            EXPECT_TRUE(is_json(o.out)) << o.out;
            if (o.rc == TVRCH_OK) {
                EXPECT_EQ(o.out, o.result);
            } else {
                EXPECT_FALSE(o.error.empty());
            }
        }
    }
}
