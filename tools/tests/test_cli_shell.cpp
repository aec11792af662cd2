// tvadb among other tools: output that cannot be written, files that are
// not what they should be, settings errors that point at the place, the
// --json listing that agrees with the table, and the shell completions and
// manual page made from the option table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <cstring>
#include <memory>

#include "cli.h"

using namespace tvadb_test;

namespace {

// `program` found on PATH, or "".
std::string on_path(const std::string &program)
{
    // With PATH unset, two common directories stand in for it. A PATH that is set but empty is
    // kept as it is, and the loop below reads it as one empty entry.
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The bound is <= so that an empty entry at the very end still gets its turn. For "/usr/bin:"
    // the colon is at 8, start becomes 9, which equals the size, and substr(9) gives "". Such an
    // entry means the current directory, as in a shell.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        // On the last entry end is npos, which is passed on as the length and so takes the rest of
        // the string. Computing npos - start would be needless there.
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}


}  // namespace

// --------------------------------------------------------------------------
// Output and input files
// --------------------------------------------------------------------------

TEST(Output, AFailedWriteIsAnErrorWithItsOwnStatus)
{
    temp_dir home;
    // The commands cover a table, JSON, a plain report and the help text, so each of these ways of
    // printing has to notice the failed write.
    for (const char *command : {"list torrents", "--json list m1001", "validate", "--help"}) {
        // The word after the script becomes $0, so the path of the program needs no quoting inside
        // the script. With exec the program replaces the shell, and the status seen is its own.
        // Each write to /dev/full fails with ENOSPC, while stderr is not redirected and can still
        // carry the message.
        run_result r = run({"/bin/sh", "-c", std::string("exec \"$0\" -q --demo ") + command +
                                                 " > /dev/full",
                            TVADB_EXE},
                           clean_env({"HOME=" + home.path()}));
        EXPECT_EQ(r.status, 4) << command;
        EXPECT_EQ(r.err, "tvadb: cannot write the output: No space left on device\n") << command;
    }
    // An error of its own keeps its status.
    run_result r = run({"/bin/sh", "-c", "exec \"$0\" -q --demo list m999 > /dev/full", TVADB_EXE},
                       clean_env({"HOME=" + home.path()}));
    // Standard output is the full device here too, yet the status is 12 and not the 4 of a failed
    // write: the first failure, the unknown id, decides.
    EXPECT_EQ(r.status, 12);
}

// Only regular files are read as settings or torrents; anything else is
// refused at once (a FIFO would wait for a writer for ever).
TEST(InputFiles, OnlyRegularFilesAreRead)
{
    temp_dir dir;
    std::string fifo = dir.path() + "/settings.json";
    std::string torrent_fifo = dir.path() + "/film.torrent";
    std::string torrent_dir = dir.path() + "/folder.torrent";
    // Nothing in this test opens the FIFOs for writing, so a plain blocking open for reading would
    // never return.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(torrent_fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(torrent_dir.c_str(), 0700), 0);
    const struct {
        std::vector<std::string> args;
        // The status tells the two kinds of input apart: 18 for a settings path, 2 for the
        // argument of download.
        int status;
        std::string err;
    } cases[] = {
        {{"--settings", fifo, "validate"}, 18, "tvadb: cannot read " + fifo + ": not a regular file\n"},
        {{"--settings", "/dev/null", "validate"}, 18,
         "tvadb: cannot read /dev/null: not a regular file\n"},
        {{"--settings", dir.path(), "validate"}, 18,
         "tvadb: cannot read " + dir.path() + ": a directory\n"},
        // A torrent argument that cannot be read is a bad argument, whatever
        // the cause.
        {{"--demo", "-q", "download", torrent_fifo}, 2, "tvadb: " + torrent_fifo + " is not a file\n"},
        {{"--demo", "-q", "download", torrent_dir}, 2, "tvadb: " + torrent_dir + " is not a file\n"},
        {{"--demo", "-q", "download", dir.path() + "/missing.torrent"}, 2,
         "tvadb: cannot read " + dir.path() +
             "/missing.torrent: No such file or directory (download takes a magnet link, an "
             "http:// or https:// URL, or a torrent file)\n"},
    };
    for (const auto &c : cases) {
        run_result r = tvadb(c.args, dir.path(), {}, "", 10);
        EXPECT_FALSE(r.timed_out) << c.err;
        // Ending is not enough, since the refusal must also come quickly. The error text labels a
        // failure because it names the path of its case.
        EXPECT_LT(r.seconds, 5.0) << c.err;
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
    }
}

