// A magnet's state as the listing gives it: what counts as ready, still
// processed or given up on, and how the STATUS column and the progress bar
// show it.
#include <gtest/gtest.h>

#include <cstring>

#include "magnet_state.h"

using namespace tvadb_host;

namespace {

magnet_state state(const char *status, int ready, int progress)
{
    magnet_state s;
    s.status = status;
    s.ready = ready;
    s.progress = progress;
    return s;
}

const char *phase_name(magnet_phase p)
{
    switch (p) {
    case magnet_phase::ready: return "ready";
    case magnet_phase::processing: return "processing";
    case magnet_phase::failed: return "failed";
    default: return "unknown";
    }
}

}  // namespace

TEST(MagnetState, PhaseAndCell)
{
    const struct {
        const char *status;
        int ready;
        int progress;
        const char *phase;
        const char *cell;
    } cases[] = {
        {"Ready", 1, -1, "ready", "Ready"},
        {"Ready", 1, 100, "ready", "Ready"},  // no percentage once ready
        {"Downloading", 0, 42, "processing", "Downloading 42%"},
        {"Downloading", 0, 0, "processing", "Downloading 0%"},
        {"Downloading", 0, -1, "processing", "Downloading"},
        {"In Queue", 0, -1, "processing", "In Queue"},
        {"Compressing / Moving", 0, -1, "processing", "Compressing / Moving"},
        {"Uploading", 0, 80, "processing", "Uploading 80%"},
        // A progress means the service is at work, whatever the text.
        {"Stage 3", 0, 10, "processing", "Stage 3 10%"},
        {"Upload fail", 0, -1, "failed", "Upload fail"},
        {"Internal error on unpacking", 0, -1, "failed", "Internal error on unp..."},
        {"No peer after 30 minutes", 0, -1, "failed", "No peer after 30 minutes"},
        {"File too big", 0, -1, "failed", "File too big"},
        {"Downloading error", 0, -1, "failed", "Downloading error"},
        // Only "ready" known, or nothing at all.
        {"", 1, -1, "ready", "Ready"},
        {"", 0, -1, "processing", "Not ready"},
        {"", -1, -1, "unknown", "-"},
        // Names from the service cannot drive the terminal.
        {"Down\x1b[2Jloading", 0, 5, "processing", "Down?[2Jloading 5%"},
        // Cut between characters, in cells: wide characters take two.
        {"\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad", 0, 7, "processing", "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "\xe4\xb8\x8b\xe8\xbd\xbd\xe4\xb8\xad" "... 7%"},
    };
    for (const auto &c : cases) {
        magnet_state s = state(c.status, c.ready, c.progress);
        EXPECT_STREQ(phase_name(phase_of(s)), c.phase) << c.status;
        EXPECT_EQ(status_cell(s), c.cell) << c.status;
    }
}

TEST(MagnetState, ReadFromTheListingItem)
{
    const char *item = R"({"name":"Night.Harbor","id":"m1004","status":"Downloading","ready":false,"progress":29})";
    yyjson_doc *d = yyjson_read(item, std::strlen(item), 0);
    ASSERT_NE(d, nullptr);
    magnet_state s = state_of(yyjson_doc_get_root(d));
    yyjson_doc_free(d);
    EXPECT_EQ(s.status, "Downloading");
    EXPECT_EQ(s.ready, 0);
    EXPECT_EQ(s.progress, 29);

    const char *bare = R"({"name":"x","id":"m1","progress":101})";
    d = yyjson_read(bare, std::strlen(bare), 0);
    ASSERT_NE(d, nullptr);
    s = state_of(yyjson_doc_get_root(d));
    yyjson_doc_free(d);
    EXPECT_EQ(s.status, "");
    EXPECT_EQ(s.ready, -1);
    EXPECT_EQ(s.progress, -1);  // out of range: not believed
}

TEST(MagnetState, ProgressBar)
{
    EXPECT_EQ(progress_bar("m503", state("Downloading", 0, 42)),
              "m503 [########------------]  42% Downloading");
    EXPECT_EQ(progress_bar("m503", state("Downloading", 0, 100)),
              "m503 [####################] 100% Downloading");
    EXPECT_EQ(progress_bar("m503", state("In Queue", 0, -1)),
              "m503 [--------------------]      In Queue");
    EXPECT_EQ(progress_bar("m503", state("", 1, -1)), "m503 [####################] 100% Ready");
    // Narrower bars for narrow terminals, and none at all.
    EXPECT_EQ(progress_bar("m503", state("Downloading", 0, 42), 10),
              "m503 [####------]  42% Downloading");
    EXPECT_EQ(progress_bar("m503", state("Downloading", 0, 42), 0), "m503  42% Downloading");
}

// The speed and time left come from the progress of the magnet's size, and
// only when both are known; the time waited always.
TEST(MagnetState, TimesAfterTheBar)
{
    magnet_state s = state("Downloading", 0, 40);
    s.size = 1048576000;  // 1000 MiB
    EXPECT_EQ(progress_times(s, 12, -1), ", 0:12 elapsed");
    // 60% of 1000 MiB left at 2 MiB/s: 300 s.
    EXPECT_EQ(progress_times(s, 75, 2097152), ", 2.0 MiB/s, 5:00 left, 1:15 elapsed");
    s.size = -1;
    EXPECT_EQ(progress_times(s, 75, 2097152), ", 1:15 elapsed");
    s = state("Ready", 1, 100);
    s.size = 1048576000;
    EXPECT_EQ(progress_times(s, 3, 2097152), ", 0:03 elapsed");
}

// The line of a wait fits the cells it is given, keeping the magnet and the
// time waited: the speed and time left go first, then the bar narrows and
// goes, then the words before the magnet.
TEST(MagnetState, LineOfAWaitFitsTheWidth)
{
    magnet_state s = state("Downloading", 0, 42);
    s.size = 1048576000;  // 1000 MiB; 58% left at 2 MiB/s: 290 s
    const struct {
        double rate;
        size_t cells;
        const char *line;
    } cases[] = {
        {2097152, 120,
         "tvadb: waiting for m503 [########------------]  42% Downloading, 2.0 MiB/s, 4:50 left, "
         "1:15 elapsed"},
        {2097152, 99,
         "tvadb: waiting for m503 [########------------]  42% Downloading, 2.0 MiB/s, 4:50 left, "
         "1:15 elapsed"},
        {2097152, 98, "tvadb: waiting for m503 [########------------]  42% Downloading, 1:15 elapsed"},
        {-1, 97, "tvadb: waiting for m503 [########------------]  42% Downloading, 1:15 elapsed"},
        {2097152, 70, "tvadb: waiting for m503 [#####--------]  42% Downloading, 1:15 elapsed"},
        {2097152, 62, "tvadb: waiting for m503 [##---]  42% Downloading, 1:15 elapsed"},
        {2097152, 61, "tvadb: waiting for m503  42% Downloading, 1:15 elapsed"},
        // A terminal of 50 columns leaves 49 cells.
        {2097152, 49, "tvadb: m503  42% Downloading, 1:15 elapsed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(progress_line("m503", s, 75, c.rate, c.cells), c.line) << c.cells;
}
