// The window's smallest size, MIN_SCREEN_WIDTH by MIN_SCREEN_HEIGHT points,
// which the window shell turns into pixels at the content scale, rounding
// up: the narrowest at which nothing the screen draws overlaps anything
// else, and the lowest that shows the title row with the window's margin
// below it.
#include <cmath>

#include "app/main_screen.h"
#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

namespace fs = std::filesystem;

struct Part {
    std::string name;
    Rect rect;
};

bool inside(const Rect& inner, const Rect& outer) {
    return inner.min.x >= outer.min.x - 0.5f && inner.max.x <= outer.max.x + 0.5f &&
           inner.min.y >= outer.min.y - 0.5f && inner.max.y <= outer.max.y + 0.5f;
}

// The pairs of things the central panel drew, its items (buttons, field,
// selectable labels) and the texts outside them, that overlap.
std::vector<std::string> overlaps(const Screen& screen) {
    std::vector<Part> parts;
    for (const Item& item : screen.items()) {
        if (item.window == "##central_panel" && item.label != item.window) parts.push_back({item.label, item.rect});
    }
    const std::size_t items = parts.size();
    for (const Text& text : screen.texts_in("##central_panel")) {
        bool captions = false;  // a caption drawn on its item
        for (std::size_t i = 0; i < items; ++i) captions = captions || inside(text.rect, parts[i].rect);
        if (!captions) parts.push_back({"\"" + text.text + "\"", text.rect});
    }
    std::vector<std::string> found;
    for (std::size_t a = 0; a < parts.size(); ++a) {
        for (std::size_t b = a + 1; b < parts.size(); ++b) {
            const Rect& p = parts[a].rect;
            const Rect& q = parts[b].rect;
            const float across = std::min(p.max.x, q.max.x) - std::max(p.min.x, q.min.x);
            const float down = std::min(p.max.y, q.max.y) - std::max(p.min.y, q.min.y);
            if (across > 0.01f && down > 0.01f) found.push_back(parts[a].name + " / " + parts[b].name);
        }
    }
    return found;
}

float pixels(float points, float scale) { return std::ceil(points * scale); }

// Every row filled: a key, both paths, a status that wraps.
void fill(VaultApp& app, Mode side) {
    app.mode = side;
    app.key_text = "k";
    app.image_path = fs::path("/home/me/Pictures/holidays/lake at dawn.jpg");
    app.secret_path = fs::path("/home/me/Documents/plans for the old mill.txt");
    app.status = "ERROR: The picture cannot be read: it ends before its last row";
}

struct MinimumCase {
    const char* name;
    float scale;
    Mode side;
};

class MinimumSizeTest : public ScreenTest, public ::testing::WithParamInterface<MinimumCase> {};

TEST_P(MinimumSizeTest, NothingOverlapsAtTheMinimumWidth) {
    const float s = GetParam().scale;
    Screen narrow(ImVec2(pixels(MIN_SCREEN_WIDTH, s), 520 * s), s);
    fill(narrow.app, GetParam().side);
    narrow.frame();
    narrow.frame();
    ASSERT_NE(narrow.text("Orrelin 1.4.3"), nullptr);
    EXPECT_EQ(overlaps(narrow), std::vector<std::string>{});
}

TEST_P(MinimumSizeTest, TheTitleRowAndItsMarginFitTheMinimumHeight) {
    const float s = GetParam().scale;
    const float height = pixels(MIN_SCREEN_HEIGHT, s);
    Screen low(ImVec2(420 * s, height), s);
    fill(low.app, GetParam().side);
    low.frame();
    const float margin = 8 * s;
    for (const char* button : {"QUIT", "ABOUT"}) {
        ASSERT_NE(low.item(button), nullptr);
        EXPECT_LE(low.item(button)->rect.max.y + margin, height) << button;
    }
    ASSERT_NE(low.text("Orrelin 1.4.3"), nullptr);
    EXPECT_LE(low.text("Orrelin 1.4.3")->rect.max.y + margin, height);
}

INSTANTIATE_TEST_SUITE_P(ScalesAndSides, MinimumSizeTest,
                         ::testing::Values(MinimumCase{"Scale1Hide", 1.0f, Mode::ENCRYPT},
                                           MinimumCase{"Scale1Reveal", 1.0f, Mode::DECRYPT},
                                           MinimumCase{"Scale125Hide", 1.25f, Mode::ENCRYPT},
                                           MinimumCase{"Scale15Reveal", 1.5f, Mode::DECRYPT},
                                           MinimumCase{"Scale2Hide", 2.0f, Mode::ENCRYPT},
                                           MinimumCase{"Scale2Reveal", 2.0f, Mode::DECRYPT}),
                         [](const auto& test) { return std::string(test.param.name); });

// The minimum is no larger than it must be: a point narrower, ABOUT runs
// over the title; a point lower, the title row's margin is cut.
TEST_F(ScreenTest, OnePointSmallerThanTheMinimumTheTitleRowDoesNotFit) {
    Screen narrow(ImVec2(MIN_SCREEN_WIDTH - 1, 520));
    narrow.frame();
    EXPECT_EQ(overlaps(narrow), std::vector<std::string>{"ABOUT / \"Orrelin 1.4.3\""});

    Screen low(ImVec2(420, MIN_SCREEN_HEIGHT - 1));
    low.frame();
    ASSERT_NE(low.item("QUIT"), nullptr);
    EXPECT_GT(low.item("QUIT")->rect.max.y + 8, MIN_SCREEN_HEIGHT - 1);
}

}  // namespace
}  // namespace screen_test
