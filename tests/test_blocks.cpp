// The block allocator: blocks above the paged size come from the system and
// go back to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "ops_support.h"

namespace {

TEST(Blocks, ContentSurvivesEveryKindOfResize)
{
    // Sizes on both sides of the paged limit (256 KiB), growing and shrinking.
    const size_t steps[] = {100, 4096, 256u << 10, (256u << 10) + 1, 3u << 20, 8u << 20,
                            512u << 10, 200u << 10, 64};
    char *p = nullptr;
    size_t cap = 0;
    for (size_t next : steps) {
        char *q = static_cast<char *>(tvadb_block_resize(p, cap, next));
        ASSERT_NE(q, nullptr) << next;
        size_t kept = cap < next ? cap : next;
        for (size_t i = 0; i < kept; i += 997)
            ASSERT_EQ(q[i], static_cast<char>('a' + i % 26)) << "from " << cap << " to " << next;
        for (size_t i = 0; i < next; i += 997)
            q[i] = static_cast<char>('a' + i % 26);
        p = q;
        cap = next;
    }
    tvadb_block_free(p, cap);
    tvadb_block_free(nullptr, 5u << 20);
}

TEST(Blocks, APagedBlockLeavesTheProcessWhenFreed)
{
#ifdef TVADB_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators keep memory of their own";
#else
    const size_t n = 32u << 20;
    long before = ops::resident_bytes();
    char *p = static_cast<char *>(tvadb_block_resize(nullptr, 0, n));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, n);
    EXPECT_GT(ops::resident_bytes() - before, static_cast<long>(n) - (1l << 20));
    tvadb_block_free(p, n);
    EXPECT_LT(ops::resident_bytes() - before, 1l << 20);
#endif
}

}  // namespace
