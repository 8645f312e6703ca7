// What a hide and a reveal report as they go, and how a stop ends them: at
// any report, with STOPPED and nothing written, not even a temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/test_support.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;
using namespace testing_support;

namespace fs = std::filesystem;

namespace {

// True only for a failed result whose code is STOPPED; a success, or a failure with any other
// code, gives false, so a run that finishes despite the stop does not pass.
template <class T>
bool stopped(const Result<T>& result) {
    return !result.ok() && result.error().code == ErrorCode::STOPPED;
}

// A deliberately small key cost of 1 and 64 << 10 (65536), so that the many hides and reveals
// below each derive their key quickly.
constexpr KeyCost CHEAP_COST{1, std::size_t{64} << 10};

struct Report {
    RunStep step;
    double done;
};

// Every report, answering true until the `stop_at`-th (from 1; 0: never).
struct Recorder {
    std::vector<Report> reports;
    std::size_t stop_at = 0;
    // The lambda captures `this`, so the Recorder must outlive the run it is handed to. The report
    // is recorded before the check, so the stopping report is counted: with stop_at 3, reports 1
    // and 2 answer true (sizes 1 and 2 are below 3) and report 3 answers false.
    Progress progress() {
        return Progress([this](RunStep step, double done) {
            reports.push_back({step, done});
            return stop_at == 0 || reports.size() < stop_at;
        });
    }
    // The steps in the order they came, each once.
    std::vector<RunStep> steps() const {
        // Only consecutive repeats collapse: reports of steps A, A, B, A give A, B, A, so a step
        // that comes back later shows up twice and fails the comparison with the expected order.
        std::vector<RunStep> order;
        for (const Report& r : reports)
            if (order.empty() || order.back() != r.step) order.push_back(r.step);
        return order;
    }
    // Whether each step's fractions only grow, from 0 to 1 at most.
    bool fractions_grow() const {
        // Keeps the last fraction of each step separately, so interleaved steps are each checked
        // on their own; emplace stores a step's first report, and later ones must not be smaller.
        std::map<RunStep, double> last;
        for (const Report& r : reports) {
            if (r.done < 0.0 || r.done > 1.0) return false;
            auto [at, fresh] = last.emplace(r.step, r.done);
            if (!fresh && r.done < at->second) return false;
            at->second = r.done;
        }
        return true;
    }
    std::size_t reports_of(RunStep step) const {
        return static_cast<std::size_t>(
            std::count_if(reports.begin(), reports.end(), [step](const Report& r) { return r.step == step; }));
    }
};

// A photo of 2.4 MB of pixels (5 pieces of compression), as PNG and as JPEG.
struct Photos {
    TempDir dir;
    // Members are initialised in declaration order, so `dir` exists before these paths are built
    // from it; moving `dir` below them would read it before it is constructed.
    fs::path png = dir / "photo.png";
    fs::path jpeg = dir / "photo.jpg";
    fs::path secret = dir / "secret.txt";
    Photos() {
        // An 800 x 750 pattern saved as the PNG, then converted by the external convert command to
        // a JPEG, which the test needs on the path.
        EXPECT_TRUE(store_vault_png(pattern_raster(800, 750), png).ok());
        EXPECT_EQ(run_command("convert '" + png.string() + "' -quality 90 '" + jpeg.string() + "'"), 0);
        write_text(secret, "the hidden words");
    }
};

struct Side {
    const char* name;
    bool jpeg;
    VaultKind kind;
    std::vector<RunStep> steps;
};

// Each side's full step order; only the hardened kind starts with DERIVING_KEY, before the photo
// is read.
const Side SIDES[] = {
    {"png_standard", false, VaultKind::STANDARD,
     {RunStep::READING_PHOTO, RunStep::HIDING_FILE, RunStep::WRITING_VAULT, RunStep::SAVING_VAULT}},
    {"jpeg_standard", true, VaultKind::STANDARD,
     {RunStep::READING_PHOTO, RunStep::HIDING_FILE, RunStep::WRITING_VAULT, RunStep::SAVING_VAULT}},
    {"png_hardened", false, VaultKind::HARDENED,
     {RunStep::DERIVING_KEY, RunStep::READING_PHOTO, RunStep::HIDING_FILE, RunStep::WRITING_VAULT, RunStep::SAVING_VAULT}},
};

class HideProgress : public testing::TestWithParam<Side> {};

}  // namespace

