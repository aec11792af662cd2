// What a thread keeps between its calls.
//
// A thread's state is one plain block reached through one pthread key, made
// on the thread's first call and released by the key's destructor when the
// thread ends. There is no thread-local storage: a failed allocation there
// would end the process (the C library allocates thread-local blocks and
// registers their destructors itself, and aborts when it cannot), while a
// block the library makes itself is one more allocation whose failure is a
// status.
//
// Beyond its last result a thread keeps at most TVADB_KEEP_BYTES: a spare
// result buffer, the copy of an answer and the JSON reader's block, each up
// to a quarter of it, and the room left in its last result's buffer when
// that is reused. Its blocks come from the block allocator (tvadb_blocks).
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// The thread's state
// ===========================================================================

namespace {

// The most a kept answer copy or reader block may hold: a spare result
// buffer and the last result's buffer are reused up to TVADB_PAGED_BYTES (a
// quarter of the limit) each, and these two a little less, so that the four
// kinds and the state itself stay within the limit together.
constexpr size_t kKeepEach = TVADB_KEEP_BYTES / 4 - (8u << 10);
constexpr size_t kAll = ~static_cast<size_t>(0);

// One kept block. While a call uses it, it is busy; a second user at the
// same time gets memory of its own. A call that needs more than the keep
// limit allows gets a block of its own too (`big`), so that a small block
// kept for the thread's usual calls survives a rare big one.
struct slot {
    char *p;
    size_t cap;
    // The most of the block any call has written: the pages it holds. The
    // JSON reader asks for more than it uses (an estimate from the answer's
    // length), and pages never written take no memory.
    size_t touched;
    bool busy;
    char *big;  // the block of its own of a call that needs more, or null
    size_t big_cap;

    void release()
    {
        tvadb_block_free(p, cap);
        p = nullptr;
        cap = 0;
        touched = 0;
    }

    // A block of at least n bytes, the kept one when it is free; *got gets
    // its size. Null when memory runs out.
    char *take(size_t n, size_t *got)
    {
        if (busy) {
            *got = n;
            return static_cast<char *>(tvadb_block_resize(nullptr, 0, n));
        }
        if (cap < n && p && n > kKeepEach && !big) {
            big = static_cast<char *>(tvadb_block_resize(nullptr, 0, n));
            big_cap = big ? n : 0;
            *got = n;
            return big;
        }
        if (cap < n) {
            // Its content is not needed, so a new block spares a copy.
            release();
            p = static_cast<char *>(tvadb_block_resize(nullptr, 0, n));
            if (!p)
                return nullptr;
            cap = n;
        }
        busy = true;
        *got = cap;
        return p;
    }

    // Gives a block back; `size` is its size, `used` how much of it the call
    // wrote. A block whose written pages pass the limit goes back at once.
    void give(char *q, size_t size, size_t used)
    {
        if (!q)
            return;
        if (q == p) {
            busy = false;
            touched = used > touched ? used : touched;
            if (touched > kKeepEach)
                release();
            return;
        }
        if (q == big)
            big = nullptr;
        // A block of another user becomes the kept one when it is larger and
        // the kept one is not in use.
        if (!busy && size > cap && used <= kKeepEach) {
            release();
            p = q;
            cap = size;
            touched = used;
            return;
        }
        tvadb_block_free(q, size);
    }
};

struct thread_state {
    // The last result, and a spare buffer. A call's result buffer becomes
    // the last result as it is; the thread's next call writes into the same
    // storage when it is not a block of its own (paged), so a thread's calls
    // write into pages it already has.
    tvadb_buf live;
    tvadb_buf spare;
    char error[TVADB_MSG_SIZE];  // the last error, always a text
    char redact[2048];           // tvadb_redact's text
    slot answer;                 // the copy of an answer
    slot reader;                 // the JSON reader's block
    // What the document being freed has written of the reader's block, as
    // tvadb_warm_reader_used last said; all of it when nobody said.
    size_t reader_used;
    char *handed;  // the fake transport's last text handed out, or null
    uint64_t ticks;  // tvadb_thread_tick's count

