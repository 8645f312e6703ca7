// The hide and reveal panels: file rows, path labels, run buttons, the save
// dialog's proposed names and the status after a run. The dialogs answer
// from a script; the hide and reveal themselves are the real ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "screen/screen_test.h"
#include "screen/hide_panel.h"
#include "support/test_support.h"
#include "vault/app_adapters.h"
#include "vault/frame_reader.h"
#include "vault/hide.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace screen_test {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

class PanelTest : public ScreenTest {
public:  // the early refusals arrange their cases on it
    using ScreenTest::screen;
    PanelTest() {
        photo = folder / "beach.png";
        EXPECT_TRUE(store_vault_png(testing_support::pattern_raster(64, 64), photo).ok());
        secret = folder / "plan.txt";
        testing_support::write_text(secret, "meet at the old mill at noon\n");
        screen.frame();
    }

    // Chooses a file through a file row's button.
    void choose(const char* button, std::optional<fs::path> answer) {
        fake_platform::answer_open(std::move(answer));
        screen.click(button);
    }

    // A vault made through the hide panel with `key`.
    fs::path make_vault(const std::string& key) {
        screen.app.key_text = key;
        choose("📷 Open Photo", photo);
        choose("📄 Open Secret", secret);
        const fs::path vault = folder / "vault.png";
        fake_platform::answer_save(vault);
        screen.click("💾 RUN ENCRYPTION");
        EXPECT_EQ(screen.app.status, "ENCRYPTION COMPLETE");
        return vault;
    }

    std::vector<fs::path> files() const { return testing_support::files_in(folder.path()); }

    TempDir folder;
    fs::path photo;
    fs::path secret;
};

TEST_F(PanelTest, RunEncryptionIsDisabledWhileTheKeyIsEmptyAndOneBlankEnablesIt) {
    screen.click("💾 RUN ENCRYPTION");
    EXPECT_TRUE(fake_platform::save_names_proposed().empty()) << "a disabled button shows no dialog";
    EXPECT_EQ(screen.app.status, "SYSTEM READY");

    screen.app.key_text = " ";
    choose("📷 Open Photo", photo);
    choose("📄 Open Secret", secret);
    fake_platform::answer_save(std::nullopt);
    screen.click("💾 RUN ENCRYPTION");
    EXPECT_EQ(fake_platform::save_names_proposed().size(), 1u);
}

struct ProposalCase {
    const char* name;
    std::optional<fs::path> image_path;
    std::string proposed;
};

class ProposedNameTest : public PanelTest, public ::testing::WithParamInterface<ProposalCase> {};

