// The main screen's measures: spaces, separator, group frame, run buttons,
// at content scale 1 and 2 (every size in points doubles).
#include <cmath>

#include "screen/screen_test.h"

using namespace orrelin;

namespace screen_test {
namespace {

class LayoutTest : public ScreenTest, public ::testing::WithParamInterface<float> {
protected:
    float pt(float points) const { return points * GetParam(); }
};

TEST_P(LayoutTest, SpacesSeparatorFrameAndButtonsHaveTheirSizesInPoints) {
    const float s = GetParam();
    Screen scaled(ImVec2(420 * s, 520 * s), s);
    scaled.app.key_text = "k";
    scaled.frame();
    const float spacing = 4 * s;  // the item spacing between rows

    const Item* quit = scaled.item("QUIT");
    const Item* field = scaled.item("##key_text");
    const Item* encrypt = scaled.item("🔒 ENCRYPT");
    const Item* run = scaled.item("💾 RUN ENCRYPTION");
    const Item* photo = scaled.item("📷 Open Photo");
    ASSERT_TRUE(quit && field && encrypt && run && photo);

    EXPECT_FLOAT_EQ(field->rect.width(), pt(200));
    EXPECT_NEAR(field->rect.min.y - quit->rect.max.y, spacing + pt(5), 1.0f) << "5-point space after the title row";
    const Text* mode_row = scaled.text("🔒 ENCRYPT");
    ASSERT_NE(mode_row, nullptr);
    EXPECT_NEAR(mode_row->rect.min.y - field->rect.max.y, spacing + pt(6) + spacing, 1.0f) << "6-point separator";
    // Its line: 1 point of RGB(60, 60, 60) across the panel, in the middle.
    std::vector<Rect> lines = scaled.filled_rects(IM_COL32(60, 60, 60, 255));
    std::erase_if(lines, [&](const Rect& r) { return r.height() != pt(1); });  // buttons share the grey
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].height(), pt(1));
    EXPECT_FLOAT_EQ(lines[0].min.x, pt(8));
    EXPECT_FLOAT_EQ(lines[0].max.x, 420 * s - pt(8));
    EXPECT_NEAR((lines[0].min.y + lines[0].max.y) / 2, (field->rect.max.y + mode_row->rect.min.y) / 2, 1.0f);

    // The group frame: 10 points below the mode row, a 6-point margin.
    const float frame_top = mode_row->rect.max.y + spacing + pt(10);
    const Text* heading = scaled.text("1. TARGET IMAGE");
    ASSERT_NE(heading, nullptr);
    EXPECT_NEAR(heading->rect.min.y, frame_top + pt(6), 1.0f);
    EXPECT_NEAR(photo->rect.min.x, pt(8) + pt(6), 1.0f);
    // The run button spans the frame's inside and is 35 points high.
    EXPECT_NEAR(run->rect.min.x, pt(8) + pt(6), 1.0f);
    EXPECT_NEAR(run->rect.max.x, 420 * s - pt(8) - pt(6), 1.0f);
    EXPECT_FLOAT_EQ(run->rect.height(), pt(35));

    // 6 points of margin under the button, then the 20-point space.
    const Text& status = scaled.status_line();
    EXPECT_NEAR(status.rect.min.y, run->rect.max.y + pt(6) + spacing + pt(20), 1.0f);
    EXPECT_EQ(status.font, scaled.font(12.5f));
}

TEST_P(LayoutTest, RevealRunButtonFillsTheAvailableWidthAfterA15PointSpace) {
    const float s = GetParam();
    Screen scaled(ImVec2(420 * s, 520 * s), s);
    scaled.app.mode = Mode::DECRYPT;
    scaled.frame();
    const Item* vault = scaled.item("📂 Open Vault");
    const Item* run = scaled.item("🔓 RUN DECRYPTION");
    ASSERT_TRUE(vault && run);
    EXPECT_NEAR(run->rect.min.y - vault->rect.max.y, 4 * s + pt(15), 1.0f);
    EXPECT_NEAR(run->rect.width(), 420 * s - 2 * pt(8) - 2 * pt(6), 1.0f);
    EXPECT_FLOAT_EQ(run->rect.height(), pt(35));
}

INSTANTIATE_TEST_SUITE_P(ContentScales, LayoutTest, ::testing::Values(1.0f, 2.0f));

TEST_F(ScreenTest, TooSmallAWindowCutsTheLowestSectionsAndNeverScrolls) {
    Screen small(ImVec2(300, 150));
    small.app.key_text = "k";
    small.frame();
    const float title_top = small.text("Orrelin 1.4.3")->rect.min.y;
    EXPECT_EQ(small.text("SYSTEM READY"), nullptr) << "the status line is cut off";
    // Tabbing the keyboard focus down to the items below the edge does not
    // scroll the panel either.
    for (int i = 0; i < 8; ++i) {
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Tab, true);
        small.frame();
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Tab, false);
        small.frame();
    }
    ASSERT_NE(small.text("Orrelin 1.4.3"), nullptr);
    EXPECT_EQ(small.text("Orrelin 1.4.3")->rect.min.y, title_top);
}

}  // namespace
// Before each frame the window hands its content scale over: the same scale
// leaves the atlas as it is, a new one rebuilds it, once.
TEST(LookRescale, OnlyAChangedScaleRebuildsTheAtlas) {
    Screen screen(ImVec2(420, 520), 1.0f);
    ImGui::SetCurrentContext(&screen.context());
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ScreenFonts fonts;  // a second one: its first call builds the atlas
    ASSERT_TRUE(fonts.refresh(screen.context(), 1.0f, screen.app));
    atlas.Build();
    EXPECT_FALSE(fonts.refresh(screen.context(), 1.0f, screen.app));
    EXPECT_TRUE(atlas.IsBuilt()) << "left as it was";
    EXPECT_TRUE(fonts.refresh(screen.context(), 1.5f, screen.app));
    EXPECT_FALSE(atlas.IsBuilt()) << "to be built and uploaded again";
    atlas.Build();
    EXPECT_FALSE(fonts.refresh(screen.context(), 1.5f, screen.app));
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_TRUE(fonts.refresh(screen.context(), 1.0f, screen.app)) << "and back";
}

// A window moved to a screen of twice the density is drawn as if it had
// started there, and keeps its colours.
TEST(LookRescale, MovingToADenserScreenGivesTheSizesOfAStartThere) {
    auto measures = [](ImGuiContext& context) {
        ImGui::SetCurrentContext(&context);
        ImGui::GetIO().Fonts->Build();  // the window shell builds it when it uploads the texture
        const ImGuiStyle& style = ImGui::GetStyle();
        std::vector<float> values = {style.WindowPadding.x, style.ItemSpacing.y, style.FramePadding.x,
                                     style.ChildRounding, style.ScrollbarSize};
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) values.push_back(font->FontSize * font->Scale);
        return values;
    };
    Screen moved(ImVec2(420, 520), 1.0f);
    ImGui::SetCurrentContext(&moved.context());
    const ImGuiStyle before = ImGui::GetStyle();
    moved.set_content_scale(2.0f);
    const std::vector<float> after_move = measures(moved.context());
    const ImGuiStyle after = ImGui::GetStyle();

    Screen started(ImVec2(840, 1040), 2.0f);
    EXPECT_EQ(after_move, measures(started.context()));
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        EXPECT_EQ(after.Colors[i].x, before.Colors[i].x) << i;
        EXPECT_EQ(after.Colors[i].w, before.Colors[i].w) << i;
    }
    EXPECT_NE(after_move, measures(Screen(ImVec2(420, 520), 1.0f).context()));
}

}  // namespace screen_test
