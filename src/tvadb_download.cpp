// The download request and the download flow: add the link to the account,
// and unlock one file at once when the service already holds the content.
#include <cstring>

#include "tvadb_internal.h"

// ===========================================================================
// Download request
// ===========================================================================

namespace {

// A tvadb_dlcfg that releases itself.
struct dlcfg : tvadb_dlcfg {
    // Zeroing the base leaves link null, so the destructor is harmless when parsing never ran or
    // failed.
    dlcfg() noexcept : tvadb_dlcfg{} {}
    ~dlcfg() { tvadb_dlcfg_free(this); }
    dlcfg(const dlcfg &) = delete;
    dlcfg &operator=(const dlcfg &) = delete;
};

// A tvadb_links that releases itself.
struct file_list : tvadb_links {
    file_list() noexcept : tvadb_links{nullptr, 0, 0} {}
    ~file_list() { tvadb_links_free(this); }
    file_list(const file_list &) = delete;
    file_list &operator=(const file_list &) = delete;
};

}  // namespace

// Overwrites `*c` without freeing it, so pass a record that is new or already freed. The fields
// are filled only after the last check that can fail, so on every failure `*c` stays zeroed and
// owns nothing.
int tvadb_dlcfg_parse(const char *config_json, tvadb_dlcfg *c, char *msg, size_t mn)
{
    *c = tvadb_dlcfg{};
    // Unreadable text and an exhausted allocator both give a null document; this flag tells them
    // apart, so a memory failure is not reported as a bad config.
    bool oom = false;
    tvadb_doc doc(config_json ? tvadb_json_read(config_json, std::strlen(config_json), 0, nullptr,
                                                &oom)
                              : nullptr);
    if (oom)
        return tvadb_oom(msg, mn);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    if (!yyjson_is_obj(root))
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "config is not a JSON object");
    yyjson_val *link = yyjson_obj_get(root, "Link");
    bool has_link = yyjson_is_str(link) && yyjson_get_str(link)[0] != '\0';
    tvadb_str copy(has_link ? tvadb_strdup(yyjson_get_str(link)) : nullptr);
    // Has to come before the plain null test below, which would otherwise report a failed copy as
    // a missing Link.
    if (has_link && !copy)
        return tvadb_oom(msg, mn);
    if (!copy)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "config has no Link");
    // The limit is inclusive: 3072 bytes pass, 3073 are refused.
    if (std::strlen(copy.get()) > 3072)
        return tvadb_fail(msg, mn, TVRCH_E_CONFIG, "Link longer than 3 KiB");
    c->full_season = yyjson_is_true(yyjson_obj_get(root, "FullSeason")) ? 1 : 0;
    yyjson_val *season = yyjson_obj_get(root, "Season");
    // The integer's low 32 bits are kept, so -1 comes through as -1. A value of another type, such
    // as 3.0 or "3", leaves the field at 0.
    if (yyjson_is_int(season))
        c->season = static_cast<int>(static_cast<uint32_t>(yyjson_get_uint(season)));
    yyjson_val *episode = yyjson_obj_get(root, "Episode");
    if (yyjson_is_int(episode))
        c->episode = static_cast<int>(static_cast<uint32_t>(yyjson_get_uint(episode)));
    c->keep_instant_only = yyjson_is_true(yyjson_obj_get(root, "KeepInstantOnly")) ? 1 : 0;
    // Ownership passes to `*c` here; tvadb_dlcfg_free releases it.
    c->link = copy.release();
    return TVRCH_OK;
}

void tvadb_dlcfg_free(tvadb_dlcfg *c)
{
    std::free(c->link);
    *c = tvadb_dlcfg{};
}

// ===========================================================================
// Download flow
// ===========================================================================

