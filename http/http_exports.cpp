// The exported functions of the transport library.
#include <cstdio>

#include "tavrin-http.h"

namespace {

void say(char *err, int cap, const char *text)
{
    if (err && cap > 0)
        std::snprintf(err, static_cast<size_t>(cap), "%s", text);
}

}  // namespace

extern "C" TAVRIN_HTTP_API tavrin_io *tavrin_http_new(const char *, char *err, int cap)
{
    say(err, cap, "not built yet");
    return nullptr;
}

extern "C" TAVRIN_HTTP_API void tavrin_http_free(tavrin_io *) {}

extern "C" TAVRIN_HTTP_API int tavrin_http_get_bytes(tavrin_io *, const char *, char **body,
                                                     size_t *len, long *code, char *err, int cap)
{
    *body = nullptr;
    *len = 0;
    *code = 0;
    say(err, cap, "not built yet");
    return TAVRIN_HTTP_F_OTHER;
}

extern "C" TAVRIN_HTTP_API int tavrin_http_set_events(tavrin_io *io, tavrin_http_event_fn, void *)
{
    return io ? 0 : -1;
}

extern "C" TAVRIN_HTTP_API const char *tavrin_http_failure_name(int)
{
    return "unknown";
}