// The name the save dialog proposes (through the dialog for a real photo:
// HideThenRevealThroughThePanels).
TEST_P(ProposedNameTest, ProposesThePhotosNameAsPngOrPrefixCode) {
    EXPECT_EQ(proposed_vault_name(GetParam().image_path), GetParam().proposed);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, ProposedNameTest,
    ::testing::Values(ProposalCase{"NoPhoto", std::nullopt, "Prefix-code.png"},
                      ProposalCase{"JpegPhoto", fs::path("/home/me/holiday.jpg"), "holiday.png"},
                      ProposalCase{"PngPhoto", fs::path("/home/me/beach.png"), "beach.png"},
                      ProposalCase{"ApngPhoto", fs::path("/home/me/wave.APNG"), "wave.APNG"},
                      ProposalCase{"TwoDots", fs::path("/home/me/scan.2024.tiff"), "scan.2024.png"},
                      ProposalCase{"NoExtension", fs::path("/home/me/picture"), "picture.png"},
                      ProposalCase{"DotName", fs::path("/home/me/.wallpaper"), ".wallpaper.png"},
                      ProposalCase{"Root", fs::path("/"), "Prefix-code.png"},
                      ProposalCase{"DotDot", fs::path("/home/me/.."), "Prefix-code.png"},
                      ProposalCase{"InvalidUtf8",
                                   fs::path("/home/me/str\xC3"
                                            "and\xFF.tga"),
                                   "str" + std::string(REPLACEMENT) + "and" + std::string(REPLACEMENT) + ".png"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PanelTest, CancelledSaveDialogWritesNothingAndKeepsTheStatus) {
    screen.app.key_text = "k";
    screen.app.status = "READY TO ENCRYPT";
    choose("📷 Open Photo", photo);
    choose("📄 Open Secret", secret);
    const auto before = files();
    fake_platform::answer_save(std::nullopt);
    screen.click("💾 RUN ENCRYPTION");
    expect_status("READY TO ENCRYPT", RED);
    EXPECT_EQ(files(), before);
}

// Everything that can be refused before a destination is chosen is refused
// before the save dialog shows, with the message the run would give.
struct EarlyRefusal {
    const char* name;
    std::function<void(PanelTest&)> arrange;  // from a photo and a secret chosen
    std::string status;                       // empty: what hide_file gives on the same inputs
};

class EarlyRefusalTest : public PanelTest, public ::testing::WithParamInterface<EarlyRefusal> {};

TEST_P(EarlyRefusalTest, ComesBeforeTheSaveDialog) {
    screen.app.key_text = "k";
    screen.app.image_path = photo;
    screen.app.secret_path = secret;
    GetParam().arrange(*this);
    screen.frame();
    std::string expected = GetParam().status;
    if (expected.empty()) {
        const VaultOptions options{.kind = screen.app.hardened_vault ? VaultKind::HARDENED : VaultKind::STANDARD};
        const Result<> ran =
            hide_file(*screen.app.image_path, *screen.app.secret_path, "k", folder / "elsewhere.png", options);
        ASSERT_FALSE(ran.ok());
        expected = "ERROR: " + ran.error().message;
    }
    const auto before = files();
    screen.click("💾 RUN ENCRYPTION");  // no save dialog is scripted: one shown would fail the test
    EXPECT_TRUE(fake_platform::save_names_proposed().empty()) << "no save dialog";
    EXPECT_EQ(screen.app.status, expected);
    EXPECT_EQ(files(), before) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, EarlyRefusalTest,
    ::testing::Values(
        EarlyRefusal{"NoPhoto", [](PanelTest& panel) { panel.screen.app.image_path.reset(); },
                     "ERROR: No Photo Selected"},
        EarlyRefusal{"NoSecret", [](PanelTest& panel) { panel.screen.app.secret_path.reset(); },
                     "ERROR: No Secret File Selected"},
        EarlyRefusal{"SecretMissing",
                     [](PanelTest& panel) { panel.screen.app.secret_path = panel.folder / "gone.txt"; }, ""},
        EarlyRefusal{"NotAPicture",
                     [](PanelTest& panel) {
                         testing_support::write_text(panel.folder / "text.png", "not a picture");
                         panel.screen.app.image_path = panel.folder / "text.png";
                     },
                     ""},
        EarlyRefusal{"UnsupportedExtension", [](PanelTest& panel) { panel.screen.app.image_path = panel.secret; },
                     "ERROR: Unsupported picture format \".txt\""},
        EarlyRefusal{"SecretTooLarge",
                     [](PanelTest& panel) {
                         testing_support::write_bytes(panel.folder / "big.bin", testing_support::random_bytes(2000));
                         panel.screen.app.secret_path = panel.folder / "big.bin";
                     },
                     "ERROR: Secret File Too Large For Photo (needs 2028 bytes, photo holds 1536)"},
        // 1480 bytes fit a standard vault of the 64 x 64 photo but not a
        // hardened one, which takes 32 bytes more; the refusal tells what
        // the photo's pixels hold without the few of alpha 0.
        EarlyRefusal{"SecretTooLargeForAHardenedVault",
                     [](PanelTest& panel) {
                         testing_support::write_bytes(panel.folder / "f.bin", testing_support::random_bytes(1480));
                         panel.screen.app.secret_path = panel.folder / "f.bin";
                         panel.screen.app.hardened_vault = true;
                     },
                     "ERROR: Secret File Too Large For Photo (needs 1538 bytes, photo holds 1528)"},
        // A 30 x 30 photo of which 450 pixels are transparent: a hardened
        // vault holds 168 bytes in it, a standard one 337.
        EarlyRefusal{"SecretTooLargeForTheHardenedVaultsPixels",
                     [](PanelTest& panel) {
                         RgbaRaster raster = testing_support::pattern_raster(30, 30);
                         for (std::size_t p = 0; p < 900; ++p) raster.pixels[4 * p + 3] = p < 450 ? 0 : 255;
                         panel.photo = panel.folder / "half.png";
                         EXPECT_TRUE(store_vault_png(std::move(raster), panel.photo).ok());
                         panel.screen.app.image_path = panel.photo;
                         testing_support::write_bytes(panel.folder / "f.bin", testing_support::random_bytes(284));
                         panel.screen.app.secret_path = panel.folder / "f.bin";
                         panel.screen.app.hardened_vault = true;
                     },
                     "ERROR: Secret File Too Large For Photo (needs 342 bytes, photo holds 168)"}),
    [](const auto& test) { return std::string(test.param.name); });

// Runs `work`; should it wait on the named pipe at `fifo` for a writer, one
// comes after 20 seconds and ends the pipe's content, so that a test of it
// fails instead of hanging. True when the writer had to come.
bool waited_on_pipe(const fs::path& fifo, const std::function<void()>& work) {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false, came = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> held(lock);
        if (finished.wait_for(held, std::chrono::seconds(20), [&] { return done; })) return;
        came = true;
        // A reader waiting in its open lets this open succeed; closing it ends the content.
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            finished.wait_for(held, std::chrono::milliseconds(50));
        }
    });
    work();
    {
        const std::lock_guard<std::mutex> held(lock);
        done = true;
    }
    finished.notify_all();
    writer.join();
    return came;
}