namespace {

// The text of a magnet link at the start of `body`: up to the first CR or LF.
tvadb_str magnet_in_answer(const char *body)
{
    // With no line break, strcspn gives the full length and the whole body is copied. Null means
    // the copy could not be allocated.
    return tvadb_str(tvadb_strndup(body, std::strcspn(body, "\r\n")));
}

// Uploads: the magnet's id, whether it is ready, and its record as the
// service wrote it (appended to `added`).
int upload(tvadb_call *c, const tvadb_query &q, tvadb_buf *added, long long *mid, int *ready)
{
    tvadb_answer a;
    yyjson_val *data = nullptr;
    int rc = tvadb_get_data(c, q, &a, &data);
    if (rc != TVRCH_OK)
        return rc;
    char *rec = nullptr;
    rc = tvadb_upload_of(data, mid, ready, &rec, c->msg, sizeof c->msg, c->code);
    // Takes the record before rc is tested, so it is freed on the failure path too.
    tvadb_str record(rec);
    if (rc != TVRCH_OK)
        return rc;
    if (tvadb_buf_adds(added, record.get()) != 0)
        return c->oom();
    return TVRCH_OK;
}

int upload_magnet(tvadb_call *c, const char *magnet, tvadb_buf *added, long long *mid,
                  int *ready)
{
    return upload(c, {TVADB_EP_MAGNET_UPLOAD, "magnets[]", magnet}, added, mid, ready);
}

// A magnet link goes straight to the service. Any other link is fetched: an answer starting with
// "magnet:?" is uploaded as a magnet, otherwise the link is requested again and that answer must
// be a whole torrent file. Failure of the first fetch is not final; the second one's status is
// what the caller gets.
int upload_link(tvadb_call *c, const tvadb_dlcfg *d, tvadb_buf *added, long long *mid, int *ready)
{
    if (tvadb_link_is_magnet(d->link))
        return upload_magnet(c, d->link, added, mid, ready);

    tvadb_answer web;
    if (tvadb_http(c->io, d->link, nullptr, &web.r, c->key(), c->msg, sizeof c->msg) == 0) {
        if (std::strncmp(web.r.body, "magnet:?", 8) == 0) {
            // The link itself is a web address, which the service cannot add
            // as a magnet: upload the magnet link the answer carries.
            tvadb_str magnet = magnet_in_answer(web.r.body);
            // The magnet text is a copy by now, so the answer can be released before the next
            // request.
            web.reset();
            if (!magnet)
                return c->oom();
            return upload_magnet(c, magnet.get(), added, mid, ready);
        }
        web.reset();
    }
    // Drops the message a failed first fetch may have left, so that it cannot outlive a second
    // fetch that succeeds.
    std::memset(c->msg, 0, sizeof c->msg);

    int got = tvadb_http(c->io, d->link, nullptr, &web.r, c->key(), c->msg, sizeof c->msg);
    if (got != 0)
        return got;
    if (!tvadb_sniff_torrent(web.r.body, web.r.len))
        return c->fail(TVRCH_E_PROTOCOL,
                       "Link is not a magnet, a redirect-to-magnet or a torrent file");
    // Answers arrive as NUL-terminated text; a torrent's binary piece hashes
    // nearly always hold a zero byte, which cuts the text short. Uploading
    // the remainder would hand the service a corrupt torrent.
    if (!tvadb_bencode_complete(web.r.body, web.r.len))
        return c->fail(TVRCH_E_PROTOCOL,
                       "torrent file could not be carried whole: the fetched text is not one "
                       "complete bencoded dictionary (cut short at a zero byte, or malformed)");
    tvadb_text form;
    // Only -2, the boundary occurring inside the torrent, has its own message; any other non-zero
    // result is reported as out of memory.
    int framed = tvadb_multipart_torrent(&form, web.r.body, web.r.len);
    if (framed == -2)
        return c->fail(TVRCH_E_PROTOCOL,
                       "torrent file cannot be uploaded: it holds the form boundary text");
    if (framed != 0)
        return c->oom();
    web.reset();

    tvadb_query q{TVADB_EP_MAGNET_UPLOAD_FILE};
    // The query only borrows the form's text, so `form` has to live until upload returns.
    q.multipart = form.p;
    return upload(c, q, added, mid, ready);
}

int delete_magnet(tvadb_call *c, long long mid)
{
    // The extra byte holds the NUL, written where tvadb_int_text says the digits end.
    char num[TVADB_INT_TEXT_MAX + 1];
    *tvadb_int_text(num, mid) = '\0';
    tvadb_answer a;
    yyjson_val *data = nullptr;
    return tvadb_get_data(c, {TVADB_EP_MAGNET_DELETE, "id", num}, &a, &data);
}

// Ends the flow without an instant link.
int added_only(tvadb_call *c, const tvadb_dlcfg *d, long long mid, const tvadb_buf *added)
{
    // The magnet is deleted before the result is written, and a failed deletion fails the whole
    // call. After a successful one the upload record is still the result.
    if (d->keep_instant_only) {
        int rc = delete_magnet(c, mid);
        if (rc != TVRCH_OK)
            return rc;
    }
    if (tvadb_buf_adds(&c->res, added->p) != 0)
        return c->oom();
    return TVRCH_OK;
}

}  // namespace

