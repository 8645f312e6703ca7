// How far a long run has come, told as it goes, and the way to stop it.
//
// A hide or a reveal on a big photo takes seconds on the program's one
// thread. The engine reports each step it enters and how far through it is,
// often enough (a row decoded, a piece compressed) for whoever watches to show
// it; the watcher's answer says whether the run goes on. A run that is told to
// stop gives up at that report with ErrorCode::STOPPED, before anything is
// written. A run nobody watches (the command line, the tests) never stops.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "base/result.h"

namespace orrelin {

// The steps of a run, in the order a run takes them.
enum class RunStep : std::uint8_t {
    READING_PHOTO,  // decoding the carrier photo
    DERIVING_KEY,   // the hardened vault's key derivation: one call, told before and after
    HIDING_FILE,    // writing the sealed bits into the picture
    WRITING_VAULT,  // compressing the vault's pixels
    SAVING_VAULT,   // writing the vault's file, then flushing it to the disk
    READING_VAULT,  // decoding the vault's rows and taking its bits
    SAVING_FILE,    // writing the revealed file
};

class Progress {
public:
    // Told each report: the step and how far through it the run is, from 0
    // to 1. Answers false when the run is to stop.
    using Watcher = std::function<bool(RunStep step, double done)>;

    Progress() = default;  // nobody watches: the run never stops
    explicit Progress(Watcher watcher) : watcher_(std::move(watcher)) {}

    // The run enters `step`. False when it is to stop, and from then on.
    bool begin(RunStep step) const {
        step_ = step;
        return tell(0.0);
    }
    // The run has done `part` of the `whole` of the current step.
    bool advance(std::uint64_t part, std::uint64_t whole) const {
        return tell(whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole));
    }
    bool stopped() const { return stopped_; }

private:
    bool tell(double done) const {
        if (!stopped_ && watcher_ && !watcher_(step_, done)) stopped_ = true;
        return !stopped_;
    }

    Watcher watcher_;
    // A report changes nothing the run reads but these: every function of a
    // run takes its Progress as const and may report.
    mutable RunStep step_ = RunStep::READING_PHOTO;
    mutable bool stopped_ = false;
};

// What a run gives up with where a report's answer was to stop:
//   if (!progress.begin(RunStep::HIDING_FILE)) return run_stopped();
inline Error run_stopped() { return fail(ErrorCode::STOPPED); }

}  // namespace orrelin