// Settings errors name the file, and for JSON errors the line and column.
TEST(Settings, ErrorsNameTheFileAndThePlace)
{
    temp_dir dir;
    std::string file = dir.path() + "/s.json";
    // Columns count characters, not bytes. In the CustomName case the two bytes of the accented
    // letter are column 20 together, the closing quote is 21, the blank 22 and the stray x 23; a
    // count of bytes would say 24. For "{" the place is just past the last character, hence 1:2. A
    // missing key, an empty one and one that is a number all get the same message.
    const struct {
        const char *text;
        std::string err;
    } cases[] = {
        {"{", file + ":1:2: not valid JSON: unexpected end of data"},
        {"", file + ":1:1: not valid JSON: input length is 0"},
        {"{\n  \"APIKey\": \"k\",\n  oops\n}\n", file + ":3:3: not valid JSON: unexpected character, expected a string for object key"},
        {"{\"CustomName\": \"Caf\xc3\xa9\" x}", file + ":1:23: not valid JSON: unexpected character, expected a comma or a closing brace"},
        {"[]", file + ": the settings are not a JSON object"},
        {"{}", file + ": APIKey is empty; run 'tvadb login' to get a key"},
        {"{\"APIKey\":\"\"}", file + ": APIKey is empty; run 'tvadb login' to get a key"},
        {"{\"APIKey\":42}", file + ": APIKey is empty; run 'tvadb login' to get a key"},
    };
    for (const auto &c : cases) {
        // Every case writes to the same path, which is why the expected messages can be built from
        // it beforehand.
        write_text(file, c.text);
        run_result r = tvadb({"--settings", file, "validate"}, dir.path());
        EXPECT_EQ(r.status, 18) << c.text;
        EXPECT_EQ(r.err, "tvadb: " + c.err + "\n") << c.text;
        // Standard output stays empty on an error, so a script that reads it never takes a message
        // for a result.
        EXPECT_EQ(r.out, "");
    }
}

// --------------------------------------------------------------------------
// --json and the table
// --------------------------------------------------------------------------

// Every item of `tvadb --json list F` has the name and the id of its row of
// the table, and the id is what stream takes.
TEST(Listing, JsonCarriesTheNamesAndIdsOfTheTable)
{
    temp_dir home;
    // The empty string stands for list without a folder argument; it is not passed on as an empty
    // argument.
    for (const char *folder : {"", "torrents", "m1001", "m1003"}) {
        std::vector<std::string> args = {"-q", "--demo", "list"};
        if (*folder)
            args.push_back(folder);
        run_result table = tvadb(args, home.path());
        // The table has to be printed before this line, as the same vector is then changed to ask
        // for JSON. The two runs thus differ in this one option.
        args.insert(args.begin(), "--json");
        run_result json = tvadb(args, home.path());
        ASSERT_EQ(table.status, 0) << table.err;
        ASSERT_EQ(json.status, 0) << json.err;
        std::vector<std::string> rows;
        // Only text ended by a newline counts as a row: "a\nb\n" gives two rows, and an unfinished
        // last line would be left out and upset the count below.
        for (size_t at = 0, nl; (nl = table.out.find('\n', at)) != std::string::npos; at = nl + 1)
            rows.push_back(table.out.substr(at, nl - at));
        // The pointer frees the document also when an ASSERT leaves the test early. The name and
        // id strings below point into this document, so they are used only while it lives.
        std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
            yyjson_read(json.out.data(), json.out.size(), 0), &yyjson_doc_free);
        ASSERT_TRUE(doc) << json.out;
        yyjson_val *root = yyjson_doc_get_root(doc.get());
        // The extra row is the heading. This must be an ASSERT, because the loop reads rows[i + 1]
        // and would run past the end if the table were shorter.
        ASSERT_EQ(yyjson_arr_size(root) + 1, rows.size()) << folder;
        size_t i, n;
        yyjson_val *item;
        yyjson_arr_foreach(root, i, n, item)
        {
            const char *name = yyjson_get_str(yyjson_obj_get(item, "name"));
            const char *id = yyjson_get_str(yyjson_obj_get(item, "id"));
            ASSERT_TRUE(name && id) << folder << " item " << i;
            // Item 0 belongs to row 1, since row 0 holds the headings.
            const std::string &row = rows[i + 1];
            // The name opens the row, or, where every id shows it, closes it.
            if (rows[0].compare(0, 4, "NAME") == 0)
                EXPECT_EQ(row.compare(0, std::strlen(name), name), 0) << row;
            else
                EXPECT_TRUE(row.size() > std::strlen(name) &&
                            row.compare(row.size() - std::strlen(name), std::string::npos, name) == 0)
                    << row << " / " << name;
            // The two blanks keep an id from matching the end of a longer word: "1001" does not
            // pass for a row that ends in "m1001". The size is compared first because the
            // subtraction is unsigned and would wrap round on a short row, and compare would then
            // throw.
            std::string tail = std::string("  ") + id;
            EXPECT_TRUE(row.size() > tail.size() &&
                        row.compare(row.size() - tail.size(), tail.size(), tail) == 0)
                << row << " / " << id;
            // One stream per listing is enough, and only if the first item is no folder. An item
            // without the "folder" key is passed over, as yyjson_is_false gives false for a null
            // value.
            if (yyjson_is_false(yyjson_obj_get(item, "folder")) && i == 0) {
                run_result s = tvadb({"-q", "--demo", "stream", "--url", id}, home.path());
                EXPECT_EQ(s.status, 0) << id << ": " << s.err;
            }
        }
    }
}

