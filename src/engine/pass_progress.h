#pragma once
// Progress of the level-and-gain pass: how many steps each window of each pass
// sends to the main window or to the batch progress window, and when.
#include "engine/level_gain_pass.h"

namespace plenvo::engine {

// Whole steps of a window from its share s (batch runs): fraction, share parity,
// carry and step parity are the pass's members; fold is the threshold at which
// the gathered fraction adds its whole part. 0 = no step in this window.
int WholeWindowSteps(double share, double& fraction, bool shareOdd, int& carry, bool& stepsOdd,
                     double fold);

class PassProgress {
public:
    PassProgress(JobHost& host, BatchPassProgress* batchProgress, bool batch, int bits,
                 int channels, int windowCount);

    void beginPass1Window(int window, qint64 frames);
    void advancePass1(qint64 frames);

    void beginPass2Window(int window, qint64 frames);
    // frames handled now; remaining = frames of the window not yet handled,
    // these included.
    void advancePass2(qint64 frames, qint64 remaining);
    // Batch pass 2 saw a stop: from now on the remaining steps are counted down.
    void stopSeen();

private:
    void step(bool pass2);

    JobHost& m_host;
    BatchPassProgress* m_batchProgress;
    bool m_batch;
    int m_bits;
    int m_channels;
    int m_windowCount;
    int m_windowsLeft = 1;
    long long m_interval = 0; // frames (pass 1) or channel elements (pass 2); <= 0: none
    long long m_counter = 0;
    bool m_pass1Off = false;
    bool m_afterStop = false;
    bool m_recompute = false;
};

} // namespace plenvo::engine
