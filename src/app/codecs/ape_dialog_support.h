#pragma once
// What the main dialog's APE methods share: the host that lets the APE loops
// pump, pause and report progress through the dialog, and the showing of their
// messages.
#include "codecs/common/ape_host.h"

class CPlenvov10Dlg;

namespace plenvo::codecs {

class DialogApeHost : public ApeHost {
public:
    explicit DialogApeHost(CPlenvov10Dlg& dlg) : m_dlg(dlg) {}
    bool Pump() override;
    void PausePoint() override;
    void ConverterStep() override;
    void BatchStep(bool afterNotice) override;
    void BatchStopNotice() override;
    int PendingSteps() override;
    bool TakeApeCancelPending() override;

private:
    CPlenvov10Dlg& m_dlg;
};

// The text of a message (not for FileError, which ReportFileError words).
QString ApeMessageText(const ApeMessage& message);
// Shows a message on the UI thread: a message box with the error (or information)
// icon, or the dialog's file-error box.
void ShowApeMessage(CPlenvov10Dlg& dlg, const ApeMessage& message);

} // namespace plenvo::codecs
