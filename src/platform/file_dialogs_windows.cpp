// The file dialogs on Windows: the Common Item Dialog (IFileOpenDialog,
// IFileSaveDialog), owned by the program's window, with the system's own
// title, no filter and no starting folder of ours.
#include "platform/file_dialogs.h"
#include "platform/window.h"
#include "platform/utf16_windows.h"

#include <windows.h>
#include <shobjidl.h>

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <string>

namespace orrelin::platform {

namespace {

// COM for the calling thread while the object lives.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_ != nullptr) p_->Release();
    }
    T* operator->() const { return p_; }
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// The id of the one control of ours a dialog carries.
constexpr DWORD CHECK_BOX_ID = 1;

// The program's window, the one whose context draws: the dialog's owner,
// which stays disabled while the dialog is open.
HWND owner_window() {
    GLFWwindow* main_window = glfwGetCurrentContext();
    return main_window != nullptr ? glfwGetWin32Window(main_window) : GetActiveWindow();
}

// Shows the dialog over the program's window and gives the chosen file.
// Nothing chosen is added to the system's recent files: a tool that hides
// files leaves no trace of them in every later dialog.
std::optional<std::filesystem::path> show(IFileDialog* dialog) {
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_DONTADDTORECENT))) {
        return std::nullopt;
    }
    // The owner is disabled while the dialog is open, so clicks on it do not
    // queue up; any input that does is dropped once the frame ends.
    hold_input_for_this_frame();
    // Cancel answers HRESULT_FROM_WIN32(ERROR_CANCELLED): nothing chosen.
    if (FAILED(dialog->Show(owner_window()))) return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
    wchar_t* name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return std::nullopt;
    std::filesystem::path path(name);
    CoTaskMemFree(name);
    return path;
}

}  // namespace

std::optional<std::filesystem::path> choose_file_to_open() {
    const ComScope com;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                dialog.put_void()))) {
        return std::nullopt;
    }
    return show(dialog.operator->());
}

std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name, DialogCheckBox* check_box) {
    const ComScope com;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                dialog.put_void()))) {
        return std::nullopt;
    }
    const std::wstring name = wide_of(proposed_name);
    if (!name.empty() && FAILED(dialog->SetFileName(name.c_str()))) return std::nullopt;
    // The box is one of the dialog's own controls. A dialog that cannot
    // carry it is not shown, as a dialog that cannot open.
    ComPtr<IFileDialogCustomize> controls;
    if (check_box != nullptr) {
        const std::wstring label = wide_of(check_box->label);
        if (FAILED(dialog->QueryInterface(IID_IFileDialogCustomize, controls.put_void())) ||
            FAILED(controls->AddCheckButton(CHECK_BOX_ID, label.c_str(), check_box->ticked ? TRUE : FALSE))) {
            return std::nullopt;
        }
    }
    std::optional<std::filesystem::path> chosen = show(dialog.operator->());
    // The box is read whatever closed the dialog: it keeps what the user
    // left it at, a cancelled dialog too.
    BOOL ticked = FALSE;
    if (check_box != nullptr && SUCCEEDED(controls->GetCheckButtonState(CHECK_BOX_ID, &ticked))) {
        check_box->ticked = ticked != FALSE;
    }
    return chosen;
}

}  // namespace orrelin::platform
