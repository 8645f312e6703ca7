// Files dropped onto the window: the file row they fall on, its button or
// its hint, takes the first of them as its open dialog would; dropped
// anywhere else they go to the picture's row of the side shown. No dialog
// opens and the status stays as it was.
#include <stdexcept>

#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

namespace fs = std::filesystem;

const fs::path FIRST = "/home/me/Pictures/lake at dawn.jpg";
const fs::path SECOND = "/home/me/notes.txt";

class DropTest : public ScreenTest {
protected:
    // Drops the files where the item or text `onto` was drawn in the last
    // frame, as the window shell hands them over between frames; the next
    // frames take them.
    void drop_onto(std::string_view onto, std::vector<fs::path> paths) {
        const ImVec2 at = centre_of(onto);
        screen.app.dropped = DroppedFiles{std::move(paths), at.x, at.y};
        screen.frame();
        screen.frame();
    }

    ImVec2 centre_of(std::string_view label) const {
        if (const Item* item = screen.item(label)) return item->rect.centre();
        if (const Text* text = screen.text(label)) return text->rect.centre();
        throw std::runtime_error("nothing drawn reads \"" + std::string(label) + "\"");
    }
};

struct DropCase {
    const char* name;
    Mode side;
    const char* onto;  // the item or text the files are dropped on
    std::optional<fs::path> VaultApp::*filled;
};

class DropPlaceTest : public DropTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropPlaceTest, TheFirstFileFillsTheRowDroppedOnElseThePictureRow) {
    const DropCase& c = GetParam();
    screen.app.mode = c.side;
    screen.frame();
    drop_onto(c.onto, {FIRST, SECOND});

    EXPECT_EQ(screen.app.*c.filled, FIRST);
    const auto other = c.filled == &VaultApp::image_path ? &VaultApp::secret_path : &VaultApp::image_path;
    EXPECT_FALSE(screen.app.*other) << "the other row stays empty";
    EXPECT_FALSE(screen.app.dropped) << "the drop is taken once";
    EXPECT_NE(screen.text(FIRST.string()), nullptr) << "the path shows under its row";
    EXPECT_EQ(screen.app.status, "SYSTEM READY") << "as with the dialog, the status stays";
    EXPECT_EQ(fake_platform::open_dialogs_shown(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Places, DropPlaceTest,
    ::testing::Values(DropCase{"PhotoButton", Mode::ENCRYPT, "📷 Open Photo", &VaultApp::image_path},
                      DropCase{"PhotoHint", Mode::ENCRYPT, "<- Select photo to hide data in", &VaultApp::image_path},
                      DropCase{"SecretButton", Mode::ENCRYPT, "📄 Open Secret", &VaultApp::secret_path},
                      DropCase{"SecretHint", Mode::ENCRYPT, "<- Enter document to hide", &VaultApp::secret_path},
                      DropCase{"HideTitle", Mode::ENCRYPT, "Orrelin 1.4.3", &VaultApp::image_path},
                      DropCase{"SecretHeading", Mode::ENCRYPT, "2. HIDDEN FILE", &VaultApp::image_path},
                      DropCase{"HideRunButton", Mode::ENCRYPT, "💾 RUN ENCRYPTION", &VaultApp::image_path},
                      DropCase{"VaultButton", Mode::DECRYPT, "📂 Open Vault", &VaultApp::image_path},
                      DropCase{"VaultHint", Mode::DECRYPT, "<- Select photo to get data from", &VaultApp::image_path},
                      DropCase{"RevealKeyField", Mode::DECRYPT, "##key_text", &VaultApp::image_path},
                      DropCase{"RevealStatusLine", Mode::DECRYPT, KEY_PROMPT, &VaultApp::image_path}),
    [](const auto& test) { return std::string(test.param.name); });

// A drop replaces the path of the row it falls on and leaves the other
// row's, wherever the rows are drawn at the time: a photo's path moves the
// secret row down.
TEST_F(DropTest, ADropReplacesItsRowsPathAndKeepsTheOthers) {
    const fs::path chosen = "/home/me/beach.png";
    fake_platform::answer_open(chosen);
    screen.frame();
    screen.click("📷 Open Photo");

    drop_onto("<- Enter document to hide", {FIRST});
    EXPECT_EQ(screen.app.image_path, chosen);
    EXPECT_EQ(screen.app.secret_path, FIRST);

    drop_onto("📷 Open Photo", {SECOND, FIRST});
    EXPECT_EQ(screen.app.image_path, SECOND);
    EXPECT_EQ(screen.app.secret_path, FIRST);
    EXPECT_EQ(fake_platform::open_dialogs_shown(), 1);
}

}  // namespace
}  // namespace screen_test
