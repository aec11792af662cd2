// The magnet status list read by both of the library's readers into the
// listing's one writer: the reader that works on the answer's text
// (tvadb_status_scan) and the one over the parsed document
// (tvadb_status_walk, behind the envelope's checks; status_reference.cpp).
// Every case runs through both. Whenever the text reader says it read an
// answer in full (1), the full reader must accept the same text and write
// the same listing byte for byte; 0 only sends the answer down the slower
// path and is always allowed. What the full reader lists is checked against
// the cases' literal items.
//
// This file is built twice: into tvadb_tests with the reader as the library
// builds it, and into tvadb_status_portable_tests with the reader compiled
// with TVADB_STATUS_PORTABLE=1, its word-at-a-time loops in place of the
// vector ones.
//
// Every text is handed over as a heap copy of exactly its size and the NUL
// after it, so the sanitizer build reports any read outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "generated_support.h"
#include "status_reference.h"
#include "tvadb_internal.h"

namespace {

using items = std::vector<status_item>;

// ===========================================================================
// Running the readers
// ===========================================================================

// What an item says of itself must hold: its digits are the shortest form
// of its values, and a plain name or status needs no escape at all.
bool item_is_sound(const tvadb_status_item &m)
{
    // Twenty characters are the most a long long prints, as in -9223372036854775808, so 32 bytes
    // hold it with its NUL. snprintf returns the count written, which becomes the string's length.
    char b[32];
    // An item that carries no id text passes this check. The text is taken by its length, so it
    // need not end in a NUL. An id written -0 in the answer has the value 0, so an item handing on
    // "-0" as its digits fails here, where "0" passes.
    if (m.id_text && std::string(m.id_text, m.id_len) !=
                         std::string(b, static_cast<size_t>(std::snprintf(b, sizeof b, "%lld", m.id))))
        return false;
    if (m.size_text &&
        std::string(m.size_text, m.size_len) !=
            std::string(b, static_cast<size_t>(std::snprintf(b, sizeof b, "%lld", m.size))))
        return false;
    // The cast to unsigned char matters: where char is signed, the UTF-8 byte 0xC3 would compare
    // as a negative number, fall below 0x20 and make a plain accented name look unsound. Bytes
    // from 0x80 up are accepted, while DEL is not.
    auto plain_ok = [](const char *t, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(t[i]);
            if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f)
                return false;
        }
        return true;
    };
    // The check runs one way only. An item that does not claim to be plain passes whatever it
    // holds, so a reader may be cautious about the flag, but a flag that is set must be true.
    return (!m.plain || !m.name || plain_ok(m.name, m.len)) &&
           (!m.status_plain || !m.status || plain_ok(m.status, m.status_len));
}

// The shape of this function is that of the per-item callback handed to status_text_listing, with
// ctx pointing at the caller's bool.
void check_sound(const tvadb_status_item &m, void *ctx)
{
    // The flag is only ever lowered. The && keeps an earlier false, so one unsound item marks the
    // whole read even when sound ones follow it.
    bool *sound = static_cast<bool *>(ctx);
    *sound = *sound && item_is_sound(m);
}

// The text in a heap block of exactly its size plus `after` (the byte at s[n]).
struct exact_copy {
    // Owned by the struct and null when the allocation failed, so the user has to test it before
    // reading through it.
    char *p;
    exact_copy(const std::string &text, char after)
        : p(static_cast<char *>(std::malloc(text.size() + 1)))
    {
        // memcpy with the size, not a string copy, because some texts hold NUL bytes in the middle
        // and everything after them must arrive too.
        if (p) {
            std::memcpy(p, text.data(), text.size());
            // This is the last byte of the block. For a text of 10 bytes it is p[10] in a block of
            // 11, and reading p[11] is already outside.
            p[text.size()] = after;
        }
    }
    ~exact_copy() { std::free(p); }
    // A copy would hold the same pointer and the block would be freed twice, so copying and
    // assigning are ruled out.
    exact_copy(const exact_copy &) = delete;
    exact_copy &operator=(const exact_copy &) = delete;
};

struct scanned {
    // 1 for a text read in full, 0 for one left to the full reader, -1 when the sink stopped the
    // read, and -2, set in scan() itself, when the heap copy could not be made.
    int ret;
    std::string listing;  // when ret is 1
    // Filled only when ret is 1. An empty vector therefore means either no magnets listed or no
    // listing at all, and ret has to be looked at first.
    items got;            // the listing read back
    bool unchanged;  // the reader left the text as it was, and every item was sound
    int calls;       // the sink's calls
};

// Runs the text reader once and gathers all that the tests check. `after` stands in the place of
// the closing NUL, and `stop_at` is the number of the sink call that ends the read, counted from
// 1, with 0 for a sink that never stops.
scanned scan(const std::string &text, char after = '\0', int stop_at = 0)
{
    // The reader is given this copy and not the string's own buffer, whose spare capacity could
    // hide a read past the end.
    exact_copy c(text, after);
    if (!c.p)
        return {-2, "", {}, false, 0};
    scanned s{0, "", {}, true, 0};
    bool sound = true;
    // The length goes along with the pointer since strlen would end at a NUL inside the text.
    // check_sound sees the items during the read, while their pointers into the answer can still
    // be compared.
    s.ret = status_text_listing(c.p, text.size(), &s.listing, stop_at, &s.calls, check_sound,
                                &sound);
    // A listing that cannot be read back becomes one made-up item holding the raw bytes. In the
    // table test it then fails against the wanted items, and the message shows what was written
    // instead of an empty list.
    if (s.ret == 1 && !status_items_of(s.listing, &s.got))
        s.got = {{"listing unreadable: " + s.listing, 0, 0}};
    // Compared with the caller's string, which the reader never had access to. The final byte is
    // checked apart because it lies beyond text.size() and memcmp does not reach it.
    bool same = std::memcmp(c.p, text.data(), text.size()) == 0 && c.p[text.size()] == after;
    s.unchanged = same && sound;
    return s;
}

// The counterpart of scanned for the reader over the parsed document. `lists` is false when that
// reader refuses the text, and `got` then stays empty.
struct full {
    bool lists;
    std::string listing;
    items got;
};

full full_of(const std::string &text)
{
    full f{false, "", {}};
    f.lists = status_full_listing(text.data(), text.size(), &f.listing);
    if (f.lists && !status_items_of(f.listing, &f.got))
        f.got = {{"listing unreadable: " + f.listing, 0, 0}};
    return f;
}

// ===========================================================================
// Hand-written cases
// ===========================================================================

std::string env(const std::string &data)
{
    // The data value is put in exactly as given, neither checked nor escaped, so a case can pass
    // null, a string or broken JSON. Status comes first here; cases that need another order write
    // out the whole envelope.
    return "{\"status\":\"success\",\"data\":" + data + "}";
}

std::string mag(const std::string &elements)
{
    // An empty argument gives an empty array, and a trailing comma in the argument stays in the
    // text, which the syntax cases make use of.
    return env("{\"magnets\":[" + elements + "]}");
}

// An item whose name is "a" and whose id is 1, with one field changed.
std::string one(const std::string &fields)
{
    // Adds only the braces; all fields, id and filename too, come from the caller. one("\"id\":1")
    // becomes {"status":"success","data":{"magnets":[{"id":1}]}}.
    return mag("{" + fields + "}");
}

std::string nested(int depth, const std::string &inner)
{
    // nested(2, "x") gives [[x]]. The depth must not be negative, as the cast to size_t would turn
    // it into a huge length.
    return std::string(static_cast<size_t>(depth), '[') + inner +
           std::string(static_cast<size_t>(depth), ']');
}

// Written as a subtraction because C++ has no negative literals: the minus would be applied to
// 9223372036854775808, which does not fit in a long long.
constexpr long long kMin = -9223372036854775807LL - 1;

