#pragma once
// Pause/stop switches and progress pacing shared by the decoder and the analyses.

#include "platform/mp3lib/mp3lib.h"

#include <cstdint>

namespace plenvo::mp3lib_detail {

// Clears both switches; called when a decoder or an analysis starts.
void resetSwitches();
bool stopRequested();

// A check point: LibraryCheckPoint() of the host, then wait while paused (notifying about every
// 20 ms). False when a stop was requested.
bool checkpoint(JobHost* notify);

// Spreads the progress steps of one analysis over its work units.
class StepPacer {
public:
    StepPacer(JobHost* notify, JobHost* batchProgress, int* progressSteps, int batch,
              std::uint64_t totalUnits);
    // `doneUnits` of the total are done: send the steps due so far.
    void advance(std::uint64_t doneUnits);
    // Successful end: send whatever is still owed.
    void finish();

private:
    void sendOne();

    JobHost* m_target = nullptr;
    int* m_counter = nullptr;       // Test use: the caller's count, raised per step
    bool m_batch = false;
    std::uint64_t m_total = 0;
    std::int64_t m_steps = 0;       // steps to send in all
    std::int64_t m_sent = 0;
};

} // namespace plenvo::mp3lib_detail