TEST_P(HideProgress, ReportsEachStepAndRowsAndPieces) {
    const Photos photos;
    const fs::path vault = photos.dir / "vault.png";
    Recorder recorder;
    const Side& side = GetParam();
    const auto hidden = hide_file(side.jpeg ? photos.jpeg : photos.png, photos.secret, "key", vault,
                                  VaultOptions{.kind = side.kind, .key_cost = CHEAP_COST}, recorder.progress());
    ASSERT_TRUE(hidden.ok()) << hidden.error().message;
    EXPECT_EQ(recorder.steps(), side.steps);
    EXPECT_TRUE(recorder.fractions_grow());
    // The photo's 750 rows one by one, the vault's pieces each, its file
    // (of less than 16 MiB) a part of it at a time.
    EXPECT_GE(recorder.reports_of(RunStep::READING_PHOTO), 750u);
    // Exactly one opening report plus one for each of the photo's five pieces.
    EXPECT_EQ(recorder.reports_of(RunStep::WRITING_VAULT), 1u + 5u);
    EXPECT_GE(recorder.reports_of(RunStep::SAVING_VAULT), 1u + 1u);
    // The very last report must be exactly 1.0, not merely close to it.
    EXPECT_EQ(recorder.reports.back().done, 1.0);
    // The vault opens.
    const fs::path out = photos.dir / "out.txt";
    const auto revealed = reveal_file(
        vault, "key", [&](const std::string&) { return std::optional<fs::path>(out); }, ExistingFile::REPLACE,
        CHEAP_COST);
    ASSERT_TRUE(revealed.ok()) << revealed.error().message;
    EXPECT_EQ(read_bytes(out), read_bytes(photos.secret));
}

TEST_P(HideProgress, AStopAtAnyReportWritesNothing) {
    const Photos photos;
    Recorder all;
    const Side& side = GetParam();
    const VaultOptions options{.kind = side.kind, .key_cost = CHEAP_COST};
    const fs::path photo = side.jpeg ? photos.jpeg : photos.png;
    // A full run first, only to learn how many reports there are and of which steps; its vault is
    // removed so that the snapshot holds just the photos and the secret.
    ASSERT_TRUE(hide_file(photo, photos.secret, "key", photos.dir / "whole.png", options, all.progress()).ok());
    fs::remove(photos.dir / "whole.png");
    const auto before = snapshot(photos.dir.path());
    // The first report of every step, one inside each, and the last.
    std::vector<std::size_t> stops = {all.reports.size()};
    for (std::size_t i = 0; i < all.reports.size(); ++i)
        if (i == 0 || all.reports[i].step != all.reports[i - 1].step) stops.insert(stops.end(), {i + 1, i + 2});
    for (const std::size_t stop : stops) {
        SCOPED_TRACE("stopped at report " + std::to_string(stop) + " of " + std::to_string(all.reports.size()));
        Recorder recorder;
        recorder.stop_at = stop;
        const auto hidden = hide_file(photo, photos.secret, "key", photos.dir / "vault.png", options,
                                      recorder.progress());
        EXPECT_TRUE(stopped(hidden)) << outcome(hidden);
        // The run must end at the report that answered false, with no further report after it.
        EXPECT_EQ(recorder.reports.size(), stop) << "no report after the stop";
        EXPECT_EQ(snapshot(photos.dir.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, HideProgress, testing::ValuesIn(SIDES),
                         [](const testing::TestParamInfo<Side>& param) { return std::string(param.param.name); });

TEST(RevealProgress, ReportsTheReadingAndTheSaveAndAStopAfterTheDialogWritesNothing) {
    const Photos photos;
    for (const VaultKind kind : {VaultKind::STANDARD, VaultKind::HARDENED}) {
        SCOPED_TRACE(kind == VaultKind::STANDARD ? "standard" : "hardened");
        const fs::path vault = photos.dir / "vault.png";
        ASSERT_TRUE(hide_file(photos.png, photos.secret, "key", vault, VaultOptions{.kind = kind, .key_cost = CHEAP_COST})
                        .ok());
        const fs::path out = photos.dir / "out.txt";
        const auto ask = [&](const std::string&) { return std::optional<fs::path>(out); };

        Recorder recorder;
        ASSERT_TRUE(reveal_file(vault, "key", ask, ExistingFile::REPLACE, CHEAP_COST, recorder.progress()).ok());
        const std::vector<RunStep> steps =
            kind == VaultKind::STANDARD
                ? std::vector<RunStep>{RunStep::READING_VAULT, RunStep::SAVING_FILE}
                : std::vector<RunStep>{RunStep::READING_VAULT, RunStep::DERIVING_KEY, RunStep::SAVING_FILE};
        EXPECT_EQ(recorder.steps(), steps);
        EXPECT_TRUE(recorder.fractions_grow());
        fs::remove(out);

        // The window closed while the dialog was open: the report after it stops the run.
        Recorder late;
        // Stops at the final report, which in the full run came after the save dialog had been
        // answered, so the stop arrives once the output path is known.
        late.stop_at = recorder.reports.size();
        const auto before = snapshot(photos.dir.path());
        EXPECT_TRUE(stopped(reveal_file(vault, "key", ask, ExistingFile::REPLACE, CHEAP_COST, late.progress())));
        EXPECT_EQ(snapshot(photos.dir.path()), before);
        // So does a stop while the vault is read, before the dialog.
        Recorder early;
        // Stops at the second report; `asked` staying false shows that the dialog was never
        // reached.
        early.stop_at = 2;
        bool asked = false;
        EXPECT_TRUE(stopped(reveal_file(
            vault, "key",
            [&](const std::string&) {
                asked = true;
                return std::optional<fs::path>(out);
            },
            ExistingFile::REPLACE, CHEAP_COST, early.progress())));
        EXPECT_FALSE(asked);
        EXPECT_EQ(snapshot(photos.dir.path()), before);
    }
}