// A named pipe chosen as the secret, with nobody writing to it, is refused
// at once with the words a photo or a vault that is no regular file gets,
// for both kinds of vault, before the save dialog and in the run itself:
// the window never waits on it.
TEST_F(PanelTest, APipeAsTheSecretIsRefusedAtOnce) {
    const fs::path pipe = folder / "pipe.txt";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    screen.app.key_text = "k";
    choose("📷 Open Photo", photo);
    choose("📄 Open Secret", pipe);
    const auto before = files();
    for (const bool hardened : {false, true}) {
        SCOPED_TRACE(hardened ? "hardened" : "standard");
        screen.app.hardened_vault = hardened;
        screen.app.status.clear();
        // No save dialog is scripted: one shown would fail the test.
        EXPECT_FALSE(waited_on_pipe(pipe, [&] { screen.click("💾 RUN ENCRYPTION"); }));
        EXPECT_EQ(screen.app.status, "ERROR: Not a regular file");
        EXPECT_TRUE(fake_platform::save_names_proposed().empty()) << "no save dialog";
        Result<> ran = Done{};
        EXPECT_FALSE(waited_on_pipe(pipe, [&] { ran = run_encryption(screen.app, folder / "vault.png"); }));
        ASSERT_FALSE(ran.ok());
        EXPECT_EQ(ran.error().code, ErrorCode::NOT_A_REGULAR_FILE);
    }
    EXPECT_EQ(files(), before) << "nothing written";
}

TEST_F(PanelTest, HideThenRevealThroughThePanels) {
    const fs::path vault = make_vault("correct horse");
    ASSERT_TRUE(fs::exists(vault));
    EXPECT_EQ(fake_platform::input_holds(), 1) << "the hide holds the window's input";
    EXPECT_EQ(fake_platform::save_names_proposed().at(0), "beach.png");
    expect_status("ENCRYPTION COMPLETE", RED);

    screen.click("🔓 DECRYPT");
    choose("📂 Open Vault", vault);
    const fs::path revealed = folder / "revealed.txt";
    fake_platform::answer_save(revealed);
    screen.click("🔓 RUN DECRYPTION");
    expect_status("DECRYPTION COMPLETE", GREEN);
    EXPECT_EQ(fake_platform::input_holds(), 2) << "and so does the reveal";
    EXPECT_EQ(fake_platform::save_names_proposed().back(), "plan.txt") << "the stored name";
    EXPECT_EQ(read_bytes(revealed), read_bytes(secret));
    EXPECT_EQ(screen.app.image_path, vault) << "kept after the run";
    EXPECT_GT(screen.pulses(), 0) << "the runs reported their progress";
    EXPECT_FALSE(screen.app.running) << "and show it no more";
}