// One row of the table: a text, what each of the two readers makes of it, and the items expected
// from whichever of them lists it.
struct ScanCase {
    const char *label;
    // A std::string, so that it can hold NUL bytes. Rows that need one append std::string(1,
    // '\0'), since a NUL inside a literal would end the text at that point when it is converted.
    std::string text;
    // 1 or 0. A 0 together with lists true pins down an input that is valid but takes the slower
    // path, such as a 20-digit number or a three-digit exponent, so teaching the text reader to
    // take such input means changing the row.
    int scan;          // the reader's result
    // Must be true wherever scan is 1, because the text reader may accept only what the full
    // reader accepts as well.
    bool lists;        // the full reader lists the text
    // In the rows an item is name, id and size, with -1 for an absent size, and then optionally
    // four more values: whether a status is present, its text, 1 for ready, 0 for another status
    // code or -1 for no code, and the percentage with -1 for none. A magnet without an integer id
    // or a non-empty name is left out.
    items want;        // what it lists (and, when scan is 1, the reader too)
};

// GoogleTest prints a parameter through this operator when a test fails. Without it the struct
// would come out as a dump of its raw memory.
std::ostream &operator<<(std::ostream &os, const ScanCase &c)
{
    return os << c.label << ": " << bytes_shown(c.text);
}