// --------------------------------------------------------------------------
// Completions and the manual page, made at build time from the option table
// --------------------------------------------------------------------------

namespace {

// Tests below put this path between single quotes in shell code, so the directory must not contain
// a single quote.
std::string doc_file(const char *name)
{
    return std::string(TVADB_DOC_DIR) + "/" + name;
}

}  // namespace

// Compares the built files byte for byte with what the program prints now, so a file left over
// from an older option table fails. The check for empty output is there because two empty texts
// would also be equal.
TEST(Completion, TheBuiltFilesAreWhatTheProgramPrints)
{
    temp_dir home;
    const struct {
        const char *file;
        std::vector<std::string> args;
    } cases[] = {
        {"tvadb.bash", {"--print-completion", "bash"}},
        {"_tvadb", {"--print-completion", "zsh"}},
        {"tvadb.fish", {"--print-completion", "fish"}},
        {"tvadb.1", {"--print-man"}},
    };
    for (const auto &c : cases) {
        run_result r = tvadb(c.args, home.path());
        EXPECT_EQ(r.status, 0) << c.file;
        EXPECT_FALSE(r.out.empty()) << c.file;
        EXPECT_EQ(read_text(doc_file(c.file)), r.out) << c.file;
    }
}

// Has each installed shell parse its script without running it, which finds syntax errors but not
// wrong completions; those are left to the tests that follow.
TEST(Completion, EachShellAcceptsItsScript)
{
    const struct {
        const char *shell;
        const char *file;
        const char *check;  // the shell's syntax check
    } cases[] = {
        {"bash", "tvadb.bash", "-n"},
        {"zsh", "_tvadb", "-n"},
        {"fish", "tvadb.fish", "--no-execute"},
    };
    // Counts the shells found, so that a machine with none reports a skip and not a pass that
    // checked nothing.
    int checked = 0;
    for (const auto &c : cases) {
        std::string sh = on_path(c.shell);
        if (sh.empty())
            continue;  // zsh and fish are not installed everywhere
        run_result r = run({sh, c.check, doc_file(c.file)}, clean_env());
        EXPECT_EQ(r.status, 0) << c.shell << ": " << r.err;
        // A shell can complain and still exit with 0, so silence is required as well.
        EXPECT_EQ(r.err, "") << c.shell;
        ++checked;
    }
    if (checked == 0)
        GTEST_SKIP() << "no shell to check the scripts with";
}

