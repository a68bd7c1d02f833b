// Files of more than two channels in a batch list, through the adding probe and
// then Test and Normalize as the batch window runs them: every message names
// the listed file (never a decoded copy in the temporary folder or a hidden
// working name beside it) and says how many channels the file has; nothing is
// written for such a file. The files are made here by outside encoders (Ogg,
// AAC, FLAC) or with the channel field of their header written by hand (WAV,
// APE).
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_adder.h"
#include "batch/batch_list_model.h"
#include "batch/jobs/batch_job_table.h"
#include "batch/normalize/formats.h"
#include "batch/normalize/normalize_row_job.h"
#include "batch/test/test_row_job.h"
#include "codecs/common/ape_codec_test_support.h"
#include "settings/encoder_settings.h"
#include "support/batch_frame.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

// A 16-bit PCM WAV of `channels` channels, a tenth of a second of a ramp.
QByteArray PcmWav(int channels)
{
    const quint32 frames = 4410;
    const quint32 dataBytes = frames * quint32(channels) * 2;
    QByteArray out(44, '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, out.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, out.data() + at); };
    out.replace(0, 4, "RIFF");
    put32(4, 36 + dataBytes);
    out.replace(8, 8, "WAVEfmt ");
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, 44100);
    put32(28, 44100u * quint32(channels) * 2);
    put16(32, quint16(channels * 2));
    put16(34, 16);
    out.replace(36, 4, "data");
    put32(40, dataBytes);
    QByteArray data(int(dataBytes), '\0');
    for (quint32 i = 0; i < dataBytes / 2; ++i)
        qToLittleEndian(qint16((i % 2000) * 8 - 8000), data.data() + 2 * i);
    return out + data;
}

struct Case {
    const char* name;
    int batchType;
    TestFormat testFormat;
    int channels;
};

// Ogg 6, AAC 3, WAV 7/8/255, FLAC 7/8 (STREAMINFO holds 1 to 8), APE 7/8/255.
const Case kCases[] = {
    {"c6.ogg", kBatchOgg, TestFormat::Ogg, 6},
    {"c3.m4a", kBatchAac, TestFormat::M4a, 3},
    {"c7.wav", kBatchWav, TestFormat::Wav, 7},
    {"c8.wav", kBatchWav, TestFormat::Wav, 8},
    {"c255.wav", kBatchWav, TestFormat::Wav, 255},
    {"c7.flac", kBatchFlac, TestFormat::Flac, 7},
    {"c8.flac", kBatchFlac, TestFormat::Flac, 8},
    {"c7.ape", kBatchApe, TestFormat::Ape, 7},
    {"c8.ape", kBatchApe, TestFormat::Ape, 8},
    {"c255.ape", kBatchApe, TestFormat::Ape, 255},
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ChannelCounts : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc");
        ASSERT_TRUE(m_dir.isValid() && m_scratch.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("music")));
    }

    // The case's file in the music folder.
    QString Make(const Case& c)
    {
        const QString path = m_dir.filePath(QStringLiteral("music/") + c.name);
        const QString ext = QFileInfo(path).suffix();
        const QString wav = m_dir.filePath("source.wav");
        const QString n = QString::number(c.channels);
        if (ext == "wav") {
            EXPECT_TRUE(WriteAll(path, PcmWav(c.channels)));
        } else if (ext == "ape") {
            // A stereo APE whose header is then made to say the case's channels.
            EXPECT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 0.5));
            EXPECT_TRUE(apecodectest::EncodeApeFixture(wav, path));
            QByteArray bytes = ReadAll(path);
            const int at = int(qFromLittleEndian<quint32>(bytes.constData() + 8)) + 18;
            EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + at), 2);
            qToLittleEndian(quint16(c.channels), bytes.data() + at);
            EXPECT_TRUE(WriteAll(path, bytes));
        } else {
            EXPECT_TRUE(RunTool("sox", {"-n", "-c", n, "-r", "44100", "-b", "16", wav, "synth", "1",
                                        "pinknoise", "vol", "0.5"}).ok());
            if (ext == "ogg")
                EXPECT_TRUE(RunTool("oggenc", {"-Q", "-o", path, wav}).ok());
            else if (ext == "flac")
                EXPECT_TRUE(RunTool("flac", {"-s", "-f", "--channel-map=none", "-o", path, wav}).ok());
            else
                EXPECT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", path}).ok());
            // The outside tools agree on the count.
            const QByteArray probed = RunToolOutput("ffprobe", {"-v", "error", "-show_entries",
                                                                "stream=channels", "-of", "csv=p=0", path})
                                          .value_or(QByteArray());
            EXPECT_EQ(probed.trimmed().toInt(), c.channels) << c.name;
        }
        QFile::remove(wav);
        return path;
    }

    // What every message of a run about the file must be.
    void ExpectNamedWithCount(const QStringList& said, const QString& path, const Case& c, const char* what)
    {
        const QString expected = LoadString(sid::kBatchChannelsUnsupported).arg(path, QString::number(c.channels));
        for (const QString& text : said) {
            EXPECT_FALSE(text.contains(m_scratch.path())) << what << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QDir::tempPath() + "/plenvo")) << what << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("/." + QFileInfo(path).fileName())) << what << ": " << text.toStdString();
            EXPECT_EQ(text.toStdString(), expected.toStdString()) << what;
        }
    }

    static QStringList Texts(const ScriptedJobHost& host)
    {
        QStringList texts;
        for (const UserMessage& m : host.messages)
            texts.append(UserMessageText(m).value_or(QString()));
        return texts;
    }

    QTemporaryDir m_dir;
    QTemporaryDir m_scratch;
};

