#include "screen/fake_platform.h"

#include <gtest/gtest.h>

#include "platform/file_dialogs.h"
#include "platform/window.h"
#include "platform/process.h"

namespace fake_platform {
namespace {

struct Script {
    std::deque<std::optional<std::filesystem::path>> open_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    int open_shown = 0;
    std::vector<std::string> save_proposals;
    int input_holds = 0;
};

Script& script() {
    static Script the_script;
    return the_script;
}

std::optional<std::filesystem::path> next(std::deque<std::optional<std::filesystem::path>>& answers,
                                          const char* dialog) {
    if (answers.empty()) {
        ADD_FAILURE() << "a " << dialog << " dialog was shown that the test did not expect";
        return std::nullopt;
    }
    std::optional<std::filesystem::path> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

}  // namespace

void answer_open(std::optional<std::filesystem::path> answer) { script().open_answers.push_back(std::move(answer)); }
void answer_save(std::optional<std::filesystem::path> answer) { script().save_answers.push_back(std::move(answer)); }
int open_dialogs_shown() { return script().open_shown; }
const std::vector<std::string>& save_names_proposed() { return script().save_proposals; }
int input_holds() { return script().input_holds; }
std::size_t unused_answers() { return script().open_answers.size() + script().save_answers.size(); }
void reset() { script() = Script{}; }

}  // namespace fake_platform

namespace orrelin::platform {

std::optional<std::filesystem::path> choose_file_to_open() {
    ++fake_platform::script().open_shown;
    return fake_platform::next(fake_platform::script().open_answers, "open");
}

std::optional<std::filesystem::path> choose_file_to_save(const std::string& proposed_name) {
    fake_platform::script().save_proposals.push_back(proposed_name);
    return fake_platform::next(fake_platform::script().save_answers, "save");
}

void hold_input_for_this_frame() { ++fake_platform::script().input_holds; }

void exit_process(int status) {
    throw fake_platform::ProcessExit{status};
}

}  // namespace orrelin::platform
