// The link and torrent formats: magnet links, the torrent markers, bencode
// completeness and the torrent upload body.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::fixture;
using ops::kHash;
using ops::kTorrent;
using ops::text;

namespace {

// ---------------------------------------------------------------------------
// Magnet links, torrent markers and bencode completeness
// ---------------------------------------------------------------------------

TEST(LinkTests, MagnetLinks)
{
    // 32 base32 characters of 5 bits carry the same 160 bits as 40 hex digits of 4. This string
    // uses the whole alphabet, A to Z and 2 to 7, so the rows below that end in 1 or 8 have the
    // right length and fail on that character alone.
    const std::string b32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    struct Row {
        std::string link;
        int want;
    } rows[] = {
        {"magnet:?xt=urn:btih:" + kHash, 1},
        {"magnet:?xt=urn:btih:" + kHash + "&dn=Show&tr=udp%3A%2F%2Ft.example%3A80", 1},
        {"magnet:?dn=first&xt=urn:btih:" + b32, 1},
        {"magnet:?xt=urn:btih:" + std::string("abcdefghijklmnopqrstuvwxyz234567"), 1},
        {"magnet:?xt=urn:btih:" + kHash.substr(1), 0},
        {"magnet:?xt=urn:btih:" + kHash + "a", 0},
        {"magnet:?xt=urn:btih:" + b32.substr(0, 31) + "1", 0},
        {"magnet:?xt=urn:btih:" + b32.substr(0, 31) + "8", 0},
        {"magnet:?xt=urn:btih:" + kHash.substr(0, 39) + "g", 0},
        {"MAGNET:?xt=urn:btih:" + kHash, 0},
        {"magnet:?xt=urn:sha1:" + kHash, 0},
        {"https://example.org/?magnet:?xt=urn:btih:" + kHash, 0},
        {"", 0},
    };
    // Both functions have to give the same answer for each row, so a change to one that isn't made
    // to the other fails here.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.link);
        EXPECT_EQ(r.want, tvadb_link_is_magnet(r.link.c_str()));
        EXPECT_EQ(r.want, tvadb_is_magnet_link(r.link.c_str()));
    }
    EXPECT_EQ(0, tvadb_link_is_magnet(nullptr));
}

TEST(LinkTests, TorrentMarkers)
{
    // Sixteen filler bytes keep the short rows well above the 17-byte row, so the markers decide
    // the answer and not the length. The rows want "4:info" together with either "8:announce" or
    // both "6:length" and "4:path", behind a leading "d".
    const std::string pad(16, 'x');
    struct Row {
        std::string data;
        int want;
    } rows[] = {
        {"d8:announce4:info" + pad, 1},
        {"d4:info6:length4:path" + pad, 1},
        {"d4:info6:length" + pad, 0},
        {"d6:length4:path8:announce" + pad, 0},
        {"x8:announce4:info" + pad, 0},
        {kTorrent, 1},
        {kTorrent.substr(0, 15), 0},
        {"d8:announce4:info", 1},  // 17 bytes, just enough
        {"d4:info4:path" + pad + "6:lengt", 0},  // the marker would end past the data
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.data);
        EXPECT_EQ(r.want, tvadb_sniff_torrent(r.data.data(), r.data.size()));
        EXPECT_EQ(r.want, tvadb_is_torrent_file(r.data.data(), r.data.size()));
    }
    // A null pointer is refused even with a non-zero length, so the pointer has to be tested
    // before any byte is read.
    EXPECT_EQ(0, tvadb_sniff_torrent(nullptr, 100));
}

TEST(LinkTests, BencodeCompleteness)
{
    const std::string real = fixture("torrents/season-pack-with-zero-bytes.torrent");
    ASSERT_GT(real.size(), 1000u);
    // Without a zero byte in the fixture, the row built from real.c_str() would equal the whole
    // file and its expected 0 would be wrong.
    ASSERT_NE(std::string::npos, real.find('\0'));
    // In "d1:ai-12e1:bl1:xi0eee" the key "a" holds -12 and "b" holds a list of "x" and 0.
    // "d1:a5:abce" promises five bytes where four are left. The 23-digit length doesn't fit in 64
    // bits, so it must be refused and not wrap round to a small number. The last nesting rows put
    // the depth limit somewhere between 100 and 300 lists.
    struct Row {
        std::string data;
        int want;
    } rows[] = {
        {kTorrent, 1},
        {real, 1},  // whole, with its length
        {std::string(real.c_str()), 0},  // as text: cut at the first zero byte
        {kTorrent.substr(0, kTorrent.size() - 1), 0},
        {kTorrent + "x", 0},
        {"de", 1},
        {"d1:ai-12e1:bl1:xi0eee", 1},
        {"d1:ae", 0},          // a key without its value
        {"di1e1:ae", 0},       // keys are strings
        {"d1:ai1xe", 0},
        {"d1:a5:abce", 0},     // string runs past the end
        {"d1:a99999999999999999999999:xe", 0},
        {"l1:ae", 0},          // a torrent is a dictionary
        {"d1:a" + std::string(300, 'l') + std::string(300, 'e') + "e", 0},  // nested beyond reason
        {"d1:a" + std::string(100, 'l') + std::string(100, 'e') + "e", 1},
        {"", 0},
    };
    for (const Row &r : rows) {
        // Cut to 40 characters because the nested rows run to hundreds.
        SCOPED_TRACE(r.data.substr(0, 40));
        EXPECT_EQ(r.want, tvadb_bencode_complete(r.data.data(), r.data.size()));
    }
}