TEST_F(PanelTest, RevealFailuresShowTheEngineMessage) {
    const fs::path vault = make_vault("correct horse");
    screen.click("🔓 DECRYPT");
    choose("📂 Open Vault", vault);

    fake_platform::answer_save(std::nullopt);
    screen.click("🔓 RUN DECRYPTION");
    expect_status("ERROR: Save Cancelled", GREEN);

    screen.app.key_text = "wrong horse";
    screen.frame();
    screen.click("🔓 RUN DECRYPTION");
    expect_status("ERROR: Wrong Encryption Key", GREEN);

    // An empty key still runs; the prompt hides the stored error until a key is typed.
    screen.app.key_text.clear();
    screen.frame();
    screen.click("🔓 RUN DECRYPTION");
    EXPECT_EQ(screen.app.status, "ERROR: Wrong Encryption Key");
    expect_status(KEY_PROMPT, YELLOW);
    EXPECT_EQ(files(), (std::vector<fs::path>{folder / "beach.png", folder / "plan.txt", vault}));
}

TEST_F(PanelTest, RevealWithNoVaultFailsWithoutADialog) {
    screen.app.key_text = "k";
    screen.click("🔓 DECRYPT");
    screen.click("🔓 RUN DECRYPTION");
    expect_status("ERROR: No Vault Image Loaded", GREEN);
    EXPECT_TRUE(fake_platform::save_names_proposed().empty());
}

// The hide's save dialog carries the choice of vault, one check box, off at
// start; whatever the user leaves it at, saved or cancelled, the next
// dialog shows and the next hide makes. A hardened vault is no standard
// vault to the standard reading, and opens through the reveal.
TEST_F(PanelTest, TheHideDialogsHardenedVaultBoxStartsOffAndKeepsItsState) {
    screen.app.key_text = "correct horse";
    choose("📷 Open Photo", photo);
    choose("📄 Open Secret", secret);
    const auto before = files();
    const fs::path hardened = folder / "hardened.png";
    const fs::path standard = folder / "standard.png";
    fake_platform::answer_save(std::nullopt, fake_platform::CheckBox::TICKED);
    fake_platform::answer_save(hardened);
    fake_platform::answer_save(std::nullopt, fake_platform::CheckBox::UNTICKED);
    fake_platform::answer_save(standard);
    for (int run = 0; run < 4; ++run) screen.click("💾 RUN ENCRYPTION");

    const std::vector<fake_platform::SaveDialog>& shown = fake_platform::save_dialogs_shown();
    ASSERT_EQ(shown.size(), 4u);
    const std::vector<bool> ticked_when_shown = {false, true, true, false};
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_TRUE(shown[i].check_box) << "dialog " << i;
        EXPECT_EQ(shown[i].check_box->label, "Hardened vault") << "dialog " << i;
        EXPECT_EQ(shown[i].check_box->ticked, ticked_when_shown[i]) << "dialog " << i;
    }
    EXPECT_FALSE(screen.app.hardened_vault);
    expect_status("ENCRYPTION COMPLETE", RED);
    std::vector<fs::path> made = before;
    made.insert(made.end(), {hardened, standard});
    std::sort(made.begin(), made.end());
    EXPECT_EQ(files(), made) << "the cancelled dialogs wrote nothing";

    EXPECT_TRUE(read_vault_frame(standard).ok());
    EXPECT_FALSE(read_vault_frame(hardened).ok()) << "the standard reading finds no vault";
    const fs::path revealed = folder / "revealed.txt";
    const Result<> opened = reveal_file(hardened, "correct horse", [&](const std::string&) { return revealed; });
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_EQ(read_bytes(revealed), read_bytes(secret));
}

// The choice is the hide's alone: the reveal's save dialog carries no box,
// and a reveal leaves the choice as it was.
TEST_F(PanelTest, TheRevealDialogCarriesNoCheckBox) {
    const fs::path vault = make_vault("correct horse");
    screen.app.hardened_vault = true;
    screen.click("🔓 DECRYPT");
    choose("📂 Open Vault", vault);
    fake_platform::answer_save(folder / "revealed.txt");
    screen.click("🔓 RUN DECRYPTION");
    expect_status("DECRYPTION COMPLETE", GREEN);
    ASSERT_EQ(fake_platform::save_dialogs_shown().size(), 2u);
    EXPECT_TRUE(fake_platform::save_dialogs_shown()[0].check_box) << "the hide's";
    EXPECT_FALSE(fake_platform::save_dialogs_shown()[1].check_box) << "the reveal's";
    EXPECT_TRUE(screen.app.hardened_vault);
}

