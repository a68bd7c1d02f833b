#pragma once
// MP3 files whose first frame carries a Xing or VBRI header with a right or a
// wrong frame count, made from lame output, each with what ffprobe reads of its
// stream: the table the single window and the batch list are judged on.
#include <QString>

#include <vector>

namespace plenvo::test {

struct VbrHeaderFile {
    QString name;          // "xing_mostly_cbr_0", "vbri_vbr_true", ...
    QString path;
    bool vbri = false;     // a VBRI header in place of lame's Xing header
    bool trueCount = false; // the header counts the frames the stream holds
    quint32 headerFrames = 0;
    // ffprobe: the frames it decodes (the header's frame left out), the bytes
    // of their packets, and the duration of the same stream with the true count.
    qint64 soundFrames = 0;
    qint64 soundBytes = 0;
    double trueSeconds = 0;

    // The frames' length in ms and their mean rate in kbit/s (44.1 kHz, 1152
    // samples a frame).
    double SoundMs() const { return soundFrames * 1152 * 1000.0 / 44100; }
    double MeanKbps() const { return soundBytes * 8.0 / (SoundMs() / 1000) / 1000; }
};

// The frame counts 0, 1, the true count and 0xFFFFFFFF, in a Xing and a VBRI
// header, of a mostly-CBR VBR stream (nearly every frame at 128 kbit/s, the
// first ones too) and of a true VBR one, written into `dir`. Empty when a tool
// (sox, lame, ffprobe) failed or a stream is not what it should be.
std::vector<VbrHeaderFile> MakeVbrHeaderFiles(const QString& dir);

} // namespace plenvo::test
