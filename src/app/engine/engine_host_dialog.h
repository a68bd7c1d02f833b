#pragma once
// The main dialog as the host of the WAV engine, and the showing of the engine's
// messages. Used by the dialog's engine methods and by other dialog code that
// runs an engine call (batch steps, encoders).
#include "app/globals.h"
#include "engine/engine_host.h"
#include "engine/engine_messages.h"
#include "platform/system/file_io.h"

#include <QString>

class CPlenvov10Dlg;

namespace plenvo::engine {

// Pump, stop, pause and exit through the dialog's protocol; progress to the
// status-bar bar, the title and the taskbar, or to the batch progress window.
class DialogEngineHost : public EngineHost {
public:
    explicit DialogEngineHost(CPlenvov10Dlg& dlg) : m_dlg(dlg) {}

    bool Checkpoint() override;
    bool Pump() override;
    int ProgressPosition() override;
    void ProgressStep(StepCounter counter) override;
    int PendingSteps() override;
    void BatchStep() override;
    void BatchStepAfterStop() override;
    void BatchStopSeen() override;
    bool RestoreWorkingCopy() override;

private:
    CPlenvov10Dlg& m_dlg;
};

// The text of a message; <path> is subjectPath or outputPath by the message's
// role. Empty for MessageForm::None and FileError (ReportFileError words that).
QString EngineMessageText(const EngineMessage& message, const QString& subjectPath,
                          const QString& outputPath = QString());

// Shows a message (error icon; Yes/No when it offers another file) and returns
// the box's answer (IDOK when nothing was shown).
int ShowEngineMessage(CPlenvov10Dlg& dlg, const EngineMessage& message,
                      const QString& subjectPath, const QString& outputPath = QString());

} // namespace plenvo::engine