// The bash script completes commands, the options of the command at hand
// and fixed values.
TEST(Completion, BashCompletesCommandsAndOptions)
{
    if (on_path("bash").empty())
        GTEST_SKIP() << "no bash";
    // The words go into a bash array unquoted and are split at blanks. The expected text lists the
    // matches in the order the script gives them, so a change of order fails too.
    const struct {
        const char *words;
        const char *expected;
    } cases[] = {
        {"tvadb l", "list login logout"},
        {"tvadb w", "whoami"},
        {"tvadb list --w", "--wide"},
        {"tvadb --js", "--json"},
        {"tvadb --transport ", "fake http"},
        {"tvadb download --sea", "--season"},
        {"tvadb download --se", "--settings --season"},
        {"tvadb -q download magnet --keep", "--keep-instant-only"},
        {"tvadb stream --u", "--url"},
        // Options of another command are not offered.
        {"tvadb list --sea", ""},
        {"tvadb list t", "torrents"},
    };
    for (const auto &c : cases) {
        // Plays the part of bash at the Tab key: fills COMP_WORDS and COMP_CWORD, calls the
        // function and prints its COMPREPLY. "tvadb list --w" makes three words with index 2 at
        // hand. A trailing blank means a new, still empty word, which the array would lose, so ''
        // is added: "tvadb --transport " also gives three words, the last one empty.
        std::string script = std::string("source '") + doc_file("tvadb.bash") +
                             "'; COMP_WORDS=(" + c.words + "); " +
                             (c.words[std::strlen(c.words) - 1] == ' ' ? "COMP_WORDS+=(''); " : "") +
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tvadb; echo \"${COMPREPLY[*]}\"";
        run_result r = run({on_path("bash"), "-c", script}, clean_env());
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.err;
        // No match leaves COMPREPLY empty, and echo then prints just the newline.
        EXPECT_EQ(r.out, std::string(c.expected) + "\n") << c.words;
    }
}

// fish, where installed: the same completions from its own script.
TEST(Completion, FishCompletesCommandsAndOptions)
{
    std::string fish = on_path("fish");
    if (fish.empty())
        GTEST_SKIP() << "no fish";
    // fish keeps files of its own under HOME.
    temp_dir home;
    // The environment is made once and used for every run, so the temporary home must last until
    // the end of the test.
    std::vector<std::string> env = clean_env({"HOME=" + home.path()});
    const struct {
        const char *line;
        const char *expected;  // the first completion, without its description
    } cases[] = {
        {"tvadb --js", "--json"},
        {"tvadb stre", "stream"},
        {"tvadb download --sea", "--season"},
        {"tvadb --transport ", "fake"},
    };
    for (const auto &c : cases) {
        // --no-config keeps the user's own fish setup from adding completions, and complete -C
        // prints what fish would offer for the given line.
        run_result r = run({fish, "--no-config", "-c",
                            std::string("source '") + doc_file("tvadb.fish") + "'; complete -C '" +
                                c.line + "'"},
                           env);
        EXPECT_EQ(r.status, 0) << c.line << ": " << r.err;
        // fish prints one completion per line with a tab before its description. The text is cut
        // at whichever comes first; with neither, npos makes substr take all of it.
        EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\t\n")), c.expected) << c.line << "\n" << r.out;
    }
    // An option of download must not be offered after list, so here the whole output has to be
    // empty.
    run_result r = run({fish, "--no-config", "-c",
                        std::string("source '") + doc_file("tvadb.fish") +
                            "'; complete -C 'tvadb list --sea'"},
                       env);
    EXPECT_EQ(r.out, "");
}

// Looks for the options in the page source, where each hyphen is written \- so that it renders as
// a plain minus that can be copied and searched. This part runs even without groff, as the skip
// comes after it.
TEST(ManPage, RendersWithoutWarningsAndNamesEveryOption)
{
    std::string page = read_text(doc_file("tvadb.1"));
    for (const char *opt : {"\\-\\-demo", "\\-\\-transport", "\\-\\-settings", "\\-\\-api\\-base",
                            "\\-\\-cacert", "\\-\\-capath", "\\-\\-proxy", "\\-\\-quiet",
                            "\\-\\-season", "\\-\\-keep\\-instant\\-only", "\\-\\-url"})
        EXPECT_NE(page.find(opt), std::string::npos) << opt;
    // The option that prints the completion scripts stays out of the manual page.
    EXPECT_EQ(page.find("print\\-completion"), std::string::npos);
    std::string groff = on_path("groff");
    if (groff.empty())
        GTEST_SKIP() << "no groff to render the page";
    // -ww turns on all warnings and -z drops the rendered page, so whatever is left on stderr is a
    // complaint about the source.
    run_result r = run({groff, "-ww", "-z", "-man", "-Tutf8", doc_file("tvadb.1")}, clean_env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}
