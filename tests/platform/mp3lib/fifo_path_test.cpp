// A FIFO (or any file that is not a regular one) at the path is refused at
// once by every entry point that reads a file; none may wait in open() for a
// writer that never comes.
#include "platform/mp3lib/mp3lib.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plenvo;

TEST(Mp3LibFifoPath, EveryEntryPointRefusesAFifo)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    float g[4] = {1, 2, 3, 4};

    HBE_DECODE decoder = 0;
    uint32_t frames = 0, rate = 0, channels = 0;
    EXPECT_EQ(beInitDecoder(fifo, nullptr, dir.filePath("out.wav"), &decoder, &frames, &rate, &channels, 0),
              kMp3LibFailed);
    beCloseDecode(decoder, nullptr);
    EXPECT_EQ(beGetRadioGain(fifo, nullptr, nullptr, &g[0], &g[1], &g[2], &g[3], nullptr, 0, 0), kMp3LibFailed);
    EXPECT_EQ(RMS(fifo, 0, nullptr, nullptr, 2, 16, &g[0], &g[1], &g[2], &g[3], nullptr, 1, 0), kMp3LibFailed);
    EXPECT_EQ(g[0], 1.0f);
    EXPECT_EQ(g[3], 4.0f);
}
