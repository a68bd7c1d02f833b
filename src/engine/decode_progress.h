#pragma once
// Progress pacing shared by the decoders that write a canonical PCM WAV: how many
// written bytes make one progress step.
#include <QtGlobal>

namespace plenvo::engine {

class DecodeProgressPacer {
public:
    // Converter decoders: 99 steps per conversion, 89 when a WAV output format for
    // the ACM is chosen; half (49, 39) when an encoder follows.
    static DecodeProgressPacer ForConverter(quint64 expectedDataSize, bool wavFormatChosen,
                                            bool encoderFollows);
    // Batch decoders: the file's share of steps (m_dStepsPerFile) and the carried
    // fraction (m_dStepCarry, read only here).
    static DecodeProgressPacer ForBatch(quint64 expectedDataSize, double stepsPerFile,
                                        double stepCarry);

    bool enabled() const { return m_stepBytes > 0; }
    quint64 stepBytes() const { return m_stepBytes; }
    int steps() const { return m_steps; }

    // Counts a written block; true when one step is due (at most one per block).
    bool add(quint64 bytes);

private:
    quint64 m_stepBytes = 0; // 0 = progress off
    int m_steps = 0;
    quint64 m_counter = 0;
};

} // namespace plenvo::engine
