#pragma once
// Judging a frame-gain result against mp3gain's on a copy of the same file: every
// byte before the last frame is mp3gain's, the last frame and what follows it are
// the original's.
#include "codecs/info/mpa_audio_file.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace mp3gaintest {

// Where the last frame begins, by the stream reader (-1 when there is none).
inline qint64 LastFrameOffset(const QString& file)
{
    CMPAAudioFile audio(file);
    std::unique_ptr<CMPAAudioFrame> last(audio.GetFrame(CMPAAudioFile::Last));
    return last ? qint64(last->m_dwOffset) : -1;
}

inline ::testing::AssertionResult SameAsMp3gain(const QByteArray& got, const QByteArray& mp3gain,
                                                const QByteArray& original, qint64 lastFrame)
{
    if (lastFrame <= 0)
        return ::testing::AssertionFailure() << "no last frame";
    if (got.size() != original.size() || mp3gain.size() != original.size())
        return ::testing::AssertionFailure() << "sizes differ";
    for (qint64 i = 0; i < lastFrame; ++i) {
        if (got[i] != mp3gain[i])
            return ::testing::AssertionFailure() << "first difference from mp3gain at byte " << i
                                                 << " (last frame at " << lastFrame << ")";
    }
    if (got.mid(lastFrame) != original.mid(lastFrame))
        return ::testing::AssertionFailure() << "the last frame or the bytes after it changed";
    return ::testing::AssertionSuccess();
}

} // namespace mp3gaintest
