// Helpers for the ACM tests: WAV files, the outside tools, and the block loop
// the program runs over a stream.
#pragma once

#include "platform/acm/acm.h"
#include "support/tools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <vector>

namespace acmtest {

using namespace plenvo::acm;

using plenvo::test::HaveTool;

// Files ffmpeg makes from one sox-made source (44100 Hz stereo, 16-bit,
// "source.wav"): "<name>.wav" for every entry.
struct CodecFixture {
    const char* name;
    QStringList ffmpegArgs;
    uint16_t tag;
};
void PrintTo(const CodecFixture& f, std::ostream* os);
const std::vector<CodecFixture>& codecFixtures();
// The folder holding them, made once for all test processes of the build;
// empty when sox or ffmpeg could not make every file (a test failure).
QString fixtureDir();

struct Wav {
    QByteArray fmt;   // "fmt " body
    QByteArray data;  // "data" body
    WAVEFORMATEX format() const;
};
std::optional<Wav> readWav(const QString& path);
bool writeWav(const QString& path, const QByteArray& fmt, const QByteArray& data);
bool writeWav(const QString& path, const WAVEFORMATEX& format, const QByteArray& data);

struct Converted {
    MMRESULT result = MMSYSERR_NOERROR;  // first failure of the open, size, prepare or a convert
    QByteArray out;
};
// Runs src -> dst the way the program does: blocks of `block` source bytes,
// START|BLOCKALIGN first, BLOCKALIGN after, END on the last, unconsumed bytes
// offered again. `capacity` 0 takes the destination size from acmStreamSize.
Converted convertBlocks(const WAVEFORMATEX& src, const WAVEFORMATEX& dst, const QByteArray& data,
                        uint32_t block = 204800, uint32_t capacity = 0);

// 16-bit PCM decoded by ffmpeg, in the file's own rate and channels.
std::optional<QByteArray> ffmpegDecode(const QString& path);
// 16-bit PCM read by sox, in the file's own rate and channels.
std::optional<QByteArray> soxDecode(const QString& path);

// Signal-to-error ratio of b against a over their common 16-bit samples.
double snrDb(const QByteArray& a, const QByteArray& b);

} // namespace acmtest
