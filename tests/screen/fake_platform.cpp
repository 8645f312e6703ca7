#include "screen/fake_platform.h"

#include <gtest/gtest.h>

#include "platform/file_dialogs.h"
#include "platform/window.h"
#include "platform/process.h"

namespace fake_platform {
namespace {

struct SaveAnswer {
    std::optional<std::filesystem::path> path;
    CheckBox check_box;
};

struct Script {
    std::deque<std::optional<std::filesystem::path>> open_answers;
    std::deque<SaveAnswer> save_answers;
    int open_shown = 0;
    std::vector<std::string> save_proposals;
    std::vector<SaveDialog> save_dialogs;
    int input_holds = 0;
};

Script& script() {
    static Script the_script;
    return the_script;
}

template <class Answer>
std::optional<Answer> next(std::deque<Answer>& answers, const char* dialog) {
    if (answers.empty()) {
        ADD_FAILURE() << "a " << dialog << " dialog was shown that the test did not expect";
        return std::nullopt;
    }
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

void answer_open(std::optional<std::filesystem::path> answer) { script().open_answers.push_back(std::move(answer)); }
void answer_save(std::optional<std::filesystem::path> answer, CheckBox check_box) {
    script().save_answers.push_back({std::move(answer), check_box});
}
int open_dialogs_shown() { return script().open_shown; }
const std::vector<std::string>& save_names_proposed() { return script().save_proposals; }
const std::vector<SaveDialog>& save_dialogs_shown() { return script().save_dialogs; }
int input_holds() { return script().input_holds; }
std::size_t unused_answers() { return script().open_answers.size() + script().save_answers.size(); }
void reset() { script() = Script{}; }

}  // namespace fake_platform

namespace orrelin::platform {

std::optional<std::filesystem::path> choose_file_to_open() {
    ++fake_platform::script().open_shown;
    return fake_platform::next(fake_platform::script().open_answers, "open").value_or(std::nullopt);
}

std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name, DialogCheckBox* check_box) {
    using fake_platform::CheckBox;
    fake_platform::script().save_proposals.push_back(proposed_name);
    fake_platform::script().save_dialogs.push_back(
        {proposed_name, check_box != nullptr ? std::optional(*check_box) : std::nullopt});
    std::optional<fake_platform::SaveAnswer> answer = fake_platform::next(fake_platform::script().save_answers, "save");
    if (!answer) return std::nullopt;
    if (answer->check_box != CheckBox::AS_SHOWN) {
        if (check_box == nullptr) {
            ADD_FAILURE() << "the test set the check box of a save dialog that carries none";
        } else {
            check_box->ticked = answer->check_box == CheckBox::TICKED;
        }
    }
    return answer->path;
}

void hold_input_for_this_frame() { ++fake_platform::script().input_holds; }

void exit_process(int status) {
    throw fake_platform::ProcessExit{status};
}

}  // namespace orrelin::platform
