// The fixture of the headless screen tests.
#pragma once

#include <gtest/gtest.h>

#include "screen/fake_platform.h"
#include "screen/harness.h"

using namespace orrelin;

namespace screen_test {

inline constexpr ImU32 RED = IM_COL32(180, 0, 0, 255);
inline constexpr ImU32 GREEN = IM_COL32(0, 160, 0, 255);
inline constexpr ImU32 YELLOW = IM_COL32(255, 255, 0, 255);

inline constexpr const char* KEY_PROMPT = "PLEASE ENTER AN ENCRYPTION KEY TO USE TO HIDE DATA";

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() { fake_platform::reset(); }
    ~ScreenTest() override {
        EXPECT_EQ(fake_platform::unused_answers(), 0u) << "the test scripted dialog answers that were never asked for";
    }

    // The status line's text and colour.
    void expect_status(std::string_view text, ImU32 colour) {
        const Text& line = screen.status_line();
        EXPECT_EQ(line.text, text);
        EXPECT_EQ(colour_name(line.colour), colour_name(colour)) << "status line \"" << line.text << "\"";
    }

    Screen screen;
};

}  // namespace screen_test
