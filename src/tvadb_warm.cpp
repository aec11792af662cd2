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
    // The most of the block any call has written: the pages it holds. The
    // JSON reader asks for more than it uses (an estimate from the answer's
    // length), and pages never written take no memory.
    size_t touched = 0;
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
            touched = 0;
            if (!p)
                return nullptr;
        }
        busy = true;
        *got = cap;
        return p;
    }

    // Gives a block back; `size` is its size, `used` how much of it the call
    // wrote.
    void give(char *q, size_t size, size_t used)
    {
        if (!q)
            return;
        if (q == p) {
            busy = false;
            touched = used > touched ? used : touched;
            if (touched > TVADB_KEEP_BYTES) {
                std::free(p);
                p = nullptr;
                cap = 0;
                touched = 0;
            }
            return;
        }
        // A block of another user becomes the kept one when it is larger and
        // the kept one is not in use.
        if (!busy && size > cap && used <= TVADB_KEEP_BYTES) {
            std::free(p);
            p = q;
            cap = size;
            touched = used;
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

// What the document being freed has written of its block, as
// tvadb_warm_reader_used last said; all of it when nobody said.
thread_local size_t t_reader_used = ~static_cast<size_t>(0);

void alc_free(void *, void *ptr)
{
    if (ptr && ptr == t_reader.p) {
        size_t used = t_reader_used < t_reader.cap ? t_reader_used : t_reader.cap;
        t_reader_used = ~static_cast<size_t>(0);
        t_reader.give(t_reader.p, t_reader.cap, used);
    } else {
        std::free(ptr);
    }
}

const yyjson_alc kReaderAlc = {alc_malloc, alc_realloc, alc_free, nullptr};

}  // namespace

char *tvadb_warm_answer(size_t n, size_t *cap)
{
    return t_answer.take(n, cap);
}

void tvadb_warm_answer_done(char *p, size_t cap)
{
    t_answer.give(p, cap, cap);
}

void tvadb_warm_reader_used(const yyjson_doc *doc)
{
    // The reader's block holds the document's header and then its values.
    t_reader_used = sizeof(yyjson_doc) + (yyjson_doc_get_val_count(const_cast<yyjson_doc *>(doc)) +
                                          1) * sizeof(yyjson_val);
}

const yyjson_alc *tvadb_warm_reader(void)
{
    return &kReaderAlc;
}
