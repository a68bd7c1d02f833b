#pragma once
// The main dialog as the host of every long operation of the core, and the
// showing of the core's messages. Construct one where an operation starts; it
// forwards to the dialog's pump, pause protocol and progress windows.
#include "base/job_host.h"

class CPlenvov10Dlg;

namespace plenvo {

class DialogJobHost : public JobHost {
public:
    explicit DialogJobHost(CPlenvov10Dlg& dialog) : m_dlg(dialog) {}

    bool Pump() override;
    void PausePoint() override;

    int ProgressPosition() override;
    void ProgressStep(StepCounter counter) override;

    int ConvertPercent() override;
    void ConverterSavePosition() override;
    void ConverterStep() override;
    void ConverterStepLeavingCount() override;

    int PendingSteps() override;
    void BatchStep() override;
    void BatchStepLeavingCount() override;
    void BatchStepAfterNotice() override;
    void BatchStepAfterStop() override;
    void BatchStopSeen() override;
    void BatchStopNotice() override;
    void BatchStepUncounted() override;
    bool TakeApeCancelPending() override;

    void LibraryCheckPoint() override;

    bool RestoreWorkingCopy() override;

    int ShowMessage(const UserMessage& message) override;
    void WaitForEvents(int ms) override;

private:
    CPlenvov10Dlg& m_dlg;
};

// Shows a message (a file error through the dialog's ReportFileError, any other
// form in a message box with its icon and buttons) and returns the button
// pressed; IDOK when nothing is shown. From a worker thread it runs on the UI
// thread and waits for the answer.
int ShowUserMessage(CPlenvov10Dlg& dialog, const UserMessage& message);

} // namespace plenvo
