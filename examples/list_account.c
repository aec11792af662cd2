/* list_account.c: validates an AllDebrid account and lists its magnets
 * through the handler library and its HTTP transport. Build it with
 *   cc list_account.c $(pkg-config --cflags --libs \
 *      tavrin-moravel-alldebrid-client tavrin-moravel-alldebrid-client-http)
 * or with CMake, as examples/CMakeLists.txt does, and run it as
 *   TVADB_API_KEY=... ./list_account [API_BASE]
 * API_BASE (else TVADB_API_BASE) sends the requests to another base, such as
 * a local stand-in. The key is read from TVADB_API_KEY and never printed. */
#include <stdio.h>
#include <stdlib.h>
#include "tavrin-http.h"
#include "tvrch.h"

/* Writes `s` as a JSON string into `out`; returns 0, or -1 when it does not
 * fit in `cap` bytes. */
static int json_string(char *out, size_t cap, const char *s)
{
    size_t n = 0;
    out[n++] = '"';
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        if (n + 8 > cap)
            return -1;
        if (c == '"' || c == '\\')
            out[n++] = '\\';
        if (c < 0x20)
            n += (size_t)sprintf(out + n, "\\u%04x", c);
        else
            out[n++] = (char)c;
    }
    out[n++] = '"';
    out[n] = '\0';
    return 0;
}

int main(int argc, char **argv)
{
    const char *key = getenv("TVADB_API_KEY");
    const char *base = argc > 1 ? argv[1] : getenv("TVADB_API_BASE");
    char text[4096], options[4200] = "{}", settings[4200], err[512];

    if (!key || !*key) {
        fputs("set TVADB_API_KEY to your API key\n", stderr);
        return 1;
    }
    if (json_string(text, sizeof text, key) != 0) {
        fputs("TVADB_API_KEY is too long\n", stderr);
        return 1;
    }
    snprintf(settings, sizeof settings, "{\"APIKey\":%s}", text);
    if (base && json_string(text, sizeof text, base) != 0) {
        fputs("the API base is too long\n", stderr);
        return 1;
    }
    if (base)
        snprintf(options, sizeof options, "{\"APIBase\":%s}", text);

    tavrin_io *io = tavrin_http_new(options, err, sizeof err);
    if (!io) {
        fprintf(stderr, "transport: %s\n", err);
        return 1;
    }
    tvadb_set_io(io);
    /* No output buffer (NULL, 0): the document is read from tvadb_result_json(). */
    int rc = tvadb_validate(settings, NULL, 0);
    if (rc == TVRCH_OK) {
        printf("validated: %s\n", tvadb_result_json());
        rc = tvadb_list(settings, "torrents", NULL, 0);
    }
    if (rc == TVRCH_OK)
        printf("torrents: %s\n", tvadb_result_json());
    else
        fprintf(stderr, "error %d: %s\n", rc, tvadb_last_error());
    tvadb_set_io(NULL); /* no operation uses the transport any more */
    tavrin_http_free(io);
    return rc == TVRCH_OK ? 0 : 1;
}
