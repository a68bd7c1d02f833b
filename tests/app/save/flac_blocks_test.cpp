// The metadata blocks of a FLAC written from new frames, by the window's Save
// and by batch Normalize: each kind of block stays in its place, the seek table
// comes back with the source's points filled in for the new frames, and flac -t
// passes. metaflac judges.
#include "app/shell_fixture.h"
#include "batch/normalize/normalize_support.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <vector>

using namespace plenvo;
using plenvo::test::ReadAll;
using plenvo::test::RunTool;
using plenvo::test::WriteAll;

namespace {

// Block types in file order, as metaflac lists them.
QStringList BlockTypes(const QString& flac)
{
    QStringList types;
    bool blockStart = false;
    for (const QByteArray& line : RunTool("metaflac", {"--list", flac}).out.split('\n')) {
        if (blockStart && line.startsWith("  type: "))
            types << QString::fromUtf8(line.mid(8)).section(' ', 1).remove('(').remove(')');
        blockStart = line.contains("METADATA block #"); // APPLICATION data runs into it
    }
    return types;
}

// The seek points metaflac lists, each checked against the file: its offset
// lies inside the file on a frame header, and the sample numbers rise; the
// placeholders come last. roundTo: each sample number rounded down to a
// multiple of it (where the frames it stood on were of another size).
QString SeekPoints(const QString& flac, qint64 roundTo = 1)
{
    const QByteArray bytes = ReadAll(flac);
    const qsizetype frames = plenvo::test::FlacFramesOffset(bytes);
    QString out;
    qint64 previous = -1;
    const auto list = RunTool("metaflac", {"--list", "--block-type=SEEKTABLE", flac}).out;
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray l = raw.trimmed();
        if (!l.startsWith("point "))
            continue;
        if (l.endsWith(": PLACEHOLDER")) {
            out += QStringLiteral("placeholder ");
            previous = std::numeric_limits<qint64>::max();
            continue;
        }
        const qsizetype s = l.indexOf("sample_number="), o = l.indexOf("stream_offset=");
        const qint64 sample = l.mid(s + 14, l.indexOf(',', s) - s - 14).toLongLong();
        const qint64 at = frames + l.mid(o + 14, l.indexOf(',', o) - o - 14).toLongLong();
        if (!plenvo::test::IsFlacFrameAt(bytes, at))
            out += QStringLiteral("point %1 not on a frame; ").arg(sample);
        if (sample <= previous)
            out += QStringLiteral("point %1 after %2; ").arg(sample).arg(previous);
        previous = sample;
        out += QString::number(sample / roundTo * roundTo) + ' ';
    }
    return out;
}

bool Metaflac(const QStringList& args) { return RunTool("metaflac", args).ok(); }

// An APPLICATION block (id "Plnv") put right behind STREAMINFO, as a tool that
// knows only its own block writes it.
bool InsertApplication(const QString& flac)
{
    QByteArray bytes = ReadAll(flac);
    if (!bytes.startsWith("fLaC") || bytes.size() < 42)
        return false;
    const QByteArray body = "Plnvapp data";
    QByteArray block(1, char(2));
    block += char(0);
    block += char(0);
    block += char(body.size());
    bytes[4] = char(uchar(bytes[4]) & 0x7F); // STREAMINFO is no longer the last
    bytes.insert(4 + 4 + 34, block + body);
    return WriteAll(flac, bytes);
}

// The comment block's vendor string replaced (as another encoder names itself),
// the block's length fixed.
bool SetVendor(const QString& flac, const QByteArray& vendor)
{
    QByteArray bytes = ReadAll(flac);
    qsizetype at = 4;
    while (at + 4 <= bytes.size() && (uchar(bytes[at]) & 0x7F) != 4) {
        if (uchar(bytes[at]) & 0x80)
            return false;
        at += 4 + ((uchar(bytes[at + 1]) << 16) | (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]));
    }
    if (at + 8 > bytes.size())
        return false;
    const quint32 old = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    const quint32 length = (uchar(bytes[at + 1]) << 16) | (uchar(bytes[at + 2]) << 8) | uchar(bytes[at + 3]);
    const quint32 now = length - old + quint32(vendor.size());
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(quint32(vendor.size()), size.data());
    bytes.replace(at + 4, 4 + qsizetype(old), size + vendor);
    bytes[at + 1] = char(now >> 16);
    bytes[at + 2] = char(now >> 8);
    bytes[at + 3] = char(now);
    return WriteAll(flac, bytes);
}

struct BlocksCase {
    const char* name;
    // flac's arguments beside -s -f -o, and what is done to its file after.
    QStringList flacArgs;
    bool (*after)(const QString& flac, const QString& folder);
    QStringList types; // what the file holds before and after every write
    // The new frames' size where the source's differ (its points then stand on
    // the new frames that hold them); 0: the same frames, the same points.
    qint64 newFrameSamples = 0;
};

const QStringList kFlacDefaultTypes{"STREAMINFO", "SEEKTABLE", "VORBIS_COMMENT", "PADDING"};

