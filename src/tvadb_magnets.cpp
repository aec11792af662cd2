// The magnet list: one rule for what a magnet of a "/magnet/status" answer
// becomes in the listing, whichever reader found it, and the reader that
// works on the parsed document (the one on the text is tvadb_status).
#include <cstring>

#include "tvadb_internal.h"

namespace {

inline char *put(char *w, const char *s, size_t n)
{
    std::memcpy(w, s, n);
    return w + n;
}

// A string's bytes up to its first NUL, as every text is written here.
const char *c_text(yyjson_val *v, size_t *len)
{
    const char *s = yyjson_get_str(v);
    *len = std::strlen(s);
    return s;
}

// d of s, in percent, floored; 0 <= d < s.
int percent_of(unsigned long long d, unsigned long long s)
{
    // Shifted alike until 100 * d fits, which keeps the ratio to within
    // far less than a percent.
    while (s > ~0ull / 100) {
        d >>= 1;
        s >>= 1;
    }
    return static_cast<int>(d * 100 / s);
}

}  // namespace

void tvadb_status_fields(yyjson_val *magnet, tvadb_status_item *m)
{
    *m = tvadb_status_item{};
    m->size = -1;
    if (!yyjson_is_obj(magnet))
        return;
    yyjson_val *id = yyjson_obj_get(magnet, "id");
    yyjson_val *fn = yyjson_obj_get(magnet, "filename");
    yyjson_val *sz = yyjson_obj_get(magnet, "size");
    yyjson_val *st = yyjson_obj_get(magnet, "status");
    yyjson_val *code = yyjson_obj_get(magnet, "statusCode");
    yyjson_val *perc = yyjson_obj_get(magnet, "processingPerc");
    yyjson_val *dl = yyjson_obj_get(magnet, "downloaded");
    m->id_int = yyjson_is_int(id);
    m->id = m->id_int ? static_cast<long long>(yyjson_get_sint(id)) : 0;
    if (yyjson_is_str(fn) && yyjson_get_len(fn) > 0)
        m->name = c_text(fn, &m->len);
    m->size = yyjson_is_int(sz) ? static_cast<long long>(yyjson_get_sint(sz)) : -1;
    if (yyjson_is_str(st))
        m->status = c_text(st, &m->status_len);
    m->code_int = yyjson_is_int(code);
    m->code = m->code_int ? static_cast<long long>(yyjson_get_sint(code)) : 0;
    if (yyjson_is_int(perc)) {
        m->perc_kind = TVADB_PERC_INT;
        m->perc = static_cast<long long>(yyjson_get_sint(perc));
    } else if (yyjson_is_real(perc)) {
        m->perc_kind = TVADB_PERC_REAL;
        m->perc_real = yyjson_get_real(perc);
    }
    m->downloaded_int = yyjson_is_int(dl);
    m->downloaded = m->downloaded_int ? static_cast<long long>(yyjson_get_sint(dl)) : 0;
}

int tvadb_status_walk(yyjson_val *data, tvadb_status_sink sink, void *ctx)
{
    yyjson_val *magnets = (yyjson_is_obj(data) && yyjson_obj_size(data) > 0)
                              ? yyjson_obj_get(data, "magnets")
                              : nullptr;
    if (!yyjson_is_arr(magnets))
        return 0;
    size_t idx, max;
    yyjson_val *v;
    yyjson_arr_foreach(magnets, idx, max, v) {
        if (!yyjson_is_obj(v) || yyjson_obj_size(v) == 0)
            continue;
        tvadb_status_item m;
        tvadb_status_fields(v, &m);
        if (sink(ctx, &m) != 0)
            return -1;
    }
    return 0;
}