// Some expected values are worked out. Integers above the int64 maximum are listed as their signed
// view, so 9999999999999999999 less 2 to the 64th gives -8446744073709551617. Downloaded 50 of
// size 200 gives 25 percent, and 3 of 4 gives 75. Where a hex escape is followed by a letter that
// is also a hex digit, the literal is split, as in "\x89" "chec", or the compiler would read the c
// as part of the escape.
const ScanCase kCases[] = {
    // --- the usual shape ---
    {"one magnet", one("\"id\":1,\"filename\":\"a\",\"size\":2"), 1, true, {{"a", 1, 2}}},
    {"magnets in order, size absent",
     mag("{\"id\":2,\"filename\":\"b\",\"size\":5},{\"id\":1,\"filename\":\"a\"}"), 1, true,
     {{"b", 2, 5}, {"a", 1, -1}}},
    {"fields in any order", one("\"size\":7,\"filename\":\"a\",\"hash\":\"ff\",\"id\":3"), 1,
     true, {{"a", 3, 7}}},
    {"no magnets", mag(""), 1, true, {}},
    {"other fields skipped, nested filename keys ignored",
     one("\"id\":1,\"filename\":\"a\",\"links\":[{\"filename\":\"b\",\"id\":2,\"files\":"
         "[{\"n\":\"c\",\"e\":[]}]}],\"notified\":false,\"x\":null,\"y\":true,\"z\":-1.5e-3"),
     1, true, {{"a", 1, -1}}},
    {"whitespace everywhere",
     " \t\r\n{ \"status\" :\t\"success\" ,\n\"data\" : { \"magnets\" : [ { \"id\" : 4 ,"
     " \"filename\" : \"a\" , \"size\" : 9 } , { } ] } }\r\n ",
     1, true, {{"a", 4, 9}}},
    // A key is first compared with the bytes of the key at its place in the
    // magnet before, with the ':' when that followed at once.
    {"blanks before a colon in one magnet, none in the next",
     mag("{\"id\" :1,\"filename\"\t: \"a\"},{\"id\":2,\"filename\":\"b\"},"
         "{\"id\" :3,\"filename\" :\"c\"}"),
     1, true, {{"a", 1, -1}, {"b", 2, -1}, {"c", 3, -1}}},
    {"a key met before, then without its colon",
     mag("{\"id\":1,\"filename\":\"a\"},{\"id\"1,\"filename\":\"b\"}"), 0, false, {}},
    {"a key met before, then a longer key it begins",
     mag("{\"id\":1,\"filename\":\"a\"},{\"id\":2,\"filenames\":\"b\",\"filename\":\"c\"}"),
     1, true, {{"a", 1, -1}, {"c", 2, -1}}},
    {"the longest key met again with a blank before its colon",
     mag("{\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"processingPerc\":50},"
         "{\"id\":2,\"filename\":\"b\",\"statusCode\":1,\"processingPerc\" :60}"),
     1, true, {{"a", 1, -1, false, "", 0, 50}, {"b", 2, -1, false, "", 0, 60}}},
    {"vertical tab is not whitespace", one("\"id\":1,\v\"filename\":\"a\""), 0, false, {}},
    {"form feed is not whitespace", "\f" + one("\"id\":1,\"filename\":\"a\""), 0, false, {}},
    {"status after data", "{\"data\":{\"magnets\":[{\"id\":1,\"filename\":\"a\"}]},"
                          "\"status\":\"success\"}",
     1, true, {{"a", 1, -1}}},
    {"other envelope fields", "{\"status\":\"success\",\"demo\":false,\"data\":{\"magnets\":"
                              "[{\"id\":1,\"filename\":\"a\"}],\"counter\":3},\"v\":[1,{}]}",
     1, true, {{"a", 1, -1}}},

    // --- escapes in names ---
    {"escaped slash", one("\"id\":1,\"filename\":\"AC\\/DC\""), 1, true, {{"AC/DC", 1, -1}}},
    {"two-byte escape", one("\"id\":1,\"filename\":\"caf\\u00e9\""), 1, true,
     {{"caf\xC3\xA9", 1, -1}}},
    {"three-byte escape, upper-case hex", one("\"id\":1,\"filename\":\"\\u65E5\\u672C\""), 1, true,
     {{"\xE6\x97\xA5\xE6\x9C\xAC", 1, -1}}},
    {"surrogate pair", one("\"id\":1,\"filename\":\"\\ud83c\\udfac x\""), 1, true,
     {{"\xF0\x9F\x8E\xAC x", 1, -1}}},
    {"highest surrogate pair", one("\"id\":1,\"filename\":\"\\uDBFF\\uDFFF\""), 1, true,
     {{"\xF4\x8F\xBF\xBF", 1, -1}}},
    {"one-letter escapes", one("\"id\":1,\"filename\":\"\\\"q\\\" \\\\ \\b\\f\\n\\r\\t\""), 1,
     true, {{"\"q\" \\ \b\f\n\r\t", 1, -1}}},
    {"escaped NUL cuts the name", one("\"id\":1,\"filename\":\"ab\\u0000cd\""), 1, true,
     {{"ab", 1, -1}}},
    {"name that is only an escaped NUL is listed empty",
     one("\"id\":1,\"filename\":\"\\u0000x\",\"size\":3"), 1, true, {{"", 1, 3}}},
    {"escaped key for id", one("\"\\u0069d\":7,\"filename\":\"a\""), 1, true, {{"a", 7, -1}}},
    {"escaped keys for filename and size",
     one("\"id\":1,\"file\\u006Eame\":\"a\",\"\\u0073\\u0069\\u007a\\u0065\":5"), 1, true,
     {{"a", 1, 5}}},
    {"escaped envelope keys and status",
     "{\"st\\u0061tus\":\"succ\\u0065ss\",\"d\\u0061ta\":{\"m\\u0061gnets\":"
     "[{\"id\":1,\"filename\":\"a\"}]}}",
     1, true, {{"a", 1, -1}}},
    {"key with an escaped NUL is another key", one("\"id\\u0000\":1,\"filename\":\"a\""), 1, true,
     {}},
    {"escaped quote in a key", one("\"\\\"id\":1,\"filename\":\"a\""), 1, true, {}},

    // --- invalid escapes ---
    {"unknown escape letter", one("\"id\":1,\"filename\":\"a\\x\""), 0, false, {}},
    {"upper-case U escape", one("\"id\":1,\"filename\":\"\\U0041\""), 0, false, {}},
    {"short \\u at the quote", one("\"id\":1,\"filename\":\"\\u12\""), 0, false, {}},
    {"non-hex \\u", one("\"id\":1,\"filename\":\"\\u12G4\""), 0, false, {}},
    {"lone high surrogate", one("\"id\":1,\"filename\":\"\\ud800\""), 0, false, {}},
    {"high surrogate and a letter", one("\"id\":1,\"filename\":\"\\ud800x\""), 0, false, {}},
    {"lone low surrogate", one("\"id\":1,\"filename\":\"\\udc00\""), 0, false, {}},
    {"two high surrogates", one("\"id\":1,\"filename\":\"\\ud800\\ud800\""), 0, false, {}},
    {"high surrogate and a one-letter escape", one("\"id\":1,\"filename\":\"\\ud800\\n\""), 0,
     false, {}},
    {"high surrogate and a plain code unit", one("\"id\":1,\"filename\":\"\\ud800\\u0041\""), 0,
     false, {}},
    {"invalid escape in a skipped value", one("\"id\":1,\"filename\":\"a\",\"h\":\"\\q\""), 0,
     false, {}},
    {"lone surrogate in a key", one("\"id\":1,\"filename\":\"a\",\"\\udfff\":0"), 0, false, {}},
    {"backslash at the end of the text", "{\"status\":\"success\",\"data\":\"\\", 0, false, {}},

    // --- UTF-8 as written ---
    {"valid multi-byte characters",
     one("\"id\":1,\"filename\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC\xEF\xBF\xBF\x7F\""), 1,
     true, {{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC\xEF\xBF\xBF\x7F", 1, -1}}},
    {"overlong two-byte", one("\"id\":1,\"filename\":\"\xC0\xAF\""), 0, false, {}},
    {"overlong three-byte", one("\"id\":1,\"filename\":\"\xE0\x80\xAF\""), 0, false, {}},
    {"overlong four-byte", one("\"id\":1,\"filename\":\"\xF0\x8F\xBF\xBF\""), 0, false, {}},
    {"encoded surrogate", one("\"id\":1,\"filename\":\"\xED\xA0\x80\""), 0, false, {}},
    {"above U+10FFFF", one("\"id\":1,\"filename\":\"\xF4\x90\x80\x80\""), 0, false, {}},
    {"lead byte F5", one("\"id\":1,\"filename\":\"\xF5\x80\x80\x80\""), 0, false, {}},
    {"truncated before the quote", one("\"id\":1,\"filename\":\"a\xE2\x82\""), 0, false, {}},
    {"lone continuation byte", one("\"id\":1,\"filename\":\"a\x80\""), 0, false, {}},
    {"invalid UTF-8 in a skipped value", one("\"id\":1,\"filename\":\"a\",\"h\":\"\xFF\""), 0,
     false, {}},
    {"invalid UTF-8 in a key", one("\"id\":1,\"filename\":\"a\",\"\xC1\xBF\":1"), 0, false, {}},
    {"truncated at the end of the text", "{\"status\":\"success\",\"data\":\"\xF0\x9F\x8E", 0,
     false, {}},

    // --- control characters ---
    {"raw control character in a name", one("\"id\":1,\"filename\":\"a\x01\""), 0, false, {}},
    {"raw tab in a name", one("\"id\":1,\"filename\":\"a\tb\""), 0, false, {}},
    {"raw newline in a skipped value", one("\"id\":1,\"filename\":\"a\",\"h\":\"x\ny\""), 0,
     false, {}},
    {"raw unit separator in a key", one("\"id\":1,\"filename\":\"a\",\"\x1F\":1"), 0, false, {}},
    {"NUL byte inside a name", one("\"id\":1,\"filename\":\"a") + std::string(1, '\0') + "b\"}]}}",
     0, false, {}},
    {"NUL byte after the root", one("\"id\":1,\"filename\":\"a\"") + std::string(1, '\0'), 0,
     false, {}},

    // --- numbers ---
    {"id zero", one("\"id\":0,\"filename\":\"a\""), 1, true, {{"a", 0, -1}}},
    {"id minus zero", one("\"id\":-0,\"filename\":\"a\",\"size\":-0"), 1, true, {{"a", 0, 0}}},
    {"id with a leading zero", one("\"id\":01,\"filename\":\"a\""), 0, false, {}},
    {"id of zeros", one("\"id\":00,\"filename\":\"a\""), 0, false, {}},
    {"negative with a leading zero", one("\"id\":-01,\"filename\":\"a\""), 0, false, {}},
    {"negative id", one("\"id\":-42,\"filename\":\"a\",\"size\":-1"), 1, true,
     {{"a", -42, -1}}},
    {"int64 minimum", one("\"id\":-9223372036854775808,\"filename\":\"a\""), 1, true,
     {{"a", kMin, -1}}},
    {"below int64 minimum is a real", one("\"id\":-9223372036854775809,\"filename\":\"a\""), 1,
     true, {}},
    {"int64 maximum", one("\"id\":9223372036854775807,\"filename\":\"a\""), 1, true,
     {{"a", 9223372036854775807LL, -1}}},
    {"above int64 maximum wraps in the signed view",
     one("\"id\":9223372036854775808,\"filename\":\"a\",\"size\":9999999999999999999"), 1, true,
     {{"a", kMin, -8446744073709551617LL}}},
    {"uint64 maximum (20 digits)", one("\"id\":18446744073709551615,\"filename\":\"a\""), 0,
     true, {{"a", -1, -1}}},
    {"above uint64 maximum is a real", one("\"id\":18446744073709551616,\"filename\":\"a\""), 0,
     true, {}},
    {"eight and sixteen digits",
     one("\"id\":98765432,\"filename\":\"a\",\"size\":1098765432109876"), 1, true,
     {{"a", 98765432LL, 1098765432109876LL}}},
    {"19 digits", one("\"id\":1234567890123456789,\"filename\":\"a\""), 1, true,
     {{"a", 1234567890123456789LL, -1}}},
    {"20 digits before the point", one("\"id\":1,\"filename\":\"a\",\"size\":12345678901234567890.5"),
     0, true, {{"a", 1, -1}}},
    {"19 digits before the point", one("\"id\":1,\"filename\":\"a\",\"size\":1234567890123456789.5"),
     1, true, {{"a", 1, -1}}},
    {"real id", one("\"id\":1.5,\"filename\":\"a\""), 1, true, {}},
    {"real id of integer value", one("\"id\":1.0,\"filename\":\"a\""), 1, true, {}},
    {"exponent id", one("\"id\":1e2,\"filename\":\"a\""), 1, true, {}},
    {"exponent with signs and capitals",
     one("\"id\":1,\"filename\":\"a\",\"size\":1E+2,\"x\":-2.5e-07,\"y\":0e0"), 1, true,
     {{"a", 1, -1}}},
    {"two exponent digits", one("\"id\":1,\"filename\":\"a\",\"size\":1e99"), 1, true,
     {{"a", 1, -1}}},
    {"three exponent digits", one("\"id\":1,\"filename\":\"a\",\"size\":1e100"), 0, true,
     {{"a", 1, -1}}},
    {"1e400 is out of range", one("\"id\":1,\"filename\":\"a\",\"size\":1e400"), 0, false, {}},
    {"long fraction", one("\"id\":1,\"filename\":\"a\",\"size\":0.000000000000000000000000000001"),
     1, true, {{"a", 1, -1}}},
    {"point without digits", one("\"id\":1.,\"filename\":\"a\""), 0, false, {}},
    {"point first", one("\"id\":.5,\"filename\":\"a\""), 0, false, {}},
    {"plus sign", one("\"id\":+1,\"filename\":\"a\""), 0, false, {}},
    {"minus alone", one("\"id\":-,\"filename\":\"a\""), 0, false, {}},
    {"exponent without digits", one("\"id\":1e,\"filename\":\"a\""), 0, false, {}},
    {"exponent sign without digits", one("\"id\":1e-,\"filename\":\"a\""), 0, false, {}},
    {"hex number", one("\"id\":0x1,\"filename\":\"a\""), 0, false, {}},
    {"NaN", one("\"id\":1,\"filename\":\"a\",\"size\":NaN"), 0, false, {}},
    {"size as a string", one("\"id\":1,\"filename\":\"a\",\"size\":\"5\""), 1, true,
     {{"a", 1, -1}}},
    {"id as a string", one("\"id\":\"1\",\"filename\":\"a\""), 1, true, {}},

    // --- literals ---
    {"literals", one("\"id\":1,\"filename\":\"a\",\"t\":true,\"f\":false,\"n\":null"), 1, true,
     {{"a", 1, -1}}},
    {"capitalised literal", one("\"id\":1,\"filename\":\"a\",\"t\":True"), 0, false, {}},
    {"cut literal", one("\"id\":1,\"filename\":\"a\",\"n\":nul"), 0, false, {}},
    {"literal run on", one("\"id\":1,\"filename\":\"a\",\"n\":nulll"), 0, false, {}},
    {"literal cut by the end", "{\"status\":\"success\",\"data\":tru", 0, false, {}},

    // --- duplicate keys: the first one counts ---
    {"id twice", one("\"id\":1,\"filename\":\"a\",\"id\":2"), 1, true, {{"a", 1, -1}}},
    {"id first a string", one("\"id\":\"1\",\"id\":2,\"filename\":\"a\""), 1, true, {}},
    {"id first null", one("\"id\":null,\"id\":2,\"filename\":\"a\""), 1, true, {}},
    {"id first real", one("\"id\":2.5,\"id\":2,\"filename\":\"a\""), 1, true, {}},
    {"escaped id first", one("\"\\u0069d\":5,\"id\":2,\"filename\":\"a\""), 1, true,
     {{"a", 5, -1}}},
    {"filename twice", one("\"id\":1,\"filename\":\"a\",\"filename\":\"b\""), 1, true,
     {{"a", 1, -1}}},
    {"filename first empty", one("\"id\":1,\"filename\":\"\",\"filename\":\"b\""), 1, true, {}},
    {"filename first null", one("\"id\":1,\"filename\":null,\"filename\":\"b\""), 1, true, {}},
    {"filename first an object",
     one("\"id\":1,\"filename\":{\"filename\":\"c\"},\"filename\":\"b\""), 1, true, {}},
    {"size twice", one("\"id\":1,\"filename\":\"a\",\"size\":3,\"size\":4"), 1, true,
     {{"a", 1, 3}}},
    {"size first not an integer", one("\"id\":1,\"filename\":\"a\",\"size\":\"3\",\"size\":4"), 1,
     true, {{"a", 1, -1}}},
    {"status twice, first success",
     "{\"status\":\"success\",\"status\":\"error\",\"data\":{\"magnets\":[{\"id\":1,"
     "\"filename\":\"a\"}]}}",
     1, true, {{"a", 1, -1}}},
    {"status twice, first error",
     "{\"status\":\"error\",\"status\":\"success\",\"data\":{\"magnets\":[]}}", 0, false, {}},
    {"data twice",
     "{\"status\":\"success\",\"data\":{\"magnets\":[{\"id\":1,\"filename\":\"a\"}]},"
     "\"data\":{\"magnets\":[{\"id\":2,\"filename\":\"b\"}]}}",
     1, true, {{"a", 1, -1}}},
    {"data first null",
     "{\"status\":\"success\",\"data\":null,\"data\":{\"magnets\":[{\"id\":2,\"filename\":"
     "\"b\"}]}}",
     1, true, {}},
    {"magnets twice",
     env("{\"magnets\":[{\"id\":1,\"filename\":\"a\"}],\"magnets\":[{\"id\":2,\"filename\":"
         "\"b\"}]}"),
     1, true, {{"a", 1, -1}}},
    {"magnets first empty",
     env("{\"magnets\":[],\"magnets\":[{\"id\":2,\"filename\":\"b\"}]}"), 1, true, {}},
    // The first "magnets" decides even when it is not an array.
    {"magnets first not an array",
     env("{\"magnets\":1,\"magnets\":[{\"id\":2,\"filename\":\"b\"}]}"), 1, true, {}},
    {"magnets first null",
     env("{\"magnets\":null,\"magnets\":[{\"id\":2,\"filename\":\"b\"}]}"), 1, true, {}},

    // --- the magnet's state ---
    {"state members",
     one("\"id\":1,\"filename\":\"a\",\"size\":200,\"status\":\"Downloading\",\"statusCode\":1,"
         "\"downloaded\":50"),
     1, true, {{"a", 1, 200, true, "Downloading", 0, 25}}},
    {"processingPerc", one("\"id\":1,\"filename\":\"a\",\"statusCode\":3,\"processingPerc\":42"), 1,
     true, {{"a", 1, -1, false, "", 0, 42}}},
    {"ready", one("\"statusCode\":4,\"id\":1,\"status\":\"Ready\",\"filename\":\"a\""), 1, true,
     {{"a", 1, -1, true, "Ready", 1, -1}}},
    {"escaped status", one("\"id\":1,\"filename\":\"a\",\"status\":\"\\u00c9chec \\\"x\\\"\\/\""), 1,
     true, {{"a", 1, -1, true, "\xC3\x89" "chec \"x\"/", -1, -1}}},
    {"escaped NUL cuts the status", one("\"id\":1,\"filename\":\"a\",\"status\":\"ab\\u0000cd\""), 1,
     true, {{"a", 1, -1, true, "ab", -1, -1}}},
    {"raw DEL in the status", one("\"id\":1,\"filename\":\"a\",\"status\":\"a\x7F\""), 1, true,
     {{"a", 1, -1, true, "a\x7F", -1, -1}}},
    {"escaped state keys",
     one("\"id\":1,\"filename\":\"a\",\"st\\u0061tus\":\"s\",\"status\\u0043ode\":1,"
         "\"processing\\u0050erc\":7"),
     1, true, {{"a", 1, -1, true, "s", 0, 7}}},
    {"state members repeated: the first counts",
     one("\"id\":1,\"filename\":\"a\",\"status\":\"x\",\"status\":\"y\",\"statusCode\":2,"
         "\"statusCode\":4,\"processingPerc\":5,\"processingPerc\":6,\"size\":10,"
         "\"downloaded\":1,\"downloaded\":9"),
     1, true, {{"a", 1, 10, true, "x", 0, 5}}},
    {"downloaded repeated: the first counts",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"size\":10,\"downloaded\":1,"
         "\"downloaded\":9"),
     1, true, {{"a", 1, 10, false, "", 0, 10}}},
    {"state members first of another type",
     one("\"id\":1,\"filename\":\"a\",\"status\":1,\"status\":\"y\",\"statusCode\":\"1\","
         "\"statusCode\":1,\"processingPerc\":null,\"processingPerc\":6"),
     1, true, {{"a", 1, -1}}},
    // Queued or downloading (0, 1): what has come of the size when both are
    // there, else the percentage; a later step (2, 3): the percentage.
    {"downloading: downloaded of size over the later step's percentage",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"size\":1000,\"downloaded\":420,"
         "\"processingPerc\":0"),
     1, true, {{"a", 1, 1000, false, "", 0, 42}}},
    {"queued: downloaded of size over the percentage",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":0,\"processingPerc\":90,\"size\":8,"
         "\"downloaded\":2"),
     1, true, {{"a", 1, 8, false, "", 0, 25}}},
    {"downloading without a size: the percentage",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"downloaded\":420,"
         "\"processingPerc\":13"),
     1, true, {{"a", 1, -1, false, "", 0, 13}}},
    {"downloading of a size 0: the percentage",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"size\":0,\"downloaded\":0,"
         "\"processingPerc\":13"),
     1, true, {{"a", 1, 0, false, "", 0, 13}}},
    {"downloading, nothing downloaded yet, no percentage",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"size\":1000,\"downloaded\":0"),
     1, true, {{"a", 1, 1000, false, "", 0, 0}}},
    {"compressing: the percentage over downloaded of size",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":2,\"size\":1000,\"downloaded\":1000,"
         "\"processingPerc\":30"),
     1, true, {{"a", 1, 1000, false, "", 0, 30}}},
    {"uploading with no percentage says none",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":3,\"size\":1000,\"downloaded\":500"),
     1, true, {{"a", 1, 1000, false, "", 0, -1}}},
    {"failed says no progress",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":5,\"size\":1000,\"downloaded\":500,"
         "\"processingPerc\":30"),
     1, true, {{"a", 1, 1000, false, "", 0, -1}}},
    {"downloading with a real percentage and downloaded of size",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":1,\"size\":4,\"downloaded\":3,"
         "\"processingPerc\":0.5"),
     0, true, {{"a", 1, 4, false, "", 0, 75}}},
    {"real processingPerc is the full reader's",
     one("\"id\":1,\"filename\":\"a\",\"statusCode\":2,\"processingPerc\":42.5"), 0, true,
     {{"a", 1, -1, false, "", 0, 42}}},
    {"real processingPerc of an unlisted magnet", one("\"id\":\"1\",\"processingPerc\":1e1"), 0,
     true, {}},
    {"processingPerc out of range", one("\"id\":1,\"filename\":\"a\",\"statusCode\":0,"
                                        "\"processingPerc\":-9223372036854775808"),
     1, true, {{"a", 1, -1, false, "", 0, 0}}},
    {"processingPerc that wraps", one("\"id\":1,\"filename\":\"a\",\"statusCode\":0,"
                                      "\"processingPerc\":9223372036854775808"),
     1, true, {{"a", 1, -1, false, "", 0, 0}}},
    {"processingPerc beyond int64 is a real", one("\"id\":1,\"filename\":\"a\",\"statusCode\":0,"
                                                 "\"processingPerc\":-9223372036854775809"),
     0, true, {{"a", 1, -1, false, "", 0, 0}}},
    {"status code real", one("\"id\":1,\"filename\":\"a\",\"statusCode\":4.0"), 1, true,
     {{"a", 1, -1}}},
    {"invalid escape in the status", one("\"id\":1,\"filename\":\"a\",\"status\":\"\\q\""), 0,
     false, {}},
    {"state of a magnet without a name", one("\"id\":1,\"status\":\"Ready\",\"statusCode\":4"), 1,
     true, {}},

    // --- the envelope ---
    {"status error", "{\"status\":\"error\",\"error\":{\"code\":\"AUTH_BAD_APIKEY\","
                     "\"message\":\"x\"}}",
     0, false, {}},
    {"status not a string", "{\"status\":true,\"data\":{}}", 0, false, {}},
    {"status in another case", "{\"status\":\"Success\",\"data\":{}}", 0, false, {}},
    {"status with an escaped NUL", "{\"status\":\"success\\u0000\",\"data\":{}}", 0, false, {}},
    {"status missing", "{\"data\":{\"magnets\":[]}}", 0, false, {}},
    {"data missing", "{\"status\":\"success\"}", 0, false, {}},
    {"data null", env("null"), 1, true, {}},
    {"data an array", env("[{\"magnets\":[{\"id\":1,\"filename\":\"a\"}]}]"), 1, true, {}},
    {"data a string", env("\"magnets\""), 1, true, {}},
    {"data empty", env("{}"), 1, true, {}},
    {"data without magnets", env("{\"other\":[{\"id\":1,\"filename\":\"a\"}]}"), 1, true, {}},
    {"magnets an object", env("{\"magnets\":{\"id\":1,\"filename\":\"a\"}}"), 1, true, {}},
    {"magnets null", env("{\"magnets\":null}"), 1, true, {}},
    {"root an array", "[" + one("\"id\":1,\"filename\":\"a\"") + "]", 0, false, {}},
    {"root a string", "\"success\"", 0, false, {}},
    {"empty root object", "{}", 0, false, {}},
    {"not JSON", "nope", 0, false, {}},

    // --- elements ---
    {"non-object elements",
     mag("1,\"x\",null,true,[{\"id\":9,\"filename\":\"n\"}],{\"id\":2,\"filename\":\"b\"}"), 1,
     true, {{"b", 2, -1}}},
    {"empty objects", mag("{},{\"id\":1,\"filename\":\"a\"},{}"), 1, true, {{"a", 1, -1}}},
    {"id missing", one("\"filename\":\"a\",\"size\":1"), 1, true, {}},
    {"filename missing", one("\"id\":1,\"size\":1"), 1, true, {}},
    {"filename empty", one("\"id\":1,\"filename\":\"\""), 1, true, {}},
    {"filename a number", one("\"id\":1,\"filename\":5"), 1, true, {}},

    // --- syntax ---
    {"trailing comma in an array", mag("{\"id\":1,\"filename\":\"a\"},"), 0, false, {}},
    {"trailing comma in an object", one("\"id\":1,\"filename\":\"a\","), 0, false, {}},
    {"missing comma", one("\"id\":1 \"filename\":\"a\""), 0, false, {}},
    {"missing colon", one("\"id\" 1,\"filename\":\"a\""), 0, false, {}},
    {"unquoted key", one("id:1,\"filename\":\"a\""), 0, false, {}},
    {"single quotes", one("\"id\":1,\"filename\":'a'"), 0, false, {}},
    {"comment", one("\"id\":1,/*x*/\"filename\":\"a\""), 0, false, {}},
    {"bracket mismatch", "{\"status\":\"success\",\"data\":{\"magnets\":[}}", 0, false, {}},
    {"unterminated string", "{\"status\":\"success\",\"data\":{\"x\":\"abc", 0, false, {}},
    {"unclosed root", "{\"status\":\"success\",\"data\":{}", 0, false, {}},
    {"trailing whitespace", one("\"id\":1,\"filename\":\"a\"") + " \n\t\r", 1, true,
     {{"a", 1, -1}}},
    {"trailing letter", one("\"id\":1,\"filename\":\"a\"") + "x", 0, false, {}},
    {"trailing brace", one("\"id\":1,\"filename\":\"a\"") + "}", 0, false, {}},
    {"second root", one("\"id\":1,\"filename\":\"a\"") + "{}", 0, false, {}},
    {"trailing comma after the root", one("\"id\":1,\"filename\":\"a\"") + ",", 0, false, {}},
    {"byte order mark", "\xEF\xBB\xBF" + one("\"id\":1,\"filename\":\"a\""), 0, false, {}},

    // --- nesting: the root object and 31 arrays is as deep as the reader goes ---
    {"nesting of 32", "{\"status\":\"success\",\"x\":" + nested(31, "") + ",\"data\":{}}", 1,
     true, {}},
    {"nesting of 33", "{\"status\":\"success\",\"x\":" + nested(32, "") + ",\"data\":{}}", 0,
     true, {}},
    {"deep nesting inside a magnet",
     one("\"id\":1,\"filename\":\"a\",\"x\":" + nested(20, "{\"id\":2}")), 1, true,
     {{"a", 1, -1}}},
    {"very deep nesting", one("\"id\":1,\"filename\":\"a\",\"x\":" + nested(5000, "")), 0, true,
     {{"a", 1, -1}}},
    {"very deep and unclosed", "{\"status\":\"success\",\"data\":" + std::string(5000, '['), 0,
     false, {}},
};