const BlocksCase kBlocksCases[] = {
    // flac's own default: a point every 10 seconds and 8 KiB of padding.
    {"SeekTable", {}, nullptr, kFlacDefaultTypes},
    // Other tables flac makes: a point every second, ten points spread evenly,
    // one point (every 4096 seconds), points with placeholders behind them.
    {"SeekEverySecond", {"-S", "1s"}, nullptr, kFlacDefaultTypes},
    {"TenSeekPoints", {"-S", "10x"}, nullptr, kFlacDefaultTypes},
    {"SeekEvery4096Seconds", {"-S", "4096s"}, nullptr, kFlacDefaultTypes},
    {"SeekPlaceholders", {"-S", "10s", "-S", "X", "-S", "X"}, nullptr, kFlacDefaultTypes},
    // Frames of 1152 samples, the new ones of 4096: every point is kept, on the
    // new frame that holds the source's point.
    {"SeekEverySecondOtherFrames", {"-S", "1s", "--blocksize=1152"}, nullptr, kFlacDefaultTypes, 4096},
    {"SeekTableCueSheetApplication",
     {},
     [](const QString& flac, const QString& folder) {
         const QString cue = folder + "/c.cue";
         return WriteAll(cue, "FILE \"s.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                              "  TRACK 02 AUDIO\n    INDEX 01 00:12:00\n")
             && Metaflac({"--import-cuesheet-from=" + cue, "--no-cued-seekpoints", flac}) && InsertApplication(flac);
     },
     {"STREAMINFO", "APPLICATION", "SEEKTABLE", "VORBIS_COMMENT", "CUESHEET", "PADDING"}},
    // No seek table: none is made; the padding stays where it was.
    {"PaddingOnly", {"--no-seektable"}, nullptr, {"STREAMINFO", "VORBIS_COMMENT", "PADDING"}},
    // Comments of another encoder that name no field the program knows (its
    // vendor string is no "reference" one): kept as they stand, with the
    // table metaflac added.
    {"ForeignCommentsOnly",
     {"--no-seektable"},
     [](const QString& flac, const QString&) {
         return Metaflac({"--remove-all-tags", "--set-tag=CUSTOM=kept", flac})
             && Metaflac({"--add-seekpoint=10s", flac}) && SetVendor(flac, "Lavf59.27.100");
     },
     {"STREAMINFO", "SEEKTABLE", "VORBIS_COMMENT", "PADDING"}},
};

enum class Writer { WindowSave, BatchNormalize };

struct BlocksParam {
    BlocksCase c;
    Writer writer;
};

class FlacBlocksTest : public ShellTest, public ::testing::WithParamInterface<BlocksParam> {
protected:
    void TearDown() override
    {
        releaseOpenFile();
        ShellTest::TearDown();
    }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
};

} // namespace

TEST_P(FlacBlocksTest, KeepTheirPlacesAndGetANewSeekTable)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac");
    const BlocksCase& c = GetParam().c;
    const QString wav = path("s.wav");
    // 25 seconds: flac's table holds three points.
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "25", "sine",
                                "220-3000", "sine", "330-900", "vol", "0.4"})
                    .ok());
    const QString flac = path("f.flac");
    ASSERT_TRUE(RunTool("flac", QStringList{"-s", "-f"} + c.flacArgs + QStringList{"-o", flac, wav}).ok());
    if (c.after)
        ASSERT_TRUE(c.after(flac, m_dir.path()));
    ASSERT_EQ(BlockTypes(flac), c.types);
    const QString pointsBefore = SeekPoints(flac, std::max<qint64>(c.newFrameSamples, 1));
    ASSERT_EQ(pointsBefore.isEmpty(), !c.types.contains("SEEKTABLE")) << pointsBefore.toStdString();
    const QByteArray cueBefore = RunTool("metaflac", {"--export-cuesheet-to=-", flac}).out;
    const QByteArray tagsBefore = RunTool("metaflac", {"--export-tags-to=-", flac}).out;

    if (GetParam().writer == Writer::WindowSave) {
        CPlenvov10Dlg& d = makeDialog();
        const QString half = path("half.wav");
        ASSERT_TRUE(RunTool("sox", {flac, "-b", "16", "-t", "wav", half, "vol", "0.5"}).ok());
        const QString working = AdoptOpenFile(d, flac, FILE_TYPE_FLAC);
        ASSERT_TRUE(WriteAll(working, ReadAll(half)));
        d.m_wFormatTag = 1;
        d.m_bModified = 1;
        d.OnFileSave();
        ASSERT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    } else {
        batch::NormalizeOptions o;
        o.showDb = true;
        o.targetLeft = o.targetRight = 84;
        plenvo::test::ScriptedJobHost host;
        const batch::test::JobReport r =
            batch::test::RunNormalizeJob(*batch::MakeFlacHook(5, true), {batch::test::RowFor(flac, 16)}, o, &host);
        ASSERT_EQ(r.rows[0].outcome, batch::RowOutcome::Normalized);
    }

    EXPECT_EQ(BlockTypes(flac), c.types);
    EXPECT_TRUE(RunTool("flac", {"-s", "-t", flac}).ok());
    // The source's points, filled in for the new frames.
    EXPECT_EQ(SeekPoints(flac).toStdString(), pointsBefore.toStdString());
    EXPECT_EQ(RunTool("metaflac", {"--export-cuesheet-to=-", flac}).out, cueBefore);
    EXPECT_EQ(RunTool("metaflac", {"--export-tags-to=-", flac}).out, tagsBefore);
}

namespace {

std::vector<BlocksParam> AllBlocksParams()
{
    std::vector<BlocksParam> params;
    for (const BlocksCase& c : kBlocksCases)
        for (Writer w : {Writer::WindowSave, Writer::BatchNormalize})
            params.push_back({c, w});
    return params;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Layouts, FlacBlocksTest, ::testing::ValuesIn(AllBlocksParams()),
    [](const auto& info) {
        return std::string(info.param.c.name)
            + (info.param.writer == Writer::WindowSave ? "_WindowSave" : "_BatchNormalize");
    });