    // Keeps `b` as the spare when it is the larger one within the limit.
    void keep(tvadb_buf *b)
    {
        if (tvadb_block_paged(b->cap) || b->cap <= spare.cap) {
            tvadb_buf_free(b);
            return;
        }
        tvadb_buf_free(&spare);
        spare = *b;
        *b = tvadb_buf{};
        spare.n = 0;
        spare.p[0] = '\0';
    }
};

// The key's value on a thread whose state could not be made: its last call
// failed for lack of memory, which is what its last error then reads.
const char kNoState = 0;
void *const kNoStateMark = const_cast<char *>(&kNoState);

pthread_key_t g_key;
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
bool g_key_made = false;

void drop_state(void *v)
{
    if (!v || v == kNoStateMark)
        return;
    auto *t = static_cast<thread_state *>(v);
    tvadb_buf_free(&t->live);
    tvadb_buf_free(&t->spare);
    t->answer.release();
    t->reader.release();
    tvadb_block_free(t->answer.big, t->answer.big_cap);
    tvadb_block_free(t->reader.big, t->reader.big_cap);
    std::free(t->handed);
    std::free(t);
}

void make_key()
{
    g_key_made = pthread_key_create(&g_key, drop_state) == 0;
}

// This thread's state, or null before its first call (or when it could not
// be made). Never allocates.
thread_state *look()
{
    pthread_once(&g_key_once, make_key);
    if (!g_key_made)
        return nullptr;
    void *v = pthread_getspecific(g_key);
    return v == kNoStateMark ? nullptr : static_cast<thread_state *>(v);
}

// This thread's state, made on its first use; null when memory runs out.
thread_state *state()
{
    if (thread_state *t = look())
        return t;
    if (!g_key_made)
        return nullptr;
    auto *t = static_cast<thread_state *>(std::calloc(1, sizeof(thread_state)));
    if (t) {
        t->reader_used = kAll;
        if (pthread_setspecific(g_key, t) == 0)
            return t;
        std::free(t);
    }
    // Remembered, when the key can take it, so that the last error says why.
    pthread_setspecific(g_key, kNoStateMark);
    return nullptr;
}

bool inside(const tvadb_buf &b, const char *p)
{
    auto at = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(b.p);
    return p && b.p && at >= lo && at - lo < b.cap;
}

// Settles a result that has just become the last one. A small text written
// into a large buffer (the storage of a large last result, reused) moves to
// a small buffer, the spare when it has room, and the large one goes back
// whole; a large text keeps its buffer, less the pages past its end.
void settle(thread_state *t)
{
    tvadb_buf &l = t->live;
    if (!tvadb_block_paged(l.cap))
        return;
    size_t need = l.n + 1;
    if (need <= TVADB_PAGED_BYTES) {
        tvadb_buf small{};
        if (t->spare.p && t->spare.cap >= need) {
            small = t->spare;
            t->spare = tvadb_buf{};
        } else {
            size_t cap = 256;
            while (cap < need)
                cap <<= 1;
            small.p = static_cast<char *>(tvadb_block_resize(nullptr, 0, cap));
            small.cap = small.p ? cap : 0;
        }
        if (small.p) {
            std::memcpy(small.p, l.p, need);
            small.n = l.n;
            tvadb_block_free(l.p, l.cap);
            l = small;
            return;
        }
    }
    tvadb_block_trim(l.p, need, l.cap);
}

void set_error(thread_state *t, const char *err)
{
    size_t n = std::strlen(err);
    if (n > sizeof t->error - 1)
        n = tvadb_utf8_cut(err, sizeof t->error - 1);
    std::memcpy(t->error, err, n);
    t->error[n] = '\0';
}

}  // namespace

// ===========================================================================
// Blocks left to the thread
// ===========================================================================

void tvadb_leave_to_thread(char *p, size_t cap)
{
    thread_state *t = look();
    if (!t) {
        tvadb_block_free(p, cap);
        return;
    }
    tvadb_buf b{p, 0, cap};
    p[0] = '\0';
    t->keep(&b);
}

// ===========================================================================
// Last result and last error
// ===========================================================================

int tvadb_result_buf(const char *arg1, const char *arg2, tvadb_buf *b)
{
    *b = tvadb_buf{};
    thread_state *t = state();
    if (!t)
        return -1;
    // A host may hand this thread's last result back as an argument; its
    // storage is then left alone until the call is over. Otherwise the call
    // writes into it: its pages are resident already, and a large one, kept
    // only for its text, gives back what the new text leaves unused when the
    // call publishes.
    if (t->live.p && !inside(t->live, arg1) && !inside(t->live, arg2)) {
        *b = t->live;
        t->live = tvadb_buf{};
    } else {
        *b = t->spare;
        t->spare = tvadb_buf{};
    }
    if (b->p) {
        b->n = 0;
        b->p[0] = '\0';
    }
    return 0;
}

