/* The transport's header compiles as strict C, and its names link. */
#include <stdio.h>
#include <string.h>

#include "tavrin-http.h"

int main(void)
{
    char err[256];
    tavrin_io *io;

    /* The junk shows that the library itself writes the message, not that the buffer happened to
       hold it. */
    strcpy(err, "junk");
    io = tavrin_http_new("{\"Unknown\":1}", err, (int)sizeof err);
    if (io != NULL || strcmp(err, "unknown option \"Unknown\"") != 0) {
        fprintf(stderr, "unknown option accepted, or told as: %s\n", err);
        return 1;
    }
    /* NULL options ask for the defaults, which must make a record. */
    io = tavrin_http_new(NULL, err, (int)sizeof err);
    if (io == NULL) {
        fprintf(stderr, "defaults refused: %s\n", err);
        return 1;
    }
    if (tavrin_http_set_events(io, NULL, NULL) != 0)
        return 1;
    tavrin_http_free(io);
    /* Freeing NULL must be harmless. */
    tavrin_http_free(NULL);
    return 0;
}
