// The settings document the host passes with every call.
#include <array>
#include <cstdio>
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Settings document
// ===========================================================================

namespace {

constexpr size_t kMaxSettings = 1048576;
constexpr char kRuntime[] = "ALLDEBRID";

// The n bytes at s with every NUL written as \u0000, as JSON would write it,
// into out (on bytes), cut at a character or escape boundary.
void nul_escaped(const char *s, size_t n, char *out, size_t on)
{
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '\0') {
            if (o + 1 >= on) {
                o = tvadb_utf8_cut(out, o);
                break;
            }
            out[o++] = s[i];
        } else {
            if (o + 6 >= on)
                break;
            std::memcpy(out + o, "\\u0000", 6);
            o += 6;
        }
    }
    out[o] = '\0';
}

// Strings point into the document; numbers are written into tmp (256 bytes).
const char *sval(yyjson_val *root, const char *key, char *tmp)
{
    yyjson_val *v = yyjson_obj_getn(root, key, std::strlen(key));
    if (yyjson_is_str(v))
        return yyjson_get_str(v);
    // Unsigned values above the signed range would print as negative under
    // %lld, so each subtype keeps its own conversion.
    if (yyjson_is_uint(v)) {
        std::snprintf(tmp, 256, "%llu", static_cast<unsigned long long>(yyjson_get_uint(v)));
        return tmp;
    }
    if (yyjson_is_sint(v)) {
        std::snprintf(tmp, 256, "%lld", static_cast<long long>(yyjson_get_sint(v)));
        return tmp;
    }
    if (yyjson_is_bool(v))
        return yyjson_get_bool(v) ? "true" : "false";
    return nullptr;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char *trimdup(const char *s)
{
    if (!s)
        return nullptr;
    while (is_blank(*s))
        ++s;
    size_t len = std::strlen(s);
    while (len && is_blank(s[len - 1]))
        --len;
    return len ? tvadb_strndup(s, len) : nullptr;
}

// True when `s` holds something besides the trimmed blanks.
bool has_text(const char *s)
{
    if (!s)
        return false;
    for (; *s; ++s) {
        if (!is_blank(*s))
            return true;
    }
    return false;
}

// The first of the two keys that gives a usable value wins. A value that is
// there but cannot be copied sets *oom: taking it as absent would quietly
// send another agent name or report another account id.
char *first_trimmed(yyjson_val *root, const char *k1, const char *k2, char *tmp, bool *oom)
{
    const char *raw = sval(root, k1, tmp);
    char *v = trimdup(raw);
    if (!v && has_text(raw)) {
        *oom = true;
        return nullptr;
    }
    if (!v && k2) {
        raw = sval(root, k2, tmp);
        v = trimdup(raw);
        if (!v && has_text(raw))
            *oom = true;
    }
    return v;
}

}  // namespace

int tvadb_cfg_parse(const char *settings_json, tvadb_cfg *c, char *msg, size_t mn)
{
    c->apikey = c->agent = c->id = nullptr;
    if (!settings_json)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "settings are NULL");
    size_t len = std::strlen(settings_json);
    if (len > kMaxSettings)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "settings are larger than 1 MiB");
    bool oom = false;
    tvadb_doc doc(tvadb_json_read(settings_json, len, 0, nullptr, &oom));
    if (oom)
        return tvadb_oom(msg, mn);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root))
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "settings are not a JSON object");
    char tmp[256];
    const char *rt = sval(root, "RuntimeType", tmp);
    // Taken with its length, so that neither "ALLDEBRID\u0000x" passes for
    // ALLDEBRID nor "\u0000x" for the empty string.
    yyjson_val *rtv = yyjson_obj_get(root, "RuntimeType");
    size_t rt_len = yyjson_is_str(rtv) ? yyjson_get_len(rtv) : rt ? std::strlen(rt) : 0;
    if (rt_len && (rt_len != sizeof kRuntime - 1 || std::memcmp(rt, kRuntime, rt_len) != 0)) {
        if (std::memchr(rt, '\0', rt_len)) {
            // Shown as far as the message goes; a %s would stop at the NUL
            // and could show "ALLDEBRID" itself.
            char shown[TVADB_MSG_SIZE];
            nul_escaped(rt, rt_len, shown, sizeof shown);
            return tvadb_fail(msg, mn, TVRCH_E_CONFIG,
                              "RuntimeType is \"%s\", this handler is \"%s\"", shown, kRuntime);
        }
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "RuntimeType is \"%s\", this handler is \"%s\"",
                          rt, kRuntime);
    }
    c->apikey = first_trimmed(root, "APIKey", "ClientSecret", tmp, &oom);
    c->agent = first_trimmed(root, "CustomName", "ClientId", tmp, &oom);
    c->id = first_trimmed(root, "ID", nullptr, tmp, &oom);
    doc.reset();
    if (oom) {
        tvadb_cfg_free(c);
        return tvadb_oom(msg, mn);
    }
    if (!c->apikey) {
        tvadb_cfg_free(c);
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "APIKey is empty");
    }
    return TVRCH_OK;
}

void tvadb_cfg_free(tvadb_cfg *c)
{
    std::free(c->apikey);
    std::free(c->agent);
    std::free(c->id);
    c->apikey = c->agent = c->id = nullptr;
}

