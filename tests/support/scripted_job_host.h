#pragma once
// The one test host of the core's long operations: its pump answers from a script
// and it counts everything the core reports.
#include "base/job_host.h"

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace plenvo::test {

class ScriptedJobHost : public plenvo::JobHost {
public:
    // --- script -----------------------------------------------------------------
    std::set<int> stopAt;          // Pump() number n (from 1) reports a stop
    int exitFrom = 0;              // every Pump() from this number on reports an exit (0: never)
    std::set<int> pauseAt;         // the pause point after Pump() number n waits (onPause runs)
    std::set<int> apeCancelAt;     // TakeApeCancelPending() is true after these pumps
    std::function<void(int)> onPump;
    std::function<void()> onPause;
    std::function<void(int)> onLibraryCheckPoint; // gets the 1-based count
    std::function<bool()> restore; // answer of RestoreWorkingCopy (false when unset)
    std::function<int(const plenvo::UserMessage&)> answer; // ShowMessage's button (IDOK)

    // --- state the core reads -------------------------------------------------------
    int position = 0;      // status bar position
    int convertPercent = 0;
    int pending = 0;       // m_nPendingSteps
    int bar = 0;           // the batch progress window's bar

    // --- what the core reported -------------------------------------------------------
    int pumps = 0;
    int pausePoints = 0;
    int pauses = 0;            // pause points that waited
    int pausesAfterStop = 0;   // pause points right after a pump that reported a stop
    int steps = 0;
    int countedSteps = 0;      // StepCounter::ProgressStepCount
    int convertStepsSent = 0;  // StepCounter::ConvertStepsSent
    int converterSavePositions = 0;
    int converterSteps = 0;    // counted or not (an uncounted one leaves convertPercent)
    int batchSteps = 0;        // counted or not (an uncounted one leaves pending)
    int batchStepsAfterNotice = 0;
    int batchStepsAfterStop = 0;
    int batchStepsUncounted = 0;
    int libraryCheckPoints = 0;
    int stopsSeen = 0;
    bool cancelSeen = false;
    int notices = 0;
    int restores = 0;
    std::vector<plenvo::UserMessage> messages;
    // BatchSend: every message with its wParam, in order.
    std::vector<std::pair<unsigned, int>> batchLog;
    int stopRequests = 0;
    int requestClears = 0;
    int endSounds = 0;

    bool Pump() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
        m_lastStop = stopAt.count(pumps) != 0 || (exitFrom > 0 && pumps >= exitFrom);
        return !m_lastStop;
    }
    void PausePoint() override
    {
        ++pausePoints;
        if (m_lastStop)
            ++pausesAfterStop;
        if (pauseAt.count(pumps)) {
            ++pauses;
            if (onPause)
                onPause();
        }
    }
    int ProgressPosition() override { return position; }
    void ProgressStep(plenvo::StepCounter counter) override
    {
        ++steps;
        if (position < 100)
            ++position;
        if (counter == plenvo::StepCounter::ProgressStepCount)
            ++countedSteps;
        else if (counter == plenvo::StepCounter::ConvertStepsSent)
            ++convertStepsSent;
    }
    int ConvertPercent() override { return convertPercent; }
    void ConverterSavePosition() override { ++converterSavePositions; }
    void ConverterStep() override
    {
        ++converterSteps;
        if (convertPercent < 99)
            ++convertPercent;
    }
    void ConverterStepLeavingCount() override { ++converterSteps; }
    int PendingSteps() override { return pending; }
    void BatchStep() override
    {
        ++batchSteps;
        if (bar < 99)
            ++bar;
        if (pending < 99)
            ++pending;
    }
    void BatchStepLeavingCount() override { ++batchSteps; }
    void BatchStepAfterNotice() override { ++batchStepsAfterNotice; }
    void BatchStepAfterStop() override
    {
        ++batchStepsAfterStop;
        if (pending >= 2)
            --pending;
    }
    void BatchStopSeen() override
    {
        ++stopsSeen;
        if (cancelSeen)
            return;
        cancelSeen = true;
        pending /= 2;
        if (pending == 0)
            pending = 1;
    }
    void BatchStopNotice() override
    {
        ++notices;
        if (pending < 1)
            pending = 1;
    }
    void BatchStepUncounted() override { ++batchStepsUncounted; }
    void LibraryCheckPoint() override
    {
        ++libraryCheckPoints;
        if (onLibraryCheckPoint)
            onLibraryCheckPoint(libraryCheckPoints);
    }
    // The progress window's side of the messages that move its bar.
    void BatchSend(unsigned message, int wParam) override
    {
        batchLog.emplace_back(message, wParam);
        switch (message) {
        case plenvo::kBatchMsgStep:
            if (wParam == 0 ? bar < 100 : bar < 99)
                ++bar;
            break;
        case plenvo::kBatchMsgUpdatePercent:
            if (bar > 0)
                --bar;
            break;
        case plenvo::kBatchMsgSavePercent: pending = bar; break;
        default: break;
        }
    }
    int BatchCount(unsigned message) const
    {
        int n = 0;
        for (const auto& m : batchLog)
            n += m.first == message ? 1 : 0;
        return n;
    }
    void SetPendingSteps(int steps) override { pending = steps; }
    void RequestStop() override { ++stopRequests; }
    void ClearJobRequests() override { ++requestClears; }
    void JobEndSound() override { ++endSounds; }
    bool TakeApeCancelPending() override { return apeCancelAt.count(pumps) != 0; }
    bool RestoreWorkingCopy() override
    {
        ++restores;
        return restore ? restore() : false;
    }
    int ShowMessage(const plenvo::UserMessage& message) override
    {
        messages.push_back(message);
        return answer ? answer(message) : plenvo::kIdOk;
    }

private:
    bool m_lastStop = false;
};

} // namespace plenvo::test