// ---------------------------------------------------------------------------
// Torrent upload body
// ---------------------------------------------------------------------------

const char kHead[] =
    "--tvadbtorrent\r\n"
    "Content-Disposition: form-data; name=\"files[]\"; filename=\"upload.torrent\"\r\n"
    "Content-Type: application/x-bittorrent\r\n"
    "\r\n";
// The leading CR LF belongs to the delimiter and not to the payload, so it follows the data even
// when the data is empty.
const char kTail[] = "\r\n--tvadbtorrent--\r\n";

TEST(TorrentMultipart, WholeBodyByteForByte)
{
    // Binary payload with NUL bytes, a CR LF and a lone hyphen.
    const char raw[] = "d4:infod6:lengthi1e4:name1:a12:piece lengthi16384e6:pieces20:"
                       "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\r\n-\xff\xfe\x00\x00\x00\x00\x00"
                       "ee";
    // The explicit length keeps the zero bytes and drops only the literal's own terminator. The
    // final "ee" is a separate literal because "\x00ee" would be read as one hex escape.
    const std::string data(raw, sizeof raw - 1);
    tvadb_buf b = {nullptr, 0, 0};
    ASSERT_EQ(tvadb_multipart_torrent(&b, data.data(), data.size()), 0);
    EXPECT_EQ(text(b), std::string(kHead) + data + kTail);
    tvadb_buf_free(&b);

    // Null with length 0 is an empty payload, not an error. The buffer is used again straight
    // after tvadb_buf_free, so that call must leave it empty and ready for use.
    ASSERT_EQ(tvadb_multipart_torrent(&b, nullptr, 0), 0);
    EXPECT_EQ(text(b), std::string(kHead) + kTail);
    tvadb_buf_free(&b);
}

TEST(TorrentMultipart, ContentTypeAnnouncesTheSameBoundary)
{
    // The boundary here must match the one in kHead and kTail, where two more hyphens stand in
    // front of it.
    EXPECT_STREQ(TVADB_MULTIPART_CT, "multipart/form-data; boundary=tvadbtorrent");
}

TEST(TorrentMultipart, RefusesWhatCannotBeFramed)
{
    // The delimiter is CR LF followed by "--tvadbtorrent". The last case has no CR LF in front,
    // but the one that ends the headers would complete it.
    struct {
        std::string data;
        const char *what;
    } const cases[] = {
        {"d1:a\r\n--tvadbtorrente", "delimiter inside"},
        {"d1:ae\r\n--tvadbtorrent", "delimiter at the end"},
        {"d1:a\r\n--tvadbtorrent--\r\ne", "closing delimiter inside"},
        {"--tvadbtorrent\r\n", "delimiter right after the headers"},
    };
    for (const auto &c : cases) {
        tvadb_buf b = {nullptr, 0, 0};
        // Text already in the buffer shows that a refusal leaves earlier content untouched, with
        // nothing half written after it.
        ASSERT_EQ(tvadb_buf_adds(&b, "pre"), 0);
        EXPECT_EQ(tvadb_multipart_torrent(&b, c.data.data(), c.data.size()), -2) << c.what;
        EXPECT_EQ(text(b), "pre") << c.what;
        tvadb_buf_free(&b);
    }
    // Near misses are ordinary payload.
    const char *fine[] = {"\r\n--tvadbtorren", "\n--tvadbtorrent", "\r\n-tvadbtorrent",
                          "x--tvadbtorrent"};
    // Each of these misses the delimiter by one detail: the last letter, the CR, a hyphen, or an
    // "x" where the line break should be.
    for (const char *f : fine) {
        tvadb_buf b = {nullptr, 0, 0};
        EXPECT_EQ(tvadb_multipart_torrent(&b, f, std::strlen(f)), 0) << f;
        EXPECT_EQ(text(b), std::string(kHead) + f + kTail);
        tvadb_buf_free(&b);
    }
    // Bad arguments give -1, distinct from the -2 for a payload that contains the delimiter.
    EXPECT_EQ(tvadb_multipart_torrent(nullptr, "d", 1), -1);
    tvadb_buf b = {nullptr, 0, 0};
    EXPECT_EQ(tvadb_multipart_torrent(&b, nullptr, 1), -1);
    // The failed call must not have allocated anything into the buffer, which is why it isn't
    // freed here.
    EXPECT_EQ(b.p, nullptr);
}

}  // namespace