// Writes are checked before the config is read or any request is sent. The result takes one of two
// forms: the upload record alone, when there is nothing to unlock at once, or an object with the
// unlocked link that carries that record as "Payload".
int tvadb_steps_download(tvadb_call *c, const char *config_json, int writes_allowed)
{
    if (!writes_allowed)
        return c->fail(TVRCH_E_REFUSED_WRITE,
                       "download() adds transfers to the account; call tvadb_allow_writes(1) "
                       "first");
    dlcfg d;
    int rc = tvadb_dlcfg_parse(config_json, &d, c->msg, sizeof c->msg);
    if (rc != TVRCH_OK)
        return rc;

    tvadb_text added;
    // Negative means no id: an upload that succeeds without setting one is caught below.
    long long mid = -1;
    int ready = 0;
    rc = upload_link(c, &d, &added, &mid, &ready);
    if (rc != TVRCH_OK)
        return rc;
    if (mid < 0)
        return c->fail(TVRCH_E_PROTOCOL, "upload returned no magnet id");
    if (!ready)
        return added_only(c, &d, mid, &added);

    // Declared outside the block because the links are used after the files answer is released at
    // the block's end.
    file_list ls;
    int nonempty = 0;
    {
        tvadb_answer a;
        yyjson_val *data = nullptr;
        rc = tvadb_get_files(c, mid, &a, &data);
        if (rc != TVRCH_OK)
            return rc;
        rc = tvadb_collect_files(data, a.r.len, &ls, &nonempty, c->msg, sizeof c->msg, c->code);
        if (rc != TVRCH_OK)
            return rc;
    }
    // A ready magnet with no non-empty file ends like one that is not ready, KeepInstantOnly
    // included.
    if (!nonempty)
        return added_only(c, &d, mid, &added);

    long pick;
    // FullSeason with Season 2 and Episode 5 picks by (2, 5), and finding no match is no error:
    // the upload record is the result. FullSeason with Episode 0 takes the other branch and picks
    // by (0, 0), where finding nothing is a failure.
    if (d.full_season && d.episode > 0) {
        pick = tvadb_pack_pick(&ls, d.season, d.episode);
        if (pick < 0) {
            if (tvadb_buf_adds(&c->res, added.p) != 0)
                return c->oom();
            return TVRCH_OK;
        }
    } else {
        pick = tvadb_pack_pick(&ls, 0, 0);
        if (pick < 0)
            return c->fail(TVRCH_E_PROTOCOL, "ready magnet has no usable links");
    }

    tvadb_str url;
    tvadb_str name;
    long long size = -1;
    rc = tvadb_unlock(c, ls.v[pick].link, &url, &name, &size);
    if (rc != TVRCH_OK)
        return rc;
    tvadb_buf *out = &c->res;
    // The order of the chain is the order of the document, and the first failed append stops it.
    // The link and name are escaped as strings, while the upload record goes in as it is, being
    // JSON already.
    if (tvadb_buf_adds(out, "{\"InstantURL\":") != 0 || tvadb_buf_json_str(out, url.get()) != 0 ||
        tvadb_buf_adds(out, ",\"InstantName\":") != 0 ||
        tvadb_buf_json_str(out, name.get()) != 0 || tvadb_buf_adds(out, ",\"InstantSize\":") != 0 ||
        tvadb_buf_int(out, size) != 0 || tvadb_buf_adds(out, ",\"Payload\":") != 0 ||
        tvadb_buf_adds(out, added.p) != 0 ||
        tvadb_subtitles_write(out, &ls, pick, d.full_season ? d.season : 0,
                              d.full_season ? d.episode : 0) != 0 ||
        tvadb_buf_add(out, "}", 1) != 0)
        return c->oom();
    return TVRCH_OK;
}