// The fixture holds no state of its own; it only ties the test body below to ScanCase rows.
class StatusScanTable : public ::testing::TestWithParam<ScanCase> {};

// The full reader is checked first, against the row, and only then used as the measure for the
// text reader. A mistake in a row thus shows as "full reader" and not as a difference between the
// two.
TEST_P(StatusScanTable, ResultAndListing)
{
    const ScanCase &c = GetParam();
    full f = full_of(c.text);
    // An assertion that ends the test, since the comparisons below mean nothing once the full
    // reader has not done what the row says.
    ASSERT_EQ(c.lists, f.lists) << "full reader";
    if (f.lists) {
        EXPECT_EQ(status_items_shown(c.want), status_items_shown(f.got)) << "full reader";
    }
    scanned s = scan(c.text);
    EXPECT_EQ(c.scan, s.ret);
    // Holds for a refused text as well: a reader that gives up halfway must not have altered the
    // answer, because the full reader goes on to parse the same bytes.
    EXPECT_TRUE(s.unchanged);
    // With a result of 0 there is nothing to compare, as whatever was written before the reader
    // gave up does not count as a listing.
    if (s.ret == 1) {
        // The raw bytes are compared before the items, so differences in form that read back to
        // the same items, such as another escape for one character, are caught too.
        EXPECT_EQ(f.listing, s.listing) << "the two readers";
        EXPECT_EQ(status_items_shown(c.want), status_items_shown(s.got));
    }
}