void tvadb_publish(int rc, const char *err, tvadb_buf *res)
{
    thread_state *t = look();
    if (!t) {
        // Only a call whose state could not be made gets here, and it has
        // no result to keep.
        if (res)
            tvadb_buf_free(res);
        return;
    }
    set_error(t, (rc == 0 || !err) ? "" : err);
    tvadb_buf old = t->live;
    t->live = tvadb_buf{};
    if (res && res->p) {
        t->live = *res;
        *res = tvadb_buf{};
        settle(t);
    }
    t->keep(&old);
    if (res)
        t->keep(res);
}

extern "C" TVRCH_API const char *tvadb_result_json(void)
{
    thread_state *t = look();
    return t && t->live.p ? t->live.p : "";
}

extern "C" TVRCH_API const char *tvadb_last_error(void)
{
    pthread_once(&g_key_once, make_key);
    if (!g_key_made)
        return TVADB_OOM_TEXT;  // every call on every thread failed so
    void *v = pthread_getspecific(g_key);
    if (v == kNoStateMark)
        return TVADB_OOM_TEXT;
    return v ? static_cast<thread_state *>(v)->error : "";
}

char *tvadb_redact_area(size_t *n)
{
    thread_state *t = state();
    *n = t ? sizeof t->redact : 0;
    return t ? t->redact : nullptr;
}

const char *tvadb_hand_out(char *copy)
{
    thread_state *t = copy ? state() : look();
    if (!t) {
        std::free(copy);
        return "";
    }
    std::free(t->handed);
    t->handed = copy;
    return copy ? copy : "";
}

uint64_t tvadb_thread_tick(void)
{
    thread_state *t = look();
    return t ? ++t->ticks : 0;
}

// ===========================================================================
// The answer's copy and the JSON reader's block
// ===========================================================================

namespace {

// The reader's allocator. yyjson reads an answer into one block of values
// that it may grow; that block is the thread's kept one. Anything else the
// reader asks for while it is taken comes from malloc.
void *alc_malloc(void *, size_t size)
{
    thread_state *t = state();
    if (!t)
        return nullptr;
    if (t->reader.busy)
        return std::malloc(size ? size : 1);
    size_t got = 0;
    return t->reader.take(size, &got);
}

// Grows one of the reader's blocks whose place and size the slot keeps.
void *regrow(char **p, size_t *cap, size_t size)
{
    if (size <= *cap)
        return *p;
    void *q = tvadb_block_resize(*p, *cap, size);
    if (!q)
        return nullptr;
    *p = static_cast<char *>(q);
    *cap = size;
    return q;
}

void *alc_realloc(void *, void *ptr, size_t, size_t size)
{
    thread_state *t = look();
    if (t && ptr && ptr == t->reader.p)
        return regrow(&t->reader.p, &t->reader.cap, size);
    if (t && ptr && ptr == t->reader.big)
        return regrow(&t->reader.big, &t->reader.big_cap, size);
    return std::realloc(ptr, size);
}

void alc_free(void *, void *ptr)
{
    thread_state *t = look();
    if (!t || !ptr || (ptr != t->reader.p && ptr != t->reader.big)) {
        std::free(ptr);
        return;
    }
    slot &r = t->reader;
    size_t cap = ptr == r.p ? r.cap : r.big_cap;
    size_t used = t->reader_used < cap ? t->reader_used : cap;
    t->reader_used = kAll;
    r.give(static_cast<char *>(ptr), cap, used);
}

const yyjson_alc kReaderAlc = {alc_malloc, alc_realloc, alc_free, nullptr};

}  // namespace

char *tvadb_warm_answer(size_t n, size_t *cap)
{
    thread_state *t = state();
    if (!t)
        return nullptr;
    return t->answer.take(n, cap);
}

void tvadb_warm_answer_done(char *p, size_t cap)
{
    thread_state *t = look();
    if (t)
        t->answer.give(p, cap, cap);
    else
        tvadb_block_free(p, cap);
}

void tvadb_warm_reader_used(const yyjson_doc *doc)
{
    thread_state *t = look();
    if (!t)
        return;
    // The reader's block holds the document's header and then its values.
    t->reader_used = sizeof(yyjson_doc) +
                     (yyjson_doc_get_val_count(const_cast<yyjson_doc *>(doc)) + 1) *
                         sizeof(yyjson_val);
}

const yyjson_alc *tvadb_warm_reader(void)
{
    return &kReaderAlc;
}
