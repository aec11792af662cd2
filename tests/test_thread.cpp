// What a thread keeps between calls: an idle thread's resident memory beyond
// its last result stays within the keep limit whatever it listed before.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "ops_support.h"

namespace {

// The transport of the memory test maps each answer, so that its own blocks
// leave nothing in the heap and only the library's memory is counted.
struct mapped_io {
    std::string big, small;
    tavrin_io io{this, get, post, release};

    static char *hand(const std::string &s)
    {
        size_t n = s.size() + 1 + 16;
        void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return nullptr;
        char *p = static_cast<char *>(m);
        std::memcpy(p, &n, sizeof n);
        std::memcpy(p + 16, s.c_str(), s.size() + 1);
        return p + 16;
    }
    static int get(void *ctx, const char *url, char **b, long *code, char **)
    {
        auto *self = static_cast<mapped_io *>(ctx);
        *code = 200;
        *b = hand(std::strstr(url, "id[]=2") ? self->small : self->big);
        return *b ? 0 : -1;
    }
    static int post(void *, const char *, const char *, const char *, char **, long *, char **)
    {
        return -1;
    }
    static void release(void *, void *p)
    {
        char *q = static_cast<char *>(p) - 16;
        size_t n;
        std::memcpy(&n, q, sizeof n);
        munmap(q, n);
    }
};

// The "/magnet/files" answer of a magnet with `folders` folders of `per`
// files each.
[[maybe_unused]] std::string files_answer(int folders, int per)
{
    std::string s = R"({"status":"success","data":{"magnets":[{"id":1,"files":[)";
    for (int d = 0; d < folders; ++d) {
        s += (d ? "," : "") + std::string(R"({"n":"Season )") + std::to_string(d) + R"(","e":[)";
        for (int i = 0; i < per; ++i)
            s += (i ? "," : "") + std::string(R"({"n":"Show.S01E)") + std::to_string(i) +
                 R"(.1080p.WEB-DL.mkv","s":)" + std::to_string(i) + R"(,"l":"https://x/)" +
                 std::to_string(d) + "/" + std::to_string(i) + R"("})";
        s += "]}";
    }
    return s + "]}]}}";
}

// A large last result's storage takes the thread's next result, a large or
// a small one, unless that call was handed the last result as an argument;
// each text arrives whole wherever it was written.
TEST(ThreadKeeps, ALargeLastResultsStorageTakesTheNextResult)
{
    mapped_io t;
    t.big = files_answer(64, 256);  // 16,384 files: a result in pages of its own
    t.small = files_answer(2, 3);
    const tvrch_handler *h = tvrch_get();
    const char *set = ops::kSettings.c_str();
    std::string big, small;
    // The texts as a thread lists them first.
    std::thread([&] {
        ASSERT_EQ(TVRCH_E_BUFFER, h->list(&t.io, set, "m1", nullptr, 0));
        big = tvadb_result_json();
        ASSERT_EQ(TVRCH_E_BUFFER, h->list(&t.io, set, "m2", nullptr, 0));
        small = tvadb_result_json();
    }).join();
    ASSERT_GT(big.size(), 1u << 20);
    std::thread([&] {
        std::string out(big.size() + 1, 'z');
        int cap = static_cast<int>(out.size());
        const char *const order[] = {"m1", "m1", "m2", "m1", "m2", "m2"};
        for (const char *folder : order) {
            SCOPED_TRACE(folder);
            const std::string &want = folder[1] == '1' ? big : small;
            ASSERT_EQ(TVRCH_OK, h->list(&t.io, set, folder, &out[0], cap));
            EXPECT_EQ(want, out.c_str());
            EXPECT_EQ(want, tvadb_result_json());
        }
        // Handed back as an argument, the large text is read as it was.
        ASSERT_EQ(TVRCH_OK, h->list(&t.io, set, "m1", &out[0], cap));
        EXPECT_EQ(TVRCH_E_NOTFOUND, h->list(&t.io, set, tvadb_result_json(), &out[0], cap));
        std::string msg = tvadb_last_error();
        const std::string head = "no such folder: ";
        ASSERT_EQ(msg.compare(0, head.size(), head), 0) << msg;
        EXPECT_EQ(big.compare(0, msg.size() - head.size(), msg, head.size()), 0) << msg;
    }).join();
}

TEST(ThreadKeeps, AtMostItsLastResultAndOneMiB)
{
#ifdef TVADB_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators keep memory of their own";
#else
    mapped_io t;
    t.big = files_answer(256, 256);  // 65,536 files
    t.small = files_answer(5, 100);
    long start = 0, after_big = 0, after_small = 0;
    size_t big_len = 0, small_len = 0;
    int step = 0;
    std::mutex m;
    std::condition_variable cv;
    auto wait_for = [&](int s) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return step >= s; });
    };
    auto go = [&](int s) {
        {
            std::lock_guard<std::mutex> l(m);
            step = s;
        }
        cv.notify_all();
    };
    // The calls run on a thread that then stays idle while it is measured.
    std::thread worker([&] {
        wait_for(1);
        // No buffer: the result is only kept.
        EXPECT_EQ(TVRCH_E_BUFFER,
                  tvrch_get()->list(&t.io, ops::kSettings.c_str(), "m1", nullptr, 0));
        big_len = std::strlen(tvadb_result_json());
        go(2);
        wait_for(3);
        EXPECT_EQ(TVRCH_E_BUFFER,
                  tvrch_get()->list(&t.io, ops::kSettings.c_str(), "m2", nullptr, 0));
        small_len = std::strlen(tvadb_result_json());
        go(4);
        wait_for(5);
    });
    start = ops::resident_bytes();
    go(1);
    wait_for(2);
    after_big = ops::resident_bytes();
    go(3);
    wait_for(4);
    after_small = ops::resident_bytes();
    go(5);
    worker.join();
    ASSERT_GT(big_len, 10u << 20);
    ASSERT_GT(small_len, 10000u);
    ASSERT_LT(small_len, 1u << 20);
    // A little room for the allocator's own bookkeeping and the measuring.
    const long limit = (1l << 20) + (128l << 10);
    EXPECT_LT(after_big - start - static_cast<long>(big_len), limit)
        << "after the big listing: " << (after_big - start) << " bytes resident, result "
        << big_len;
    EXPECT_LT(after_small - start - static_cast<long>(small_len), limit)
        << "after the small listing: " << (after_small - start) << " bytes resident, result "
        << small_len;
#endif
}

}  // namespace
