// The words of every error code, checked by the rules of the table and each
// pinned with its details filled in, and the words from outside passed on
// unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "support/test_support.h"

using namespace orrelin;

using testing_support::all_error_codes;

// The table's words checked by its rules, not copied: every code has words;
// a code of outside words passes them on as they are, braces and all; no
// two codes share words but the two reveal failures that read alike on
// purpose; the program's own short phrases are in title case, and no text
// ends with a full stop or a space.
TEST(ErrorText, EveryCodeHasWordsOfItsOwnByTheRules) {
    const std::set<ErrorCode> outside = {ErrorCode::SYSTEM, ErrorCode::PICTURE, ErrorCode::WINDOW};
    // Texts whose words are fixed elsewhere (the system's style for a
    // refusal, the vault's reveal, a UTF-8 decoder's report), and the
    // sentences that name a picture's format or extension.
    const std::set<ErrorCode> not_title_case = {
        ErrorCode::NOT_A_REGULAR_FILE,          ErrorCode::IMAGE_TOO_SMALL,
        ErrorCode::STORED_NAME_INVALID_UTF8,    ErrorCode::STORED_NAME_INCOMPLETE_UTF8,
        ErrorCode::UNKNOWN_PICTURE_EXTENSION,   ErrorCode::NO_PICTURE_EXTENSION,
        ErrorCode::PICTURE_OF_ANOTHER_FORMAT,
    };
    const std::set<ErrorCode> alike = {ErrorCode::FRAME_PAST_END, ErrorCode::PAYLOAD_INVALID};

    std::map<std::string_view, std::vector<ErrorCode>> codes_of;
    for (const ErrorCode code : all_error_codes()) {
        const std::string_view words = error_words(code);
        codes_of[words].push_back(code);
        if (outside.count(code)) {
            EXPECT_EQ(words, "{}") << code;
            const std::string theirs = "PNG picture is damaged: {} \"IHDR\"";
            EXPECT_EQ(error_text(code, std::vector<std::string>{theirs}), theirs) << code;
            continue;
        }
        ASSERT_FALSE(words.empty()) << code << " has no words";
        EXPECT_NE(words.back(), '.') << code << ": " << words;
        EXPECT_NE(words.back(), ' ') << code << ": " << words;
        EXPECT_NE(words.front(), ' ') << code << ": " << words;
        if (not_title_case.count(code)) continue;
        // Every word before a parenthesis starts with a capital: "Secret File
        // Too Large For Photo (needs {} bytes, photo holds {})".
        const std::string_view phrase = words.substr(0, words.find(" ("));
        std::istringstream phrase_words{std::string(phrase)};
        for (std::string word; phrase_words >> word;)
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(word.front()))) << code << ": " << words;
    }
    for (const auto& [words, codes] : codes_of) {
        if (words == "{}") continue;
        const bool allowed = codes.size() == 2 && alike.count(codes[0]) && alike.count(codes[1]);
        EXPECT_TRUE(codes.size() == 1 || allowed) << codes.size() << " codes share \"" << words << "\"";
    }
    EXPECT_EQ(error_words(ErrorCode::FRAME_PAST_END), error_words(ErrorCode::PAYLOAD_INVALID));
}