// Each row becomes a test named by its position from 0, so a row added in the middle renumbers
// those after it. The label in the printed parameter is the steadier way to find a case.
INSTANTIATE_TEST_SUITE_P(Cases, StatusScanTable, ::testing::ValuesIn(kCases));

// ===========================================================================
// Calls outside the table
// ===========================================================================

TEST(StatusScan, TextNotEndedByNulAtNIsLeftAlone)
{
    const std::string text = one("\"id\":1,\"filename\":\"a\"");
    // The characters differ in kind: one that JSON could go on with, a blank, a letter and a
    // control byte. All must lead to 0, even though the first n bytes form a complete answer.
    for (char after : {'}', ' ', 'x', '\x01'}) {
        scanned s = scan(text, after);
        EXPECT_EQ(0, s.ret) << "byte after the text: " << static_cast<int>(after);
        EXPECT_TRUE(s.unchanged);
    }
    // The same text with its NUL is read.
    EXPECT_EQ(1, scan(text).ret);
}

TEST(StatusScan, EmptyOrMissingText)
{
    std::string listing;
    // Set before the calls, so the check for 0 further down holds even if the reader returns
    // before touching the counter.
    int calls = 0;
    EXPECT_EQ(0, status_text_listing("", 0, &listing, 0, &calls));
    // A null pointer with length 0 must be turned away without being read. It is passed directly,
    // as scan() always hands over a real block.
    EXPECT_EQ(0, status_text_listing(nullptr, 0, &listing, 0, &calls));
    EXPECT_EQ(0, calls);
    // A lone blank is a text of length 1, so it gets past a check for emptiness and has to fail
    // for want of a root value.
    EXPECT_EQ(0, scan(" ").ret);
}