struct FileRowCase {
    const char* name;
    Mode side;
    const char* button;
    const char* hint;
    std::optional<fs::path> VaultApp::*target;
};

class FileRowTest : public PanelTest, public ::testing::WithParamInterface<FileRowCase> {};

TEST_P(FileRowTest, ChosenPathShowsInSmallTextAndACancelledDialogClearsIt) {
    const FileRowCase& c = GetParam();
    screen.app.mode = c.side;
    const fs::path chosen = folder / "chosen\xFFname.bin";
    const std::string shown = (folder / "chosen").string() + std::string(REPLACEMENT) + "name.bin";
    screen.frame();
    ASSERT_NE(screen.text(c.hint), nullptr);
    EXPECT_EQ(screen.text(c.hint)->rect.min.y, screen.text(c.button)->rect.min.y)
        << "the hint sits on the button's row";

    choose(c.button, chosen);
    EXPECT_EQ(screen.app.*c.target, chosen);
    screen.frame();
    const Text* label = screen.text(shown);
    ASSERT_NE(label, nullptr) << "the path with U+FFFD for the invalid byte";
    EXPECT_EQ(label->font, screen.font(9.0f));
    EXPECT_EQ(label->colour, screen.text(c.hint)->colour) << "the default text colour";

    choose(c.button, std::nullopt);
    EXPECT_FALSE(screen.app.*c.target);
    screen.frame();
    EXPECT_EQ(screen.text(shown), nullptr) << "the label goes";
    EXPECT_EQ(screen.app.status, "SYSTEM READY") << "file rows never touch the status";
}

INSTANTIATE_TEST_SUITE_P(Rows, FileRowTest,
                         ::testing::Values(FileRowCase{"Photo", Mode::ENCRYPT, "📷 Open Photo",
                                                       "<- Select photo to hide data in", &VaultApp::image_path},
                                           FileRowCase{"Secret", Mode::ENCRYPT, "📄 Open Secret",
                                                       "<- Enter document to hide", &VaultApp::secret_path},
                                           FileRowCase{"Vault", Mode::DECRYPT, "📂 Open Vault",
                                                       "<- Select photo to get data from", &VaultApp::image_path}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PanelTest, OnePictureServesBothSides) {
    choose("📷 Open Photo", photo);
    screen.click("🔓 DECRYPT");
    EXPECT_NE(screen.text(photo.string()), nullptr) << "the photo is the vault on the reveal side";
    const fs::path other = folder / "other.png";
    choose("📂 Open Vault", other);
    screen.click("🔒 ENCRYPT");
    EXPECT_NE(screen.text(other.string()), nullptr) << "and the vault is the photo on the hide side";
}

TEST_F(PanelTest, PanelHeadingsAndRunButtonsCarryTheSideColour) {
    screen.app.key_text = "k";
    for (const Mode side : {Mode::ENCRYPT, Mode::DECRYPT}) {
        screen.app.mode = side;
        screen.frame();
        const ImU32 colour = side == Mode::ENCRYPT ? RED : GREEN;
        const std::vector<const char*> headings = side == Mode::ENCRYPT
                                                      ? std::vector<const char*>{"1. TARGET IMAGE", "2. HIDDEN FILE"}
                                                      : std::vector<const char*>{"1. VAULT IMAGE"};
        for (const char* heading : headings) {
            ASSERT_NE(screen.text(heading), nullptr) << heading;
            EXPECT_EQ(colour_name(screen.text(heading)->colour), colour_name(colour)) << heading;
            EXPECT_EQ(screen.text(heading)->font, screen.font(12.5f));
        }
        const char* run = side == Mode::ENCRYPT ? "💾 RUN ENCRYPTION" : "🔓 RUN DECRYPTION";
        ASSERT_NE(screen.text(run), nullptr);
        EXPECT_EQ(colour_name(screen.text(run)->colour), colour_name(colour));
    }
}

}  // namespace
}  // namespace screen_test
