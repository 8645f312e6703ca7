// What a replaced file keeps on Windows: its security descriptor and its
// attributes, the link that leads to it, a name as long as a name can be in a
// path longer than 260 characters; and a view whose pages cannot be read.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <algorithm>

#include "platform/files.h"
#include "support/test_support.h"
#include "vault/frame_reader.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string message_of(const Result<>& result) { return result.ok() ? "succeeded" : result.error().message; }

// The file's access list in the system's text form, "" when it cannot be read.
std::wstring access_list_of(const fs::path& path) {
    DWORD size = 0;
    GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<std::uint8_t> descriptor(size);
    if (size == 0 || GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) == 0)
        return L"";
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                             DACL_SECURITY_INFORMATION, &text, nullptr) == 0)
        return L"";
    std::wstring list(text);
    LocalFree(text);
    return list;
}

bool set_access_list(const fs::path& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr) == 0)
        return false;
    const bool set = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    LocalFree(descriptor);
    return set;
}

// Wine, which runs these tests on Linux, names itself through ntdll.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class WindowsFiles : public ::testing::Test {
protected:
    TempDir dir;
    fs::path photo = dir / "photo.png";
    fs::path secret = dir / "secret.bin";
    fs::path vault = dir / "vault.png";

    void SetUp() override {
        write_bytes(photo, encode_vault_png(pattern_raster(64, 64)));
        write_bytes(secret, random_bytes(1000));
        ASSERT_EQ(message_of(hide_file(photo, secret, "k", vault)), "succeeded");
    }

    // A hide writes the vault (the same bytes every time), a reveal writes the secret.
    enum class Way { HIDE, REVEAL };
    static constexpr Way WAYS[] = {Way::HIDE, Way::REVEAL};
    static const char* name_of(Way way) { return way == Way::HIDE ? "hide" : "reveal"; }

    Result<> write_by(Way way, const fs::path& out) const {
        if (way == Way::HIDE) return hide_file(photo, secret, "k", out);
        return reveal_file(vault, "k", [&](const std::string&) { return std::optional<fs::path>(out); });
    }
    std::vector<std::uint8_t> written_by(Way way) const { return read_bytes(way == Way::HIDE ? vault : secret); }
};

}  // namespace

TEST_F(WindowsFiles, ReplacingAFileKeepsItsSecurityDescriptorAndAttributes) {
    // Only the system, the administrators and the users' group, who may only read.
    const wchar_t* const restricted = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";
    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        const fs::path target = dir / "existing.bin";
        write_text(target, "old content");
        ASSERT_TRUE(set_access_list(target, restricted));
        const std::wstring before = access_list_of(target);
        ASSERT_NE(before, L"");
        ASSERT_NE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), 0);

        ASSERT_EQ(message_of(write_by(way, target)), "succeeded");
        EXPECT_EQ(read_bytes(target), written_by(way));
        EXPECT_EQ(access_list_of(target), before);
        // Wine's ReplaceFileW does not carry the attributes over, as Windows' does.
        if (!under_wine()) {
            EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
        EXPECT_EQ(snapshot(dir.path()).size(), 4u);  // photo, secret, vault, target: no temporary left

        // A new file gets what the folder gives any new file.
        const fs::path fresh = dir / "new.bin";
        const fs::path plain = dir / "plain.bin";
        write_text(plain, "made as any file is");
        ASSERT_EQ(message_of(write_by(way, fresh)), "succeeded");
        EXPECT_EQ(access_list_of(fresh), access_list_of(plain));
        EXPECT_EQ(GetFileAttributesW(fresh.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(target);
        fs::remove(fresh);
        fs::remove(plain);
    }
}

// A name of 255 characters, the longest a folder holds, in a path far longer
// than 260 characters, new and existing.
TEST_F(WindowsFiles, NamesOfEveryLengthAreWrittenNewOrExisting) {
    const fs::path deep = dir.path() / std::wstring(100, L'd') / std::wstring(100, L'e');
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep.parent_path().native()).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep.native()).c_str(), nullptr));
    for (const Way way : WAYS) {
        for (const std::size_t length : {std::size_t{5}, std::size_t{240}, std::size_t{255}}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(std::string(name_of(way)) + ", a name of " + std::to_string(length) + " characters" +
                             (existing ? ", existing" : ", new"));
                const fs::path target = deep / (std::wstring(length - 4, L'n') + L".png");
                const std::wstring long_form = L"\\\\?\\" + target.native();
                if (existing) write_bytes(long_form, {'o', 'l', 'd'});
                ASSERT_EQ(message_of(write_by(way, target)), "succeeded");
                EXPECT_EQ(read_bytes(long_form), written_by(way));
                // The vault is read back from where it was written, too.
                if (way == Way::HIDE) {
                    EXPECT_TRUE(read_vault_frame(target).ok());
                }
                EXPECT_NE(DeleteFileW(long_form.c_str()), 0);
            }
        }
    }
}