// The words a user reads, each pinned with its details filled in: the texts
// the program has always shown (and scripts may look for) change only here,
// on purpose. The rules above keep the table sound; this keeps it as it is.
TEST(ErrorText, TheWordsUsersReadStayAsTheyAre) {
    struct Case {
        ErrorCode code;
        std::vector<std::string> details;
        std::string text;
    };
    const std::vector<Case> cases = {
        {ErrorCode::SYSTEM, {"No such file or directory"}, "No such file or directory"},
        // Words from outside are taken as they are, braces and all.
        {ErrorCode::PICTURE, {"PNG picture is damaged: {} \"IHDR\""}, "PNG picture is damaged: {} \"IHDR\""},
        {ErrorCode::WINDOW, {"GLX: Failed to create context"}, "GLX: Failed to create context"},
        {ErrorCode::NOT_A_REGULAR_FILE, {}, "Not a regular file"},
        {ErrorCode::NO_PHOTO_SELECTED, {}, "No Photo Selected"},
        {ErrorCode::NO_SECRET_FILE_SELECTED, {}, "No Secret File Selected"},
        {ErrorCode::NO_VAULT_IMAGE_LOADED, {}, "No Vault Image Loaded"},
        {ErrorCode::NO_ENCRYPTION_KEY_ENTERED, {}, "No Encryption Key Entered"},
        {ErrorCode::UNKNOWN_PICTURE_EXTENSION, {".avif"}, "Unsupported picture format \".avif\""},
        {ErrorCode::NO_PICTURE_EXTENSION, {}, "Unsupported picture format: the file name has no extension"},
        {ErrorCode::PICTURE_OF_ANOTHER_FORMAT,
         {"a PNG", "a JPEG", "png"},
         "This file is a PNG picture, not a JPEG one: give it a .png name to open it"},
        {ErrorCode::FILE_NAME_ERROR, {}, "File Name Error"},
        {ErrorCode::FILE_NAME_TOO_LONG, {}, "File Name Too Long"},
        {ErrorCode::SECRET_TOO_LARGE,
         {"529", "150"},
         "Secret File Too Large For Photo (needs 529 bytes, photo holds 150)"},
        {ErrorCode::SECRET_TOO_LARGE_UNMEASURED,
         {"1536", "1536"},
         "Secret File Too Large For Photo (needs more than 1536 bytes, photo holds 1536)"},
        {ErrorCode::ENCRYPTION_FAILED, {}, "Encryption Failed"},
        {ErrorCode::IMAGE_TOO_SMALL, {}, "Image too small or not a vault"},
        {ErrorCode::FRAME_PAST_END, {}, "Invalid Vault Data"},
        {ErrorCode::WRONG_KEY, {}, "Wrong Encryption Key"},
        {ErrorCode::PAYLOAD_INVALID, {}, "Invalid Vault Data"},
        {ErrorCode::STORED_NAME_INVALID_UTF8, {"2", "17"}, "invalid utf-8 sequence of 2 bytes from index 17"},
        {ErrorCode::STORED_NAME_INCOMPLETE_UTF8, {"4"}, "incomplete utf-8 byte sequence from index 4"},
        {ErrorCode::SAVE_CANCELLED, {}, "Save Cancelled"},
        {ErrorCode::STOPPED, {}, "Stopped"},
    };
    std::set<ErrorCode> pinned;
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(c.code, c.details), c.text) << c.code;
        pinned.insert(c.code);
    }
    for (const ErrorCode code : all_error_codes()) EXPECT_EQ(pinned.count(code), 1u) << code << " has no pinned text";
}

TEST(ErrorText, FailTakesNumbersAndTextsAsDetails) {
    // Numbers are written in decimal whatever their type, past 32 bits too.
    EXPECT_EQ(fail(ErrorCode::SECRET_TOO_LARGE, std::uint64_t{8589934622}, std::size_t{1536}),
              (Error{ErrorCode::SECRET_TOO_LARGE,
                     "Secret File Too Large For Photo (needs 8589934622 bytes, photo holds 1536)"}));
    const std::string chosen = "a JPEG";
    EXPECT_EQ(fail(ErrorCode::PICTURE_OF_ANOTHER_FORMAT, std::string_view("a QOI"), chosen, "qoi"),
              (Error{ErrorCode::PICTURE_OF_ANOTHER_FORMAT,
                     "This file is a QOI picture, not a JPEG one: give it a .qoi name to open it"}));
    EXPECT_EQ(fail(ErrorCode::WRONG_KEY), (Error{ErrorCode::WRONG_KEY, "Wrong Encryption Key"}));
    // A decoder's failure in its own words.
    EXPECT_EQ(fail("TGA picture is damaged: the colour map is empty"),
              (Error{ErrorCode::PICTURE, "TGA picture is damaged: the colour map is empty"}));
}
