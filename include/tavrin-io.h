/*
 * tavrin-io.h: the transport record through which a content handler makes
 * every HTTP request, and the percent-encoder shared by handlers and hosts.
 *
 * Conventions
 *  1. The host owns the record and everything behind `ctx`. A handler never
 *     opens a connection of its own: every request goes through this record.
 *  2. Every buffer a transport hands out through `b` or `e` passes to the
 *     handler, which releases it exactly once through `free_buf(ctx, p)`, or
 *     with the C library's free() when `free_buf` is NULL. Until then the
 *     buffer is the handler's: it may write into it, and when `free_buf` is
 *     NULL it may resize it with realloc() and release what that returns.
 *  3. Calls come from whatever thread runs an operation, from several threads
 *     at once when the host runs operations in parallel.
 *
 * This header compiles as C (C99 or later) and as C++.
 */
#ifndef TAVRIN_IO_H
#define TAVRIN_IO_H

#include <stddef.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================
 * Transport record
 * ====================================================================== */

/*
 * The contract, written from the transport's side.
 *
 * http_get(ctx, url, b, code, e) performs a GET of `url`.
 * http_post(ctx, url, body, ct, b, code, e) performs a POST of `body` under
 * the content type `ct`.
 *
 *  - `url` is NUL-terminated, never NULL, at most 8192 characters. It is not
 *    always an API URL: a link named in a download request is fetched too.
 *  - `body` and `ct` are NUL-terminated and never NULL (`body` may be "").
 *  - `*b`, `*code` and `*e` are NULL, 0 and NULL on entry.
 *  - Return 0 and store a NUL-terminated, malloc-compatible response body in
 *    `*b` and the HTTP status in `*code` when an HTTP exchange took place,
 *    whatever its status. The body is read up to its first NUL byte.
 *  - Return non-zero (or 0 with `*b` left NULL) when the request failed below
 *    HTTP; `*e` may then hold an error text, of which the first line is shown.
 *  - Must return normally: no C++ exception or longjmp may cross the
 *    handler's frames. Must not call back into the handler library.
 *  - May block for as long as the request takes.
 *  - Thread-safe when: the host makes it so. The handler calls it from any
 *    thread that runs an operation, concurrently when operations overlap.
 *
 * free_buf(ctx, p) releases a pointer earlier stored through `b` or `e`.
 * It may be NULL, in which case those buffers must come from malloc().
 */
typedef struct tavrin_io {
    void *ctx;
    int (*http_get)(void *ctx, const char *url, char **b, long *code, char **e);
    int (*http_post)(void *ctx, const char *url, const char *body, const char *ct,
                     char **b, long *code, char **e);
    void (*free_buf)(void *ctx, void *p);
} tavrin_io;

/* ======================================================================
 * Percent-encoding
 * ====================================================================== */

/*
 * Returns a fresh heap string holding `s` percent-encoded for a URL query:
 * A-Z, a-z, 0-9 and "-._~" are kept, every other byte becomes "%" and two
 * upper-case hex digits. A NULL `s` counts as "". Returns NULL when memory
 * runs out.
 * Owned by the caller, released with free().
 * Thread-safe when: always (no shared state).
 */
static inline char *tavrin_percent_encode(const char *s)
{
    static const char hex[17] = "0123456789ABCDEF";
    const unsigned char *p;
    size_t len = 0;
    char *out, *w;

    if (s == NULL)
        s = "";
    for (p = (const unsigned char *)s; *p; ++p) {
        unsigned char c = *p;
        int keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (len > (size_t)-1 - 4)
            return NULL; /* the encoded text could not be sized */
        len += keep ? 1 : 3;
    }
    out = (char *)malloc(len + 1);
    if (out == NULL)
        return NULL;
    w = out;
    for (p = (const unsigned char *)s; *p; ++p) {
        unsigned char c = *p;
        int keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            *w++ = (char)c;
        } else {
            *w++ = '%';
            *w++ = hex[c >> 4];
            *w++ = hex[c & 0x0f];
        }
    }
    *w = '\0';
    return out;
}

#ifdef __cplusplus
}
#endif

#endif /* TAVRIN_IO_H */