// Pins down that magnets reach the sink while the text is still being read. Items may therefore
// have been handed over from an answer that later turns out to be broken, and only a result of 1
// says that the listing is good.
TEST(StatusScan, SinkThatStopsEndsTheRead)
{
    const std::string three =
        mag("{\"id\":1,\"filename\":\"a\"},{\"id\":2,\"filename\":\"b\"},{\"id\":3,"
            "\"filename\":\"c\"}");
    struct Row {
        const char *label;
        std::string text;
        // Counted from 1. With three magnets, 3 stops at the last one and still gives -1, while 4
        // is never reached and the read ends normally with 1.
        int stop_at;
        int ret;
        // Includes the call that stopped the read, so a stop at the first magnet counts 1. A
        // higher number would mean that the sink was called again after it had asked to stop.
        int calls;
    } rows[] = {
        {"first", three, 1, -1, 1},
        {"last", three, 3, -1, 3},
        {"never reached", three, 4, 1, 3},
        // A stop wins over what the rest of the text would have said.
        {"before an error envelope's status",
         "{\"data\":{\"magnets\":[{\"id\":1,\"filename\":\"a\"}]},\"status\":\"error\"}", 1, -1,
         1},
        {"before broken text", one("\"id\":1,\"filename\":\"a\"") + "x", 1, -1, 1},
        {"escaped name", one("\"id\":1,\"filename\":\"\\u00e9\""), 1, -1, 1},
        {"escaped status", one("\"id\":1,\"filename\":\"a\",\"status\":\"\\u00e9\""), 1, -1, 1},
    };
    // The two rows with escapes stop at a magnet whose name or status has to be decoded first, so
    // the stop must be passed on from that path as well as from the one for plain text.
    for (const Row &r : rows) {
        scanned s = scan(r.text, '\0', r.stop_at);
        EXPECT_EQ(r.ret, s.ret) << r.label;
        EXPECT_EQ(r.calls, s.calls) << r.label;
    }
}

// ===========================================================================
// Generated answers, mutated
// ===========================================================================

using Rng = test_rng;

// The array's length is deduced from the argument, so entries can be added to a list without
// keeping a count. It relies on below(N) returning less than N.
template <size_t N>
const char *pick(Rng &r, const char *const (&v)[N])
{
    return v[r.below(N)];
}

// Fixed, so that a run of the same build generates the same answers and a failure comes back.
// Adding or moving a single draw from the generator changes all the texts after it.
constexpr uint64_t kSeed = 0x7374617475733031ull;
// The lower bound on unchanged answers at the end of the test is a share of this number, so it
// follows when the number is changed.
constexpr int kAnswers = 6000;

const char *const kWords[] = {
    "Grand",   "Voyage", "Night",    "Harbour", "Le",      "Chat",   "Noir",   "Ocean",
    "Kingdom", "Little", "Winter",   "Sessions", "Live",   "Archive", "Caf\\u00e9",
    "Caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\\ud83c\\udfac", "\xF0\x9F\x8E\xAC",
    "AC\\/DC", "\\\"Quoted\\\"", "Back\\\\slash", "S01E02", "1080p", "x265", "[Group]",
};
const char *const kTags[] = {".1080p.WEB-DL.DDP5.1.H.264", ".2160p.UHD.BluRay.x265",
                             ".720p.HDTV.x264", ".Complete.FLAC", "", " (Live)"};
// Picked without regard to statusCode, so text and code often disagree. The empty text and the two
// with an escaped NUL test the status where it is empty or cut short.
const char *const kStates[] = {"Ready", "Downloading", "Uploading", "Error",
                               "No peer after 30 minutes", "In Queue", "\\u00c9chec",
                               "Caf\xC3\xA9 \\\"x\\\"", "", "\\u0000", "a\\u0000b"};

// Writes an answer, with no whitespace between tokens, one space or none, or
// runs of JSON whitespace, by its style.
struct writer {
    // Held by reference, so the blanks are drawn from the same sequence as the values and the
    // whole answer follows from the seed.
    Rng &r;
    // 0 writes no blanks, 1 a single space about half the time, and 2 an entry of kGaps at each
    // gap.
    int style;
    std::string out;

    writer &gap()
    {
        // The empty entry lets style 2 leave a gap out now and then, which mixes keys directly
        // followed by their colon with keys that are not.
        static const char *const kGaps[] = {" ", "\n  ", "\t", "\r\n", "  ", ""};
        if (style == 1 && r.one_in(2))
            out += ' ';
        else if (style == 2)
            out += pick(r, kGaps);
        return *this;
    }
    writer &raw(const char *t)
    {
        out += t;
        return *this;
    }
    // There are three gaps: before the key, between key and colon, and after the colon. The middle
    // one matters most, as the text reader compares a key with the one at the same place in the
    // previous magnet, colon included.
    writer &key(const char *k)
    {
        gap();
        out += '"';
        out += k;
        out += '"';
        gap();
        out += ':';
        return gap();
    }
    // Neither part is escaped here, so callers pass text that is already in JSON's form. The tail
    // spares them from building a string for a suffix such as ".mkv".
    writer &str(const char *v, const char *tail = "")
    {
        out += '"';
        out += v;
        out += tail;
        out += '"';
        return *this;
    }
    writer &num(long long v)
    {
        // Room for the 20 characters of the longest long long, its sign included, and the NUL.
        char b[24];
        std::snprintf(b, sizeof b, "%lld", v);
        out += b;
        return *this;
    }
};