TEST_P(ChannelCounts, EveryMessageNamesTheListedFileAndItsChannels)
{
    const Case c = GetParam();
    const QString path = Make(c);
    const QByteArray sha = Sha256Sum(path);

    // The listing shows the count in the row; an AAC file it refuses is named
    // in the listing's own sentence, unticked.
    ScriptedJobHost listing;
    BatchListModel list(c.batchType);
    ProbeSettings settings;
    settings.outputType = kBatchWav;
    BatchAdder(list, settings, &listing).AddFiles({path});
    ASSERT_EQ(list.fileRowCount(), 1);
    EXPECT_EQ(list.fileRow(0).text(BatchColumn::Channels), QString::number(c.channels));
    const QStringList listed = Texts(listing);
    if (c.batchType == kBatchAac) {
        EXPECT_EQ(listed, QStringList{"Sorry, but the file " + path
                                      + " has unsupported by the program, format of sound data. The file has"
                                        " an amount of channels, more than 2."});
        EXPECT_FALSE(list.fileRow(0).checked);
    } else {
        EXPECT_EQ(listed, QStringList{});
    }

    for (const int operation : {kBatchTest, kBatchNormalize}) {
        SCOPED_TRACE(operation == kBatchTest ? "Test" : "Normalize");
        // A run over the row as the user leaves it ticked (again, after a listing refused it).
        list.setAllChecked(true);
        ScriptedJobHost host;
        std::unique_ptr<BatchRowJob> job;
        if (operation == kBatchTest) {
            TestOptions o;
            o.useDatabase = false;
            o.scratchFolder = m_scratch.path();
            job = std::make_unique<TestRowJob>(c.testFormat, o);
        } else {
            BatchNormalizeOptions b;
            b.bitScale = 16;
            b.targetLeft = b.targetRight = 86;
            b.useDatabase = false;
            job = std::make_unique<NormalizeRowJob>(MakeHookForType(c.batchType, EncoderSettings{}),
                                                    NormalizeOptionsFrom(b));
        }
        ASSERT_EQ(RunInBatchFrame(operation, *job, list, &host), BatchJobEnd::Finished);
        const QStringList said = Texts(host);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        ExpectNamedWithCount(said, path, c, operation == kBatchTest ? "Test" : "Normalize");
        EXPECT_FALSE(list.fileRow(0).checked);
        EXPECT_EQ(Sha256Sum(path), sha);
        EXPECT_EQ(QDir(m_dir.filePath("music")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(path).fileName()});
        EXPECT_TRUE(QDir(m_scratch.path()).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ChannelCounts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return CaseName(i.param.name);
                         });

} // namespace
