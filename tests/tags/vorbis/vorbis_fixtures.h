#pragma once
// Fixtures of the Vorbis comment tests, all made by outside tools (sox, flac,
// metaflac, oggenc, vorbiscomment, ffmpeg, mutagen), and the checks those tools make.
#include "base/job_host.h"
#include "support/tools.h"
#include "tags/vorbis/vorbis_tags.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>
#include <vector>

QT_BEGIN_NAMESPACE
// Readable lists in test failures.
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace plenvo::test {

// Records the messages an operation shows.
class RecordingHost : public JobHost {
public:
    int ShowMessage(const UserMessage& message) override
    {
        messages.push_back(message);
        return kIdOk;
    }
    std::vector<UserMessage> messages;
};

// A folder of its own for each test, and every tool the fixtures and checks use.
class VorbisToolTest : public testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac", "oggenc", "oggdec", "ogginfo",
                             "vorbiscomment", "oggz-validate", "ffmpeg", "python3");
        ASSERT_TRUE(m_dir.isValid());
    }
    QStringList filesInDir() const;

    QTemporaryDir m_dir;
    RecordingHost m_host;
};


bool WriteBytes(const QString& path, const QByteArray& bytes);

// A short FLAC (sox sweep, flac -8), optionally with metaflac edits applied.
QString MakeFlac(const QString& dir, const QString& name, double seconds = 1.0,
                 const QStringList& metaflacArgs = {});
// A short Ogg Vorbis file (oggenc), optionally with comments by vorbiscomment -w.
QString MakeOgg(const QString& dir, const QString& name, double seconds = 1.0,
                const QStringList& comments = {});
// Puts a metadata block right behind STREAMINFO (metaflac makes no APPLICATION
// blocks). STREAMINFO must not be the last block.
bool InsertFlacBlockAfterStreamInfo(const QString& path, int type, const QByteArray& body);
// A cue sheet of one track for `flac`'s 44.1 kHz fixtures.
QString WriteCueSheet(const QString& dir);

// A PNG of noise whose size is about `bytes` (ffmpeg), so it does not compress.
QString MakeCover(const QString& dir, const QString& name, int bytes);

// md5 of the decoded audio: `flac -d -c` or `oggdec -o -`.
QByteArray FlacAudioMd5(const QString& path);
QByteArray OggAudioMd5(const QString& path);

// `metaflac --list` block types in order ("STREAMINFO", "VORBIS_COMMENT", ...).
QStringList FlacBlockTypes(const QString& path);
// `metaflac --export-tags-to=-` and `vorbiscomment -l`, one entry a line.
QStringList MetaflacTags(const QString& path);
QStringList VorbiscommentTags(const QString& path);
// The Debian python3 (mutagen is a Debian package; a python3 earlier on PATH may
// not see it).
QString Python();

// The picture bytes mutagen decodes from the file's first picture (FLAC block or
// METADATA_BLOCK_PICTURE), empty when none.
QByteArray MutagenPicture(const QString& path);

// The file read back through our own reader into fresh values.
VorbisTags ReadBack(const QString& path, VorbisSide side);

} // namespace plenvo::test