// A realistic answer: the fields the service sends, a few magnets, names with
// the escapes and characters real names hold, now and then links with their
// own names, the envelope fields in either order.
std::string realistic(Rng &r)
{
    // The style is drawn once for each answer. Everything written below has to be something the
    // text reader takes by itself, because the differential test demands a 1 for unchanged
    // answers: a fractional processingPerc or a three-digit exponent added here would make it
    // fail.
    writer w{r, static_cast<int>(r.below(3)), {}};
    w.out.reserve(2048);
    // In about a quarter of the answers the magnets come before the status, so the reader has
    // passed them to the sink before it knows that the answer is a success.
    bool status_last = r.one_in(4);
    w.gap().raw("{");
    if (!status_last)
        w.key("status").str("success").raw(",");
    w.key("data").raw("{").key("magnets").raw("[");
    // From 0 to 4 magnets, so an empty array turns up regularly. Two or more are needed for a key
    // to be compared with that of an earlier magnet.
    int n = static_cast<int>(r.below(5));
    for (int i = 0; i < n; ++i) {
        if (i)
            w.raw(",").gap();
        long long size = 300000000LL + static_cast<long long>(r.below(90000000000ULL));
        // The random part reaches 999 while the step between magnets is 7, so ids may fall or
        // repeat within an answer. Neither reader may count on sorted or unique ids.
        w.raw("{").key("id").num(300000000LL + 7 * i + static_cast<long long>(r.below(1000)));
        std::string name = std::string(pick(r, kWords)) + "." + pick(r, kWords) + pick(r, kTags);
        w.raw(",").key("filename").str(name.c_str());
        w.raw(",").key("size").num(size);
        w.raw(",").key("hash").str("0123456789abcdef0123456789abcdef01234567");
        w.raw(",").key("status").str(pick(r, kStates));
        // Codes from 0 to 11 cover waiting, running, ready and failed magnets, whose progress is
        // worked out in different ways.
        w.raw(",").key("statusCode").num(static_cast<long long>(r.below(12)));
        // Divided by 1, 2 or 3, which makes the progress of a running download 100, 50 or about 33
        // percent.
        w.raw(",").key("downloaded").num(size / static_cast<long long>(1 + r.below(3)));
        // Left out half the time, so that the progress also has to come from downloaded and size,
        // or be missing. The values run to 101, one more than a full percentage.
        if (r.one_in(2))
            w.raw(",").key("processingPerc").num(static_cast<long long>(r.below(102)));
        w.raw(",").key("seeders").num(static_cast<long long>(r.below(40)));
        w.raw(",").key("uploadDate").num(1600000000LL + static_cast<long long>(r.below(100000000)));
        w.raw(",").key("notified").raw(r.one_in(2) ? "false" : "true");
        // The links carry filename and size keys of their own. A reader that lost track of the
        // depth would take them for the magnet's and list a wrong name or size.
        if (r.one_in(3)) {
            w.raw(",").key("links").raw("[{").key("link").str("https:\\/\\/alldebrid.com\\/f\\/x");
            w.raw(",").key("filename").str(pick(r, kWords), ".mkv");
            w.raw(",").key("size").num(static_cast<long long>(r.below(1000000)));
            w.raw(",").key("files").raw("[{").key("n").str(pick(r, kWords));
            // Closes, in order, the empty array, the file, the list of files, the link and the
            // list of links. It has to match the brackets opened above, as nothing in writer keeps
            // count of them.
            w.raw(",").key("e").raw("[]}]}]");
        }
        // A draw of 57 gives 0.57e-2, a real with a fraction and a signed one-digit exponent in a
        // field that is skipped.
        if (r.one_in(4))
            w.raw(",").key("ratio").raw("0.").num(static_cast<long long>(r.below(1000))).raw("e-2");
        w.gap().raw("}");
    }
    w.raw("]").gap().raw("}");
    if (status_last)
        w.raw(",").key("status").str("success");
    if (r.one_in(4))
        w.raw(",").key("demo").raw("false");
    // The last gap may leave blanks after the root, which are allowed there, unlike any other
    // byte.
    w.gap().raw("}").gap();
    return w.out;
}

// Bytes that take part in JSON's structure.
const char kSignificant[] = "{}[]\":,\\ \t\n\r0123456789.eE+-tfnul/";

// Some of these are valid only inside a string, some only outside, some nowhere. As they are
// spliced in at random places, one token can give a valid text in one answer and a broken one in
// another. The entries with a doubled backslash put an escape in the text, and those with a single
// \x put in the raw byte.
const char *const kTokens[] = {
    "\"id\":", "\"filename\":", "\"size\":", "\"magnets\":", "\"status\":", "\"data\":",
    "\"success\"", "\"\\u0069d\"", "\"file\\u006eame\"", "\"si\\u007Ae\"", "\\u0000",
    "\\ud800", "\\udc00", "\\ud83d\\ude00", "\\u00e9", "\\/", "\\\"", "\\\\", "\\x", "\\u12",
    "-0", "0", "01", "-", "1.", ".5", "1e", "1e99", "1e100", "1e400", "1.5", "-9223372036854775808",
    "-9223372036854775809", "9223372036854775807", "9223372036854775808", "18446744073709551615",
    "18446744073709551616", "12345678901234567890", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
    "\xF4\x90\x80\x80", "\xE2\x82", "\xEF\xBB\xBF", "\x7F", "\x01", "\t", "null", "true", "false",
    "[]", "{}", ",", ":", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
    "\v", "\f", "nul", "tru", "\\u12G4", "\\uD83D\\uDE0G", "\\uFFFF", "\\U0041",
};

// Values for a member's place.
const char *const kValues[] = {
    "0", "-0", "7", "-1", "1.5", "1e2", "1E+2", "-9223372036854775808", "-9223372036854775809",
    "9223372036854775807", "9223372036854775808", "18446744073709551615", "18446744073709551616",
    "99999999999999999999", "1e99", "1e100", "1e400", "-1e400", "1e-400", "12345678901234567890.5",
    "\"\"", "\"x\"", "\"\\u0000\"", "\"a\\u0000b\"", "\"\\ud83c\\udfac\"", "\"caf\\u00e9\"",
    "\"\\/\"", "\"success\"", "\"error\"", "null", "true", "false", "nul", "tru", "[]", "{}",
    "[{\"id\":1,\"filename\":\"x\"}]", "{\"magnets\":[{\"id\":2,\"filename\":\"y\"}]}",
    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "4", "42.5", "150", "1",
};

const char *const kKeys[] = {"id", "filename", "size", "magnets", "status", "data",
                             "statusCode", "processingPerc", "downloaded", "status\\u0043ode",
                             "\\u0069d", "file\\u006eame", "Id", "ids", "id "};

// One of the positions of byte `c` in s, picked at random; npos when none.
size_t some(Rng &r, const std::string &s, char c)
{
    size_t count = 0;
    for (size_t i = s.find(c); i != std::string::npos; i = s.find(c, i + 1))
        ++count;
    // Returns before drawing, since there is no position to choose from and below() would be asked
    // for a number under 0.
    if (count == 0)
        return std::string::npos;
    size_t i = s.find(c);
    // Takes 0 to count - 1 steps from the first match, so the walk always ends on a real position.
    // In "a:b:c:" the count is 3, and a draw of 1 leads to the second colon, at index 3.
    for (size_t k = r.below(count); k > 0; --k)
        i = s.find(c, i + 1);
    return i;
}

