// The block allocator: blocks whose size the caller knows, from malloc up to
// the paged size and mapped from the system above it, so that what is given
// back leaves the process at once, whatever the allocator's own thresholds
// have become. A buffer's storage is such a block, and goes back here.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "tvadb_internal.h"

namespace {

// Blocks from this size on are asked for in huge pages.
constexpr size_t kHugeBytes = 2u << 20;

void *map_pages(size_t n)
{
    void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // A block this large is written from end to end by its one call: huge
    // pages fault it in a few hundred times fewer. Only advice; it may be
    // refused.
    if (n >= kHugeBytes)
        madvise(p, n, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace

void tvadb_block_trim(char *p, size_t used, size_t cap)
{
    if (!p || !tvadb_block_paged(cap))
        return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t from = (used + page - 1) / page * page;
    if (from < cap)
        madvise(p + from, cap - from, MADV_DONTNEED);
}

void *tvadb_block_resize(void *p, size_t old_cap, size_t cap)
{
    const bool was_paged = tvadb_block_paged(old_cap);
    const bool is_paged = tvadb_block_paged(cap);
    if (!p)
        return is_paged ? map_pages(cap) : std::malloc(cap ? cap : 1);
    if (!was_paged && !is_paged)
        return std::realloc(p, cap ? cap : 1);
#ifdef MREMAP_MAYMOVE
    if (was_paged && is_paged) {
        // The kernel moves the pages rather than copying them.
        void *q = mremap(p, old_cap, cap, MREMAP_MAYMOVE);
        return q == MAP_FAILED ? nullptr : q;
    }
#endif
    void *q = tvadb_block_resize(nullptr, 0, cap);
    if (!q)
        return nullptr;
    std::memcpy(q, p, old_cap < cap ? old_cap : cap);
    tvadb_block_free(p, old_cap);
    return q;
}

void tvadb_block_free(void *p, size_t cap)
{
    if (!p)
        return;
    if (tvadb_block_paged(cap))
        munmap(p, cap);
    else
        std::free(p);
}

void tvadb_buf_free(tvadb_buf *b)
{
    tvadb_block_free(b->p, b->cap);
    b->p = nullptr;
    b->n = 0;
    b->cap = 0;
}