int tvadb_status_progress(const tvadb_status_item &m)
{
    if (!m.code_int || m.code < 0 || m.code > 3)
        return -1;
    // While a magnet is queued or downloading, what has come of its size is
    // how far it is; "processingPerc" measures the later steps (compressing,
    // uploading), and stays 0 until they start.
    if (m.code <= 1 && m.downloaded_int && m.downloaded >= 0 && m.size > 0) {
        if (m.downloaded >= m.size)
            return 100;
        return percent_of(static_cast<unsigned long long>(m.downloaded),
                          static_cast<unsigned long long>(m.size));
    }
    if (m.perc_kind == TVADB_PERC_INT)
        return m.perc <= 0 ? 0 : m.perc >= 100 ? 100 : static_cast<int>(m.perc);
    if (m.perc_kind == TVADB_PERC_REAL) {
        double p = m.perc_real;
        return p >= 100 ? 100 : p >= 1 ? static_cast<int>(p) : 0;
    }
    return -1;
}

// A magnet folder item: name, path, folder, size, id, locator, then what
// the answer says of the magnet's state. Room for all of it is made at once.
int tvadb_status_write(void *writer, const tvadb_status_item *mp)
{
    const tvadb_status_item &m = *mp;
    if (!m.id_int || !m.name)
        return 0;
    auto *sw = static_cast<tvadb_status_writer *>(writer);
    tvadb_buf *b = sw->out;
    static constexpr char kName[] = "{\"name\":\"";
    static constexpr char kPath[] = "\",\"path\":\"m";
    static constexpr char kSize[] = "\",\"folder\":true,\"size\":";
    static constexpr char kId[] = ",\"id\":\"m";
    static constexpr char kLocator[] = "\",\"locator\":\"m";
    static constexpr char kStatus[] = "\",\"status\":\"";
    static constexpr char kReady[] = ",\"ready\":false";
    static constexpr char kProgress[] = ",\"progress\":100";
    size_t esc = tvadb_json_esc_max(m.len);
    size_t status_esc = m.status ? tvadb_json_esc_max(m.status_len) : 0;
    constexpr size_t kHalf = ~static_cast<size_t>(0) >> 2;
    char *w = esc > kHalf || status_esc > kHalf
                  ? nullptr
                  : tvadb_buf_room(b, 1 + esc + status_esc + sizeof kName + sizeof kPath +
                                          sizeof kSize + sizeof kId + sizeof kLocator +
                                          sizeof kStatus + sizeof kReady + sizeof kProgress +
                                          4 * TVADB_INT_TEXT_MAX + 2);
    if (!w)
        return -1;
    if (!sw->first)
        *w++ = ',';
    sw->first = false;
    // The answer's own digits serve where they are the shortest form.
    char num[TVADB_INT_TEXT_MAX];
    const char *id = m.id_text;
    size_t id_len = m.id_len;
    if (!id) {
        id = num;
        id_len = static_cast<size_t>(tvadb_int_text(num, m.id) - num);
    }
    w = put(w, kName, sizeof kName - 1);
    w = m.plain ? put(w, m.name, m.len) : tvadb_json_esc(w, m.name, m.len);
    w = put(w, kPath, sizeof kPath - 1);
    w = put(w, id, id_len);
    w = put(w, kSize, sizeof kSize - 1);
    w = m.size_text ? put(w, m.size_text, m.size_len) : tvadb_int_text(w, m.size);
    w = put(w, kId, sizeof kId - 1);
    w = put(w, id, id_len);
    w = put(w, kLocator, sizeof kLocator - 1);
    w = put(w, id, id_len);
    if (m.status) {
        w = put(w, kStatus, sizeof kStatus - 1);
        w = m.status_plain ? put(w, m.status, m.status_len)
                           : tvadb_json_esc(w, m.status, m.status_len);
    }
    *w++ = '"';
    if (m.code_int) {
        w = m.code == 4 ? put(w, ",\"ready\":true", 13) : put(w, kReady, sizeof kReady - 1);
    }
    int progress = tvadb_status_progress(m);
    if (progress >= 0) {
        w = put(w, kProgress, sizeof kProgress - 4);
        w = tvadb_int_text(w, progress);
    }
    *w++ = '}';
    tvadb_buf_commit(b, w);
    return 0;
}
