/* host.c: a host of the handler library in a few lines. Build it with
 *   cc host.c $(pkg-config --cflags --libs tavrin-moravel-alldebrid-client)
 * or with CMake, as examples/CMakeLists.txt does. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "tvrch.h"

/* The host's transport: here a stub that answers every GET with success. */
static int my_get(void *ctx, const char *url, char **b, long *code, char **e)
{
    (void)ctx; (void)url; (void)e;
    const char *body = "{\"status\":\"success\",\"data\":{}}";
    *b = malloc(strlen(body) + 1);
    if (!*b) return -1;
    strcpy(*b, body);
    *code = 200;
    return 0;
}
static int my_post(void *ctx, const char *url, const char *body, const char *ct,
                   char **b, long *code, char **e)
{
    (void)body; (void)ct;
    return my_get(ctx, url, b, code, e);
}

int main(void)
{
    const tvrch_handler *h = tvrch_get();
    tavrin_io io = { NULL, my_get, my_post, NULL }; /* NULL free_buf: buffers are freed with free() */
    char out[4096];

    int rc = h->validate(&io, "{\"APIKey\":\"your-api-key\"}", out, sizeof out);
    if (rc == TVRCH_OK)
        printf("validated: %s\n", out);                /* also in tvadb_result_json() */
    else
        fprintf(stderr, "error %d: %s\n", rc, tvadb_last_error());
    return rc == TVRCH_OK ? 0 : 1;
}