// Changes the text in place by one of twelve kinds of edit. An edit that finds no fitting spot
// leaves the text as it was, so a text that went through here can still be valid or even
// unchanged.
void mutate(Rng &r, std::string &s)
{
    // A text cut to nothing by an earlier edit ends up here when another follows, and the edits
    // below would have nothing to work on.
    if (s.empty())
        return;
    // Can equal the size, which is a valid place to insert or cut but not an index. The edits that
    // overwrite or erase at this position therefore test it first.
    size_t at = r.below(s.size() + 1);
    switch (r.below(12)) {
    case 0:  // a byte flipped
        if (at < s.size())
            s[at] = r.one_in(2) ? kSignificant[r.below(sizeof kSignificant - 1)]
                                : static_cast<char>(r.below(256));
        break;
    case 1:  // a significant byte inserted
        // The length is taken as sizeof less 1 to leave out the literal's closing NUL, which is
        // not one of the significant bytes.
        s.insert(at, 1, kSignificant[r.below(sizeof kSignificant - 1)]);
        break;
    case 2: {  // a significant byte deleted
        // Takes the first such byte at or after the random position, and leaves the text alone
        // when only other bytes follow.
        size_t i = s.find_first_of(kSignificant, at);
        if (i != std::string::npos)
            s.erase(i, 1);
        break;
    }
    case 3:  // a tricky token spliced in anywhere
        s.insert(at, pick(r, kTokens));
        break;
    case 4: {  // a tricky token inside a string
        // The quote picked may open or close a string. After a closing one the token lands between
        // two JSON tokens, which mostly breaks the syntax.
        size_t q = some(r, s, '"');
        if (q != std::string::npos)
            s.insert(q + 1, pick(r, kTokens));
        break;
    }
    case 5: {  // a value replaced
        size_t c = some(r, s, ':');
        if (c == std::string::npos)
            break;
        // The value is taken to end at the next comma or closing brace. That fits numbers,
        // literals and simple strings; an array or object is cut in the middle, so
        // "links":[{"a":1,"b":2}] may become "links":7,"b":2}] and has to be refused.
        size_t e = s.find_first_of(",}", c + 1);
        s.replace(c + 1, (e == std::string::npos ? s.size() : e) - (c + 1), pick(r, kValues));
        break;
    }
    case 6: {  // a member added first or last in an object
        // The side matters because the first of two equal keys counts: a second id put in front
        // takes over from the real one, while one added at the end must be ignored.
        bool first = r.one_in(2);
        size_t b = some(r, s, first ? '{' : '}');
        if (b == std::string::npos)
            break;
        std::string m = std::string("\"") + pick(r, kKeys) + "\":" + pick(r, kValues);
        // In an empty object the added comma has no neighbour, so {} becomes {"id":1,} or
        // {,"id":1}, and both readers have to refuse it.
        s.insert(first ? b + 1 : b, first ? m + "," : "," + m);
        break;
    }
    case 7: {  // a key respelled
        size_t q = some(r, s, '"');
        if (q == std::string::npos)
            break;
        size_t e = s.find('"', q + 1);
        // Goes ahead only when the string is directly followed by a colon, which marks it as a
        // key. Where a blank stands between them, the text stays unchanged.
        if (e != std::string::npos && e + 1 < s.size() && s[e + 1] == ':')
            s.replace(q + 1, e - q - 1, pick(r, kKeys));
        break;
    }
    // The general replacement above often hits fields that are only skipped, such as hash or
    // seeders. This one goes for the members that decide what is listed.
    case 10: {  // the value of a key that counts replaced
        static const char *const kCounted[] = {"\"id\"", "\"filename\"", "\"size\"",
                                               "\"statusCode\"", "\"processingPerc\"",
                                               "\"downloaded\"",
                                               "\"magnets\"", "\"status\"", "\"data\""};
        // The quotes are part of the search text, so a key spelled with an escape is not found,
        // and a longer key that merely starts the same way is not mistaken for it.
        const char *k = pick(r, kCounted);
        size_t count = 0;
        for (size_t i = s.find(k); i != std::string::npos; i = s.find(k, i + 1))
            ++count;
        if (count == 0)
            break;
        // Walks to a random match in the same way as some(), but for a whole key instead of a
        // single byte. The match may lie inside a link, whose filename and size use the same
        // spelling.
        size_t i = s.find(k);
        for (size_t n = r.below(count); n > 0; --n)
            i = s.find(k, i + 1);
        size_t c = s.find(':', i);
        if (c == std::string::npos)
            break;
        size_t e = s.find_first_of(",}", c + 1);
        s.replace(c + 1, (e == std::string::npos ? s.size() : e) - (c + 1), pick(r, kValues));
        break;
    }
    case 11: {  // a member added first or last in the root object
        std::string m = std::string("\"") + (r.one_in(2) ? "status" : "data") + "\":" +
                        pick(r, kValues);
        // In an intact answer the first opening and the last closing brace belong to the root. A
        // status or data put in front decides the outcome, so "data":null there turns a full
        // answer into an empty listing.
        size_t b = r.one_in(2) ? s.find('{') : s.rfind('}');
        if (b == std::string::npos)
            break;
        // The byte at the chosen place tells which side was drawn, and with that whether the comma
        // goes after the new member or before it.
        s.insert(s[b] == '{' ? b + 1 : b, s[b] == '{' ? m + "," : "," + m);
        break;
    }
    case 8:  // cut short
        // The position is at most the size, so this only ever shortens the text. It yields
        // strings, numbers and literals that stop at the very end of the heap block, where a read
        // too far would show.
        s.resize(at);
        break;
    // Reached only for a draw of 9, the one value below 12 without a label of its own. A further
    // kind of edit needs a larger bound in the switch as well as its case.
    default: {  // a run of bytes deleted
        // Between 1 and 8 bytes. Near the end of the text, erase stops at the last byte by itself.
        size_t len = 1 + r.below(8);
        if (at < s.size())
            s.erase(at, len);
        break;
    }
    }
}

TEST(StatusScanDifferential, AcceptedAnswersListAsTheFullReaderDoes)
{
    Rng r{kSeed};
    int mismatches = 0;
    int plain = 0, plain_accepted = 0;
    int mutated = 0, mutated_accepted = 0, accepted_listing = 0, left_but_lists = 0;
    for (int i = 0; i < kAnswers; ++i) {
        std::string text = realistic(r);
        // About one answer in six stays as generated; the others get one to three edits, each
        // applied to the result of the one before.
        int changes = r.one_in(6) ? 0 : 1 + static_cast<int>(r.below(3));
        for (int k = 0; k < changes; ++k)
            mutate(r, text);
        full f = full_of(text);
        bool lists = f.lists;
        scanned s = scan(text);
        // The sink is never told to stop here, so -1 would be wrong, and the -2 of a failed
        // allocation counts as a mismatch too instead of passing unnoticed.
        bool bad = s.ret != 0 && s.ret != 1;
        bad = bad || !s.unchanged;
        // Compares in one direction only. A 0 for an answer that the full reader lists is no
        // mismatch, and is counted separately below.
        bad = bad || (s.ret == 1 && (!lists || f.listing != s.listing));
        // The counter goes up for each bad answer, but only the first ten are printed, so that one
        // broken rule does not flood the output with thousands of texts.
        if (bad && ++mismatches <= 10)
            ADD_FAILURE() << "text \"" << bytes_shown(text) << "\": reader " << s.ret << " "
                          << bytes_shown(s.listing) << ", full reader "
                          << (lists ? bytes_shown(f.listing) : "refuses");
        if (changes == 0) {
            ++plain;
            plain_accepted += s.ret == 1;
            // Stricter than for edited answers: falling back to the slower path is not allowed
            // here, since that would cost the usual answers their speed with no wrong listing to
            // show it.
            if (s.ret != 1 && ++mismatches <= 10)
                ADD_FAILURE() << "unchanged answer not read: \"" << bytes_shown(text) << "\"";
        } else {
            ++mutated;
            mutated_accepted += s.ret == 1;
            // Counted apart from the accepted answers, as many of those list nothing, and two
            // empty listings that agree prove little about names and numbers.
            accepted_listing += s.ret == 1 && !s.got.empty();
            left_but_lists += s.ret == 0 && lists;
        }
    }
    // Checks the full count, including the mismatches past the tenth that were not printed.
    EXPECT_EQ(0, mismatches);
    EXPECT_EQ(plain, plain_accepted);
    // The mix must hold accepted, refused and left-alone answers in bulk, or
    // it shows little.
    EXPECT_GT(plain, kAnswers / 10);
    // Together with the next line this keeps the share of edited answers that are read between a
    // fifth and four fifths. With about 5000 edited answers that is roughly 1000 to 4000. Edits
    // that are too harsh or too mild push it out of the range.
    EXPECT_GT(mutated_accepted, mutated / 5);
    EXPECT_LT(mutated_accepted, mutated * 4 / 5);
    EXPECT_GT(accepted_listing, mutated / 10);
    // Asks for more than one in a hundred where the text reader gave up on an answer that the full
    // reader lists, so the fallback itself is known to occur.
    EXPECT_GT(left_but_lists, mutated / 100);
    // Printed on success as well, so that the distance from the bounds above can be seen after a
    // change to the generator or the edits, before a bound is crossed.
    std::printf("generated: %d unchanged (%d read), %d mutated (%d read, %d of them listing; "
                "%d left to the full reader that it lists)\n",
                plain, plain_accepted, mutated, mutated_accepted, accepted_listing,
                left_but_lists);
}

}  // namespace
