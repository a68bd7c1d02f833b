#pragma once
// The progress window's clock texts: the remaining-time countdown, the processing
// time and the end-of-run summary.
#include <QString>
#include <optional>

namespace plenvo {

// "1 hr 2 min 5 sec": the duration rounded to whole seconds first, hours and
// minutes only when not zero.
QString BatchTimeText(double seconds);

// The countdown started by an estimate; one Tick per second.
class BatchCountdown {
public:
    // A new estimate: the countdown restarts from it.
    void Start(double etaSeconds) { m_remaining = etaSeconds + 1.0; }
    // The text to show at this tick; none once the countdown has run out.
    std::optional<QString> Tick();
    double Remaining() const { return m_remaining; }

private:
    double m_remaining = 0.0;
};

// "3 files" / "1 file".
QString BatchFileCountText(int files);
// "2 from 3 files"; complete when every file was done.
QString BatchSummaryText(int done, int files);

} // namespace plenvo
