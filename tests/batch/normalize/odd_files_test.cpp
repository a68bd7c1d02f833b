// Odd and damaged inputs in a batch list, through batch normalization in place
// and batch converting, each judged from outside: the link stays a link and the
// file it names is normalized; a hard link's other name keeps the old content
// whole; FLACs whose frames disagree with their stream information, WAVs whose
// headers claim more than the file holds or whose data ends inside a frame are
// given up with a message naming them and stay byte for byte as they were; a
// 255-byte name and a name holding the bytes FF FE are listed and processed
// like any other, leaving no temporary behind.
#include "base/string_ids.h"
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/folder_walk.h"
#include "batch/jobs/batch_job_table.h"
#include "normalize_support.h"
#include "platform/system/file_io.h"
#include "platform/system/file_names.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plenvo::batch::test {
namespace {

using plenvo::test::ScriptedJobHost;

QByteArray Native(const QString& path)
{
    return NativeFileName(path);
}

// The bytes of a file read through the name's own bytes (Qt's file classes
// cannot open a name that is not UTF-8).
QByteArray Bytes(const QString& path)
{
    ScopedFile fd(OpenRead(path));
    if (!fd.isValid())
        return "<missing>";
    QByteArray all(int(GetFileSize64(fd.get())), Qt::Uninitialized);
    if (ReadAt(fd.get(), all.data(), all.size(), 0) != all.size())
        return "<unreadable>";
    return all;
}

QByteArray ShaOf(const QString& path)
{
    return QCryptographicHash::hash(Bytes(path), QCryptographicHash::Sha256);
}

// Every entry of a folder as raw bytes, hidden ones included.
QList<QByteArray> RawNames(const QString& folder)
{
    QList<QByteArray> out;
    DIR* d = ::opendir(Native(folder).constData());
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray n(e->d_name);
        if (n != "." && n != "..")
            out.append(n);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// An outside tool is given a plain name: a hard link to the same file.
QString PlainAlias(const QString& path, const QString& alias)
{
    ::unlink(Native(alias).constData());
    return ::link(Native(path).constData(), Native(alias).constData()) == 0 ? alias : QString();
}

bool IsSymlink(const QString& path)
{
    struct stat st;
    return ::lstat(Native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

nlink_t LinkCount(const QString& path)
{
    struct stat st;
    return ::stat(Native(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

QString ReadLink(const QString& path)
{
    char buf[4096];
    const ssize_t n = ::readlink(Native(path).constData(), buf, sizeof buf);
    return n < 0 ? QString() : FileNameFromNative(QByteArray(buf, int(n)));
}

// Patches bytes of a file in place.
bool Patch(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QByteArray all = ReadAll(path);
    if (offset + bytes.size() > all.size())
        return false;
    all.replace(int(offset), bytes.size(), bytes);
    return WriteAll(path, all);
}

// A FLAC's STREAMINFO sample rate (20 bits at byte 18 of the file, after "fLaC"
// and the block header) set to rate.
bool SetStreamInfoRate(const QString& flac, quint32 rate)
{
    QByteArray all = ReadAll(flac);
    if (all.size() < 22 || !all.startsWith("fLaC"))
        return false;
    auto* p = reinterpret_cast<uchar*>(all.data()) + 18;
    p[0] = uchar(rate >> 12);
    p[1] = uchar(rate >> 4);
    p[2] = uchar((p[2] & 0x0F) | ((rate & 0x0F) << 4));
    return WriteAll(flac, all);
}

QString MessageText(const UserMessage& m)
{
    return UserMessageText(m).value_or(QString());
}

class OddFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "flac", "ffmpeg");
        ASSERT_TRUE(m_dir.isValid());
        m_base = m_dir.filePath("base.wav");
        ASSERT_TRUE(plenvo::test::MakeSoxSweepWav(m_base, 44100, 2, 0.5));
        QDir().mkpath(m_dir.filePath("list"));
    }
    // A copy of the sweep at path (any bytes in its name).
    bool CopyBase(const QString& path)
    {
        const QByteArray b = ReadAll(m_base);
        ScopedFile fd(CreateAlways(path));
        return fd.isValid() && plenvo::WriteAll(fd.get(), b.constData(), b.size(), 0);
    }
    // QTemporaryDir cannot remove names that are not UTF-8.
    void TearDown() override { RunTool("rm", {"-rf", m_dir.path()}); }
    QString List(const QString& name) const { return m_dir.filePath("list/" + name); }
    QTemporaryDir m_dir;
    QString m_base;
};

TEST_F(OddFiles, NormalizingInPlaceTakesOnlyWhatItCanReadWhole)
{
    // A WAV whose "fmt " chunk claims 0xFFFFFF00 bytes.
    const QString hugeFmt = List("huge fmt.wav");
    ASSERT_TRUE(CopyBase(hugeFmt));
    ASSERT_TRUE(Patch(hugeFmt, 16, QByteArray::fromHex("00ffffff")));
    // Data cut inside a frame (the size field still claims all of it), and cut
    // at a frame's end with the field claiming more.
    const QString cutInFrame = List("cut in frame.wav");
    ASSERT_TRUE(WriteAll(cutInFrame, ReadAll(m_base).left(44 + 4 * 1000 + 3)));
    const QString cutAtFrame = List("cut at frame.wav");
    ASSERT_TRUE(WriteAll(cutAtFrame, ReadAll(m_base).left(44 + 4 * 1000)));
    // FLACs whose STREAMINFO says 96 kHz over 44.1 kHz frames, and 0 Hz.
    const QString falseRate = List("false rate.flac");
    const QString zeroRate = List("zero rate.flac");
    for (const QString& f : {falseRate, zeroRate})
        ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", f, m_base}).ok());
    ASSERT_TRUE(RunTool("flac", {"-t", "-s", falseRate}).ok());
    ASSERT_TRUE(SetStreamInfoRate(falseRate, 96000));
    ASSERT_TRUE(SetStreamInfoRate(zeroRate, 0));
    // A symbolic link to a file in another folder, two hard links to one file.
    QDir().mkpath(m_dir.filePath("real"));
    const QString linked = m_dir.filePath("real/linked.wav");
    ASSERT_TRUE(CopyBase(linked));
    const QString link = List("link.wav");
    ASSERT_EQ(::symlink("../real/linked.wav", Native(link).constData()), 0);
    const QString hard = List("hard.wav");
    const QString otherName = m_dir.filePath("real/other name.wav");
    ASSERT_TRUE(CopyBase(hard));
    ASSERT_EQ(::link(Native(hard).constData(), Native(otherName).constData()), 0);
    // A name of 255 bytes (two-byte letters and ".wav"), a name with FF FE.
    const QString longName = List(QString(125, QChar(0xE9)) + "a.wav");
    ASSERT_EQ(Native(QFileInfo(longName).fileName()).size(), 255);
    ASSERT_TRUE(CopyBase(longName));
    const QString odd = FileNameFromNative(Native(List("odd ")) + "\xFF\xFE" + ".wav");
    ASSERT_TRUE(CopyBase(odd));
    ASSERT_NE(odd.toUtf8(), Native(odd)); // Qt's own conversion would lose the bytes

    // The folder walk lists the odd names as they are.
    QStringList walked;
    FolderWalkCallbacks cb;
    cb.file = [&](const QString& p) {
        walked.append(p);
        return true;
    };
    ASSERT_EQ(WalkFolder(m_dir.filePath("list"), false, nullptr, cb), WalkEnd::Done);
    EXPECT_TRUE(walked.contains(odd));
    EXPECT_TRUE(walked.contains(longName));

    struct Case {
        QString path;
        bool flac;
        RowOutcome outcome;
    };
    const std::vector<Case> cases = {
        {hugeFmt, false, RowOutcome::GivenUp},   {cutInFrame, false, RowOutcome::GivenUp},
        {cutAtFrame, false, RowOutcome::GivenUp}, {falseRate, true, RowOutcome::GivenUp},
        {zeroRate, true, RowOutcome::GivenUp},   {link, false, RowOutcome::Normalized},
        {hard, false, RowOutcome::Normalized},   {longName, false, RowOutcome::Normalized},
        {odd, false, RowOutcome::Normalized},
    };
    std::vector<NormalizeRow> wavRows, flacRows;
    std::map<QString, QByteArray> before;
    for (const Case& c : cases) {
        (c.flac ? flacRows : wavRows).push_back(RowFor(c.path, 16));
        before[c.path] = ShaOf(c.path);
    }
    const QByteArray linkedBefore = ShaOf(linked);
    const QList<QByteArray> namesBefore = RawNames(m_dir.filePath("list"));

    NormalizeOptions o;
    o.targetLeft = o.targetRight = 80;
    ScriptedJobHost host;
    const JobReport wavRun = RunNormalizeJob(*MakeWavHook(), wavRows, o, &host);
    const JobReport flacRun = RunNormalizeJob(*MakeFlacHook(), flacRows, o, &host);
    ASSERT_EQ(wavRun.end, BatchJobEnd::Finished);
    ASSERT_EQ(flacRun.end, BatchJobEnd::Finished);

    size_t wi = 0, fi = 0;
    for (const Case& c : cases) {
        const std::string name = Native(QFileInfo(c.path).fileName()).toStdString();
        const RowResult& r = c.flac ? flacRun.rows[fi++] : wavRun.rows[wi++];
        EXPECT_EQ(r.outcome, c.outcome) << name;
        if (c.outcome == RowOutcome::GivenUp) {
            EXPECT_EQ(ShaOf(c.path), before[c.path]) << name;
            // Named in the message it was given up with, and shown once.
            EXPECT_TRUE(MessageText(r.message).contains(c.path)) << name;
            EXPECT_EQ(std::count_if(host.messages.begin(), host.messages.end(),
                                    [&](const UserMessage& m) { return m.path == c.path; }),
                      1)
                << name;
        }
    }
    // The false rate is said to be a disagreement, not a decoding fault.
    EXPECT_EQ(flacRun.rows[0].message.id, sid::kFlacFramesDisagreeCause);

    // The link is still the same link; the file it names is normalized.
    EXPECT_TRUE(IsSymlink(link));
    EXPECT_EQ(ReadLink(link), "../real/linked.wav");
    EXPECT_NE(ShaOf(linked), linkedBefore);
    // A hard link's row gets its own, complete file; the other name keeps the
    // old content whole.
    EXPECT_EQ(LinkCount(hard), 1u);
    EXPECT_EQ(ShaOf(otherName), before[hard]);

    // Every normalized file is a valid WAV at the target; nothing else was left.
    const double target = 20 * std::log10(TargetAmplitude(16, 80) / 32768.0);
    for (const QString& f : {linked, hard, longName, odd}) {
        EXPECT_NE(ShaOf(f), before.count(f) ? before[f] : linkedBefore);
        const QString plain = PlainAlias(f, m_dir.filePath("judge.wav"));
        ASSERT_FALSE(plain.isEmpty());
        for (double p : SoxStats(plain, "Pk lev dB"))
            EXPECT_NEAR(p, target, 0.01) << Native(f).toStdString();
        ::unlink(Native(plain).constData());
    }
    EXPECT_EQ(RawNames(m_dir.filePath("list")), namesBefore);
    EXPECT_EQ(RawNames(m_dir.filePath("real")), (QList<QByteArray>{"linked.wav", "other name.wav"}));
}

class OddConvert : public OddFiles {
protected:
    // Converts the files (each of its own type) of a list of batchType into out/.
    BatchJobEnd Convert(int batchType, int outputType, const QStringList& files,
                        ScriptedJobHost& host)
    {
        m_list = std::make_unique<BatchListModel>(batchType);
        for (const QString& f : files) {
            BatchRow row;
            row.info.path = f;
            row.info.fileSize = GetFileSize64(ScopedFile(OpenRead(f)).get());
            row.info.fileType = batchType;
            row.checked = true;
            m_list->appendFile(row);
        }
        BatchConvertOptions o;
        o.batchType = batchType;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = m_dir.filePath("out");
        QDir().mkpath(o.destFolder);
        o.settings.encoder.m_flac.m_nLevel = 5;
        ConvertRowJob job(o);
        int busy = 0;
        BatchJobInputs in;
        in.list = m_list.get();
        in.busyFlag = &busy;
        in.state = &m_state;
        in.clockMs = [] { return qint64(0); };
        return RunBatchJob(BatchJobFrame::For(kBatchConvert), job, in, &host);
    }
    std::unique_ptr<BatchListModel> m_list;
    BatchRunState m_state;
};

TEST_F(OddConvert, LongAndNonUtf8NamesConvertAndFalseRatesWriteNothing)
{
    const QString longName = List(QString(125, QChar(0xE9)) + "a.wav");
    ASSERT_TRUE(CopyBase(longName));
    const QString odd = FileNameFromNative(Native(List("odd ")) + "\xFF\xFE" + ".wav");
    ASSERT_TRUE(CopyBase(odd));
    ScriptedJobHost host;
    // To MP3: the output's name is as long as the source's.
    ASSERT_EQ(Convert(0, 1, {longName, odd}, host), BatchJobEnd::Finished);
    for (const QString& src : {longName, odd}) {
        const QString stem = QFileInfo(src).fileName().chopped(4);
        const QString out = m_dir.filePath("out/" + stem + ".mp3");
        const QString plain = PlainAlias(out, m_dir.filePath("judge.mp3"));
        ASSERT_FALSE(plain.isEmpty()) << Native(out).toStdString();
        const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", plain, "-f", "null", "-"});
        EXPECT_TRUE(r.ok() && r.err.trimmed().isEmpty()) << r.err.toStdString();
        ::unlink(Native(plain).constData());
    }
    EXPECT_EQ(RawNames(m_dir.filePath("out")).size(), 2);

    // A FLAC whose frames disagree with its STREAMINFO becomes no WAV.
    const QString falseRate = List("false rate.flac");
    ASSERT_TRUE(RunTool("flac", {"-s", "-f", "-o", falseRate, m_base}).ok());
    ASSERT_TRUE(SetStreamInfoRate(falseRate, 96000));
    const QByteArray sha = ShaOf(falseRate);
    ScriptedJobHost host2;
    ASSERT_EQ(Convert(2, 0, {falseRate}, host2), BatchJobEnd::Finished);
    EXPECT_EQ(ShaOf(falseRate), sha);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("out/false rate.wav")));
    EXPECT_EQ(RawNames(m_dir.filePath("out")).size(), 2);
    EXPECT_TRUE(std::any_of(host2.messages.begin(), host2.messages.end(),
                            [&](const UserMessage& m) { return m.path == falseRate; }));
}

} // namespace
} // namespace plenvo::batch::test