TEST_F(WindowsFiles, ALinkAsDestinationWritesTheFileBehindIt) {
    const fs::path sub = dir / "sub";
    fs::create_directory(sub);
    const fs::path behind = sub / "file.bin";
    write_text(behind, "old content");
    const fs::path link = dir / "link";
    // Wine 8 answers CreateSymbolicLinkW with success and makes no link.
    if (CreateSymbolicLinkW(link.c_str(), L"sub\\file.bin", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "this system makes no symbolic links";
    }
    for (const Way way : WAYS) {
        SCOPED_TRACE(name_of(way));
        ASSERT_EQ(message_of(write_by(way, link)), "succeeded");
        EXPECT_EQ(read_bytes(behind), written_by(way));
        EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
        EXPECT_EQ(files_in(sub).size(), 1u);
    }
}

// Windows refuses to cut short a file while a view of it exists; where a
// page still cannot be read (a drive that went away), the reader gets the
// system's error, not a crash.
TEST_F(WindowsFiles, AViewCutShortUnderItsReaderIsRefusedOrReported) {
    const auto photo_bytes = read_bytes(photo);
    const auto file = PictureFile::open(photo);
    ASSERT_TRUE(file.ok());
    HANDLE other = CreateFileW(photo.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LARGE_INTEGER start{};
    const bool cut = SetFilePointerEx(other, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(other) != 0;
    const DWORD code = GetLastError();
    CloseHandle(other);
    const auto picture = file->decode();
    // What the view holds after the decode, or the system's error for a page it could not read.
    const auto held = file->read([](FileBytes bytes) -> Result<std::vector<std::uint8_t>> {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    });
    if (cut) {
        EXPECT_FALSE(picture.ok());
        EXPECT_FALSE(held.ok());
    } else {
        EXPECT_EQ(code, static_cast<DWORD>(ERROR_USER_MAPPED_FILE));
        EXPECT_TRUE(picture.ok());
        ASSERT_TRUE(held.ok()) << held.error().message;
        EXPECT_EQ(*held, photo_bytes);
    }
}

namespace {

// A handler that sees what ours passes on, and lets the program go on.
LONG passed_on = 0;
LONG CALLBACK after_ours(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) return EXCEPTION_CONTINUE_SEARCH;
    ++passed_on;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The in-page error a read of `address` raises when the system cannot bring
// its page in; `status` is the read's failure.
void page_error_at(const void* address, LONG status) {
    const ULONG_PTR details[3] = {0, reinterpret_cast<ULONG_PTR>(address), static_cast<ULONG_PTR>(status)};
    RaiseException(static_cast<DWORD>(EXCEPTION_IN_PAGE_ERROR), 0, 3, details);
}

}  // namespace

// Neither Windows nor Wine lets a test cut a mapped file short, so the error
// a failing drive gives is raised here as the system raises it: a view hit
// by it reads as zeros and says why; an address outside every view is passed
// on to the next handler.
TEST_F(WindowsFiles, AnInPageErrorTurnsTheViewIntoZerosAndIsReported) {
    const auto hit = PictureFile::open(photo);
    const auto spared = PictureFile::open(vault);
    ASSERT_TRUE(hit.ok() && spared.ok());
    // The view, taken while every page of it reads.
    const auto view = hit->read([](FileBytes bytes) -> Result<FileBytes> { return bytes; });
    ASSERT_TRUE(view.ok());
    ASSERT_NE((*view)[0], 0);  // a PNG signature

    PVOID next = AddVectoredExceptionHandler(0, after_ours);
    ASSERT_NE(next, nullptr);
    page_error_at(view->data() + view->size() / 2, static_cast<LONG>(0xC000009C));  // STATUS_DEVICE_DATA_ERROR
    const std::uint8_t unknown = 0;
    page_error_at(&unknown, static_cast<LONG>(0xC000009C));
    RemoveVectoredExceptionHandler(next);

    EXPECT_EQ(passed_on, 1);  // only the error outside the views
    EXPECT_TRUE(std::all_of(view->begin(), view->end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(message_of(hit->read([](FileBytes) -> Result<> { return Done{}; })), windows_message(ERROR_CRC));
    const auto picture = hit->decode();
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().message, windows_message(ERROR_CRC));
    EXPECT_EQ(message_of(spared->read([](FileBytes) -> Result<> { return Done{}; })), "succeeded");
    EXPECT_TRUE(read_vault_frame(*spared).ok());
}
