// The exported functions of the transport library: the one place where the
// internal outcomes become the caller's texts and codes.
#include <cstdlib>

#include "http_internal.h"

using namespace tvhttp;

// Passes calls of the C interface on to the internal transport and turns its outcome into a return
// value and a one-line message in the caller's buffer. The record made by tavrin_http_new is the
// handle for the requests and settings that follow, until tavrin_http_free ends it. A success
// leaves an empty message.
extern "C" TAVRIN_HTTP_API tavrin_io *tavrin_http_new(const char *options_json, char *err, int cap)
{
    text why;
    transport *t = transport_new(options_json, why);
    if (!t) {
        put_line(err, cap, why.bad() ? "out of memory" : why.c_str());
        return nullptr;
    }
    put_line(err, cap, "");
    return transport_io(t);
}

extern "C" TAVRIN_HTTP_API void tavrin_http_free(tavrin_io *io)
{
    if (io)
        transport_free(transport_of(io));
}

extern "C" TAVRIN_HTTP_API int tavrin_http_get_bytes(tavrin_io *io, const char *url, char **body,
                                                     size_t *len, long *code, char *err, int cap)
{
    *body = nullptr;
    *len = 0;
    *code = 0;
    outcome o;
    transport_request(transport_of(io), url, nullptr, nullptr, o);
    if (o.failure == TAVRIN_HTTP_F_NONE) {
        // Read before release(), which leaves the text empty and would make the length 0.
        size_t n = o.body.size();
        // On success the malloc'd buffer now belongs to the caller. NULL means memory ran out, so
        // an otherwise good request is reported as a memory failure.
        if ((*body = o.body.release()) != nullptr) {
            *len = n;
            *code = o.status;
            put_line(err, cap, "");
            return 0;
        }
        o.failure = TAVRIN_HTTP_F_MEMORY;
        o.message.clear().add("out of memory");
    }
    put_line(err, cap, o.message.bad() ? "out of memory" : o.message.c_str());
    return o.failure;
}

extern "C" TAVRIN_HTTP_API int tavrin_http_set_events(tavrin_io *io, tavrin_http_event_fn fn,
                                                      void *user)
{
    if (!io)
        return -1;
    transport_set_events(transport_of(io), fn, user);
    return 0;
}

extern "C" TAVRIN_HTTP_API const char *tavrin_http_failure_name(int kind)
{
    return failure_name(kind);
}
