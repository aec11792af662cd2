// The process-wide limiter that keeps the requests of one key within the
// service's limits, whichever threads and records send them.
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "http_internal.h"

namespace tvhttp {

// The last bookings of one key, oldest first, in a ring.
struct pacer::bucket {
    bucket *next;
    uint64_t key;
    size_t cap;    // entries the ring holds
    size_t first;  // index of the oldest
    size_t count;
    int64_t *at;  // `cap` of them, right after the bucket

    int64_t entry(size_t i) const { return at[(first + i) % cap]; }
    int64_t last() const { return entry(count - 1); }
    void push(int64_t t)
    {
        if (count == cap) {
            at[first] = t;
            first = (first + 1) % cap;
        } else {
            at[(first + count) % cap] = t;
            ++count;
        }
    }
};

pacer::~pacer()
{
    while (head_) {
        bucket *b = head_;
        head_ = b->next;
        std::free(b);
    }
}

pacer::bucket *pacer::find(uint64_t key, int64_t now)
{
    // Keys whose last booking has left the longest window hold nothing that
    // counts: dropped, so that the limiter stays as small as the keys in use.
    bucket *found = nullptr;
    for (bucket **p = &head_; *p;) {
        bucket *b = *p;
        if (b->count == 0 || b->last() + limits_.minute_ns <= now) {
            *p = b->next;
            std::free(b);
            continue;
        }
        if (b->key == key)
            found = b;
        p = &b->next;
    }
    return found;
}

int64_t pacer::slot(const bucket *found, int64_t now) const
{
    int64_t t = now;
    if (found) {
        size_t n = found->count;
        if (found->last() > t)
            t = found->last();
        if (limits_.per_second && n >= limits_.per_second &&
            found->entry(n - limits_.per_second) + limits_.second_ns > t)
            t = found->entry(n - limits_.per_second) + limits_.second_ns;
        if (limits_.per_minute && n >= limits_.per_minute &&
            found->entry(n - limits_.per_minute) + limits_.minute_ns > t)
            t = found->entry(n - limits_.per_minute) + limits_.minute_ns;
    }
    return t;
}

int64_t pacer::earliest(uint64_t key, int64_t now)
{
    std::lock_guard<std::mutex> g(mu_);
    return slot(find(key, now), now);
}

pacer::result pacer::book(uint64_t key, int64_t now, int64_t latest, int64_t *at)
{
    std::lock_guard<std::mutex> g(mu_);
    return book_locked(key, now, latest, at);
}

pacer::result pacer::book_locked(uint64_t key, int64_t now, int64_t latest, int64_t *at)
{
    bucket *found = find(key, now);
    int64_t t = slot(found, now);
    *at = t;
    if (t > latest)
        return too_late;
    return keep(found, key, t) ? booked : no_memory;
}

bool pacer::keep(bucket *found, uint64_t key, int64_t t)
{
    if (!found) {
        size_t cap = limits_.per_minute > limits_.per_second ? limits_.per_minute
                                                             : limits_.per_second;
        if (cap == 0)
            return true;
        found = static_cast<bucket *>(
            std::malloc(sizeof(bucket) + cap * sizeof(int64_t)));
        if (!found)
            return false;
        static_assert(sizeof(bucket) % alignof(int64_t) == 0, "the ring follows the bucket");
        found->at = reinterpret_cast<int64_t *>(found + 1);
        found->key = key;
        found->cap = cap;
        found->first = found->count = 0;
        found->next = head_;
        head_ = found;
    }
    found->push(t);
    return true;
}

pacer::result pacer::book_now(uint64_t key, const pace_clock &clock, int64_t *at)
{
    std::lock_guard<std::mutex> g(mu_);
    // A booking that may not wait: the same rule with no time to spare.
    int64_t now = clock.now(clock.ctx);
    return book_locked(key, now, now, at);
}

size_t pacer::keys()
{
    std::lock_guard<std::mutex> g(mu_);
    size_t n = 0;
    for (bucket *b = head_; b; b = b->next)
        ++n;
    return n;
}

pacer &process_pacer()
{
    // Never destroyed: a thread may still book while the process exits.
    alignas(pacer) static unsigned char storage[sizeof(pacer)];
    static pacer *p = new (storage) pacer();
    return *p;
}

uint64_t key_hash(const char *key, size_t n)
{
    // A secret of the process, so that the limiter's keys say nothing about
    // the API keys to anyone who reads the process's memory or a core file.
    static std::atomic<uint64_t> salt{0};
    uint64_t s = salt.load(std::memory_order_acquire);
    if (s == 0) {
        uint64_t fresh = 0;
        if (getrandom(&fresh, sizeof fresh, GRND_NONBLOCK) != sizeof fresh)
            fresh = static_cast<uint64_t>(now_ns()) * 0x9E3779B97F4A7C15ull;
        fresh |= 1;
        uint64_t expected = 0;
        salt.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel);
        s = salt.load(std::memory_order_acquire);
    }
    // FNV-1a over the salt and the key, then a finaliser that mixes all bits.
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 8; ++i) {
        h ^= (s >> (8 * i)) & 0xff;
        h *= 0x100000001b3ull;
    }
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(key[i]);
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

int64_t now_ns()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace tvhttp
