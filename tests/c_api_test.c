/* A C host: drives the handler record and the flat API through the public
 * headers alone. Compiled as strict C99. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavrin-io.h"
#include "tvrch.h"

/* Tally of failed checks. A failure does not stop the run, and main turns a count above zero into
   exit status 1. */
static int failures = 0;

/* The do/while wrapper makes the macro one statement, so it takes a semicolon and fits an unbraced
   if/else. The condition is evaluated once. */
#define CHECK(cond)                                                        \
    do {                                                                   \
        if (!(cond)) {                                                     \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

/* Reached through io.ctx. Comparing the two counts shows whether the buffers handed out came back
   through host_free. */
struct host_ctx {
    int gets;
    int frees;
};

/* The copy must come from malloc because host_free releases it with free. Strict C99 has no
   strdup. */
static char *dup_text(const char *s)
{
    size_t n = strlen(s) + 1;
    char *p = (char *)malloc(n);
    if (p)
        memcpy(p, s, n);
    return p;
}

/* Returns 0 with a body and HTTP code, or -1 with only an error text. A URL without "/user?"
   therefore looks like a transport failure, not an HTTP error. */
static int host_get(void *ctx, const char *url, char **b, long *code, char **e)
{
    struct host_ctx *h = (struct host_ctx *)ctx;
    h->gets++;
    if (strstr(url, "/user?") == NULL) {
        *e = dup_text("no route to host");
        return -1;
    }
    *b = dup_text("{\"status\":\"success\",\"data\":{\"user\":{\"username\":\"c-host\"}}}");
    *code = 200;
    return 0;
}

static int host_post(void *ctx, const char *url, const char *body, const char *ct, char **b,
                     long *code, char **e)
{
    (void)ctx;
    (void)url;
    (void)body;
    (void)ct;
    (void)b;
    (void)code;
    *e = dup_text("POST not scripted");
    return -1;
}

/* Counts calls, so a null p would count as well. */
static void host_free(void *ctx, void *p)
{
    ((struct host_ctx *)ctx)->frees++;
    free(p);
}

int main(void)
{
    const tvrch_handler *h = tvrch_get();
    struct host_ctx ctx = {0, 0};
    tavrin_io io;
    char out[512];
    int rc;

    CHECK(h != NULL);
    CHECK(h == tvrch_get());
    CHECK(strcmp(h->runtime_type, "ALLDEBRID") == 0);
    /* 0x2f is 2 * 16 + 15 = 47, the number the flat call on the next line must return. */
    CHECK(h->caps == 0x2f);
    CHECK(tvadb_caps() == 47);
    CHECK(strcmp(tvadb_version(), "1.0.0") == 0);

    io.ctx = &ctx;
    io.http_get = host_get;
    io.http_post = host_post;
    io.free_buf = host_free;

    rc = h->validate(&io, "{\"APIKey\":\"secret-key\",\"ID\":\"abc\"}", out, (int)sizeof out);
    CHECK(rc == TVRCH_OK);
    CHECK(strcmp(out, "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"abc\"}") == 0);
    CHECK(strcmp(tvadb_result_json(), out) == 0);
    CHECK(strcmp(tvadb_last_error(), "") == 0);
    /* On success host_get allocates the body alone, so one GET pairs with exactly one free. */
    CHECK(ctx.gets == 1 && ctx.frees == 1);

    /* No transport: the error document, and the message as the last error. */
    rc = h->validate(NULL, "{\"APIKey\":\"secret-key\"}", out, (int)sizeof out);
    CHECK(rc == TVRCH_E_NETWORK);
    CHECK(strcmp(out, "{\"error\":\"no transport\"}") == 0);
    CHECK(strcmp(tvadb_last_error(), "no transport") == 0);
    /* The error document goes only to the caller's buffer; the stored result is left empty. */
    CHECK(strcmp(tvadb_result_json(), "") == 0);

    /* The flat API on the scripted fake, as a probe call. */
    CHECK(tvadb_use_fake() == TVRCH_OK);
    tvadb_fake_reset();
    CHECK(tvadb_fake_set("GET", "https://" TVADB_TEST_HOST "/v4/user?agent=moravel&apikey=k3y-c",
                         200, "{\"status\":\"success\",\"data\":{}}") == TVRCH_OK);
    /* With no output buffer, the result is read from tvadb_result_json alone. The APIKey here must
       match the apikey in the scripted URL. */
    rc = tvadb_validate("{\"APIKey\":\"k3y-c\",\"ID\":\"x\"}", NULL, 0);
    CHECK(rc == TVRCH_OK);
    CHECK(strcmp(tvadb_result_json(),
                 "{\"ClientId\":\"moravel\",\"RuntimeType\":\"ALLDEBRID\",\"ID\":\"x\"}") == 0);
    CHECK(tvadb_fake_calls(NULL, NULL) == 1);
    tvadb_fake_reset();
    CHECK(tvadb_set_io(NULL) == TVRCH_OK);

    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("c api: all checks passed\n");
    return 0;
}
