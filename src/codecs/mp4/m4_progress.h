#pragma once
// Progress of the AAC and ALAC decoders and encoders: how many steps one file
// gets (the converting dialog's 99 or 89, halved when an encoder follows; the
// batch file's share with the carried fraction) and which units make a step.
#include "base/job_host.h"

#include <QtGlobal>

namespace plenvo::codecs {

struct M4Progress {
    ProgressTarget target = ProgressTarget::None;
    // Converter: an ACM output format for WAV is chosen (89 steps, else 99);
    // halve: an encoder follows in the same bar (the AAC-to-AAC driver).
    bool wavFormatChosen = false;
    bool halve = false;
    // Batch: this file's share of steps and the fraction carried between files.
    // Decoders read the carry; encoders write the new carry back.
    double stepsPerFile = 0;
    double* stepCarry = nullptr;
};

// How a decoder meets its host: progress, and its check points: none (the open
// file's workers), swallowing a stop (the restores) or acting on it (the
// converter and the batch; the batch also pauses).
struct M4DecodeControls {
    M4Progress progress;
    bool checkPoints = false;
    bool actOnStop = false;
    bool honourPause = false;
};
// The converter's decoders: steps on the converting dialog; a stop ends them.
M4DecodeControls ConverterDecodeControls(bool wavFormatChosen, bool halve);
// The batch decoders: the file's share of steps; they pause and a stop ends
// them. stepCarry is read, not written back.
M4DecodeControls BatchDecodeControls(double stepsPerFile, const double* stepCarry);

// The whole number of steps this file sends (0 = none).
int M4StepCount(const M4Progress& progress, bool updateCarry);

// Spreads steps over units (frames, packets, bytes); at most one step per add.
class M4Pacer {
public:
    M4Pacer() = default;
    // An encoder (encoder = true) writes the batch carry back and, in the
    // converter, spreads what is left of the bar (100 - its percent).
    M4Pacer(JobHost* host, const M4Progress& progress, quint64 units, bool encoder = false);
    void add(quint64 units);
    // After a stop in a batch normalization: the bar counts down what is left.
    void respread(quint64 unitsLeft, int pendingSteps);

private:
    JobHost* m_host = nullptr;
    ProgressTarget m_target = ProgressTarget::None;
    quint64 m_step = 0;
    quint64 m_counter = 0;
    bool m_afterNotice = false;
};

} // namespace plenvo::codecs
