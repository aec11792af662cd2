// The link and torrent formats: the torrent upload body.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ops_support.h"

using ops::text;

namespace {

// ---------------------------------------------------------------------------
// Torrent upload body
// ---------------------------------------------------------------------------

const char kHead[] =
    "--tvadbtorrent\r\n"
    "Content-Disposition: form-data; name=\"files[]\"; filename=\"upload.torrent\"\r\n"
    "Content-Type: application/x-bittorrent\r\n"
    "\r\n";
const char kTail[] = "\r\n--tvadbtorrent--\r\n";

TEST(UtilMultipart, WholeBodyByteForByte)
{
    // Binary payload with NUL bytes, a CR LF and a lone hyphen.
    const char raw[] = "d4:infod6:lengthi1e4:name1:a12:piece lengthi16384e6:pieces20:"
                       "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\r\n-\xff\xfe\x00\x00\x00\x00\x00"
                       "ee";
    const std::string data(raw, sizeof raw - 1);
    tvadb_buf b = {nullptr, 0, 0};
    ASSERT_EQ(tvadb_multipart_torrent(&b, data.data(), data.size()), 0);
    EXPECT_EQ(text(b), std::string(kHead) + data + kTail);
    tvadb_buf_free(&b);

    ASSERT_EQ(tvadb_multipart_torrent(&b, nullptr, 0), 0);
    EXPECT_EQ(text(b), std::string(kHead) + kTail);
    tvadb_buf_free(&b);
}

TEST(UtilMultipart, ContentTypeAnnouncesTheSameBoundary)
{
    EXPECT_STREQ(TVADB_MULTIPART_CT, "multipart/form-data; boundary=tvadbtorrent");
}

TEST(UtilMultipart, RefusesWhatCannotBeFramed)
{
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
        ASSERT_EQ(tvadb_buf_adds(&b, "pre"), 0);
        EXPECT_EQ(tvadb_multipart_torrent(&b, c.data.data(), c.data.size()), -2) << c.what;
        EXPECT_EQ(text(b), "pre") << c.what;
        tvadb_buf_free(&b);
    }
    // Near misses are ordinary payload.
    const char *fine[] = {"\r\n--tvadbtorren", "\n--tvadbtorrent", "\r\n-tvadbtorrent",
                          "x--tvadbtorrent"};
    for (const char *f : fine) {
        tvadb_buf b = {nullptr, 0, 0};
        EXPECT_EQ(tvadb_multipart_torrent(&b, f, std::strlen(f)), 0) << f;
        EXPECT_EQ(text(b), std::string(kHead) + f + kTail);
        tvadb_buf_free(&b);
    }
    EXPECT_EQ(tvadb_multipart_torrent(nullptr, "d", 1), -1);
    tvadb_buf b = {nullptr, 0, 0};
    EXPECT_EQ(tvadb_multipart_torrent(&b, nullptr, 1), -1);
    EXPECT_EQ(b.p, nullptr);
}

}  // namespace
