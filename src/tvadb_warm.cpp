// Storage a thread keeps between its calls, so that its next call writes into
// pages it already has: the copy of an answer and the JSON reader's memory.
// A block above TVADB_KEEP_BYTES is given back as soon as its call is done,
// so one huge answer does not pin memory for the life of the thread. Each
// thread's blocks are released when the thread ends.
#include "tvadb_internal.h"

namespace {

// One kept block. While a call uses it, it is busy; a second user at the
// same time gets memory of its own.
struct slot {
    char *p = nullptr;
    size_t cap = 0;
    bool busy = false;

    slot() = default;
    ~slot() { std::free(p); }
    slot(const slot &) = delete;
    slot &operator=(const slot &) = delete;

    // A block of at least n bytes, the kept one when it is free; *cap gets
    // its size. Null when memory runs out.
    char *take(size_t n, size_t *got)
    {
        if (busy) {
            *got = n;
            return static_cast<char *>(std::malloc(n ? n : 1));
        }
        if (cap < n) {
            // Its content is not needed, so a new block spares realloc's copy.
            std::free(p);
            p = static_cast<char *>(std::malloc(n ? n : 1));
            cap = p ? n : 0;
            if (!p)
                return nullptr;
        }
        busy = true;
        *got = cap;
        return p;
    }

    // Gives a block back; `cap` is its size.
    void give(char *q, size_t size)
    {
        if (!q)
            return;
        if (q == p) {
            busy = false;
            if (cap > TVADB_KEEP_BYTES) {
                std::free(p);
                p = nullptr;
                cap = 0;
            }
            return;
        }
        // A block of another user becomes the kept one when it is larger and
        // the kept one is not in use.
        if (!busy && size > cap && size <= TVADB_KEEP_BYTES) {
            std::free(p);
            p = q;
            cap = size;
            return;
        }
        std::free(q);
    }
};

thread_local slot t_answer;
thread_local slot t_reader;

// The reader's allocator. yyjson reads an answer into one block of values
// that it may grow; that block is the thread's kept one. Anything else the
// reader asks for while it is taken comes from malloc.
void *alc_malloc(void *, size_t size)
{
    if (t_reader.busy)
        return std::malloc(size);
    size_t got = 0;
    return t_reader.take(size, &got);
}

void *alc_realloc(void *, void *ptr, size_t, size_t size)
{
    if (ptr && ptr == t_reader.p) {
        if (size <= t_reader.cap)
            return ptr;
        void *q = std::realloc(ptr, size);
        if (!q)
            return nullptr;
        t_reader.p = static_cast<char *>(q);
        t_reader.cap = size;
        return q;
    }
    return std::realloc(ptr, size);
}

void alc_free(void *, void *ptr)
{
    if (ptr && ptr == t_reader.p)
        t_reader.give(t_reader.p, t_reader.cap);
    else
        std::free(ptr);
}

const yyjson_alc kReaderAlc = {alc_malloc, alc_realloc, alc_free, nullptr};

}  // namespace

char *tvadb_warm_answer(size_t n, size_t *cap)
{
    return t_answer.take(n, cap);
}

void tvadb_warm_answer_done(char *p, size_t cap)
{
    t_answer.give(p, cap);
}

const yyjson_alc *tvadb_warm_reader(void)
{
    return &kReaderAlc;
}
