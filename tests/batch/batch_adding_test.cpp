// Adding to the batch list: folder scans of temporary trees, playlists, the
// type tests and the rule that listing changes nothing on disk.
#include "base/string_ids.h"
#include "batch/batch_adder.h"
#include "batch/file_type_tests.h"
#include "batch/folder_walk.h"
#include "batch/playlist_reader.h"
#include "platform/system/file_names.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plenvo;

namespace {

// Makes a mono 16-bit tone at 8000 Hz; the default 0.2 seconds are 1600 samples, or 3200 bytes of
// audio. Missing parent folders are created, so a test can build a tree from file paths alone. The
// path comes back so that the call can be used as an argument.
QString Wav(const QString& path, double seconds = 0.2)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(test::RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-b", "16", path, "synth",
                                      QString::number(seconds), "sine", "440"}).ok());
    return path;
}

// Goes by fileRowCount, which leaves out the summary rows that rowCount includes.
QStringList Paths(const BatchListModel& m)
{
    QStringList out;
    for (int i = 0; i < m.fileRowCount(); ++i)
        out.append(m.rowPath(i));
    return out;
}

TEST(BatchTypeTests, Endings)
{
    // The verdict comes from the path text alone: /missing/x.mp3 is accepted although no such file
    // is needed. Case is ignored and the last ending decides, so song.wav.txt is no WAV.
    struct Case {
        int type;
        const char* path;
        bool accepted;
    } cases[] = {
        {kBatchWav, "/m/Song.WaVe", true},   {kBatchWav, "/m/song.wav.txt", false},
        {kBatchFlac, "/m/Song.FLa", true},   {kBatchFlac, "/m/Song.fLaC", true},
        {kBatchMp3, "/m/x.MPGA", true},      {kBatchMp3, "/missing/x.mp3", true},
        {kBatchOgg, "/m/a.ogg", true},       {kBatchOgg, "/m/a.oga", false},
        {kBatchApe, "/m/a.APE", true},       {kBatchAlac, "/m/a.m4r", true},
        {kBatchAac, "/m/a.aac", true},       {kBatchAac, "/m/a.m4v", false},
        {kBatchWav, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptedByBatchType(c.type, QString::fromUtf8(c.path)), c.accepted) << c.path;
    EXPECT_TRUE(IsM3uExtension("/l/List.m3U"));
    EXPECT_TRUE(IsM3u8Extension("/l/List.M3U8"));
    // The two playlist tests exclude each other, because the ending decides how the text is
    // decoded.
    EXPECT_FALSE(IsM3uExtension("/l/List.m3u8"));
    // Unlike the endings, the skipped name is compared with its case.
    EXPECT_TRUE(IsSkippedScanName("temp.mp3"));
    EXPECT_FALSE(IsSkippedScanName("Temp.mp3"));
    EXPECT_EQ(FolderPart("/music/a.wav"), "/music");
    // The root keeps its slash, where other folders lose theirs.
    EXPECT_EQ(FolderPart("/a.wav"), "/");
    EXPECT_EQ(NamePart("/music/a.wav"), "a.wav");
    EXPECT_EQ(NamePart("a.wav"), "a.wav");
}

TEST(BatchFolderScan, BreadthFirstInNameOrderSkippingTempNames)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("A");
    Wav(root + "/x.wav");
    Wav(root + "/temp.wav");
    Wav(root + "/Temp.wav");
    Wav(root + "/D/w.wav");
    Wav(root + "/B/C/z.wav");
    Wav(root + "/B/y.wav");
    test::WriteAll(root + "/notes.txt", "x");

    BatchListModel model(kBatchWav);
    test::ScriptedJobHost host;
    // Collects the paths offered for display during the scan, folders as well as files.
    QStringList shown;
    BatchAdder adder(model, {}, &host);
    adder.SetShowItem([&](const QString& s) { shown.append(s); });
    const AddResult r = adder.AddFolderTree(root);
    // Six WAV files exist; temp.wav is skipped and notes.txt is of another type.
    EXPECT_EQ(r.added, 5);
    // The files of one level come before the next level is entered: D/w.wav stands before
    // B/C/z.wav, which a depth-first walk would reverse.
    EXPECT_EQ(Paths(model), QStringList({root + "/Temp.wav", root + "/x.wav", root + "/B/y.wav",
                                         root + "/D/w.wav", root + "/B/C/z.wav"}));
    EXPECT_TRUE(shown.contains(root + "/B"));
    EXPECT_TRUE(shown.contains(root + "/B/y.wav"));
    EXPECT_GT(host.pumps, 5); // checked between entries

    // The same tree again adds nothing; Add Folder counts the listed files too.
    EXPECT_EQ(adder.AddFolderTree(root).added, 0);
    // Starts at a value no count can have, which shows that the call writes it even when nothing
    // is added.
    int matching = -1;
    EXPECT_EQ(adder.AddFolder(root, &matching).added, 0);
    EXPECT_EQ(matching, 3); // temp.wav counts, it is only never offered
    // A folder that does not exist resets the count to 0 instead of leaving the 3 from the call
    // before.
    EXPECT_EQ(adder.AddFolder(root + "/D/nothing-here", &matching).added, 0);
    EXPECT_EQ(matching, 0);
}

TEST(BatchFolderScan, LinksUnreadableFoldersAndOddNames)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Wav(root + "/a.wav");
    Wav(root + "/sub/b.wav");
    // A loop back to the top, a link to a file and one to nothing.
    ASSERT_EQ(symlink(QFile::encodeName(root).constData(), QFile::encodeName(root + "/sub/loop").constData()), 0);
    // This link is listed under its own path, beside the file it points to; it is not taken for a
    // duplicate of a.wav.
    ASSERT_EQ(symlink(QFile::encodeName(root + "/a.wav").constData(),
                      QFile::encodeName(root + "/sub/link.wav").constData()), 0);
    ASSERT_EQ(symlink("/nonexistent/x.wav", QFile::encodeName(root + "/dangling.wav").constData()), 0);
    // A name that is not UTF-8 (Latin-1 "été.wav"): listed with its bytes kept.
    const QByteArray latin1 = QFile::encodeName(root) + "/\xe9t\xe9.wav";
    // Made with the system call so that the bytes reach the disk as they are. The file stays
    // empty, and it is listed all the same.
    const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A folder we may not list.
    Wav(root + "/locked/c.wav");
    // The mode is put back straight after the scan, before the checks, since QTemporaryDir has to
    // enter the folder to remove it.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/locked").constData(), 0), 0);

    BatchListModel model(kBatchWav);
    // The host may be null; the scan then runs through without being stopped.
    BatchAdder adder(model, {}, nullptr);
    const AddResult r = adder.AddFolderTree(root);
    ::chmod(QFile::encodeName(root + "/locked").constData(), 0755);
    EXPECT_FALSE(r.stopped);
    // Nothing is listed through sub/loop, and dangling.wav is missing because its target is. The
    // Latin-1 name follows a.wav, as its first byte is above the ASCII letters.
    QStringList want{root + "/a.wav", FileNameFromNative(latin1), root + "/sub/b.wav",
                     root + "/sub/link.wav"};
    // Index 2 is the place after the two files of the top folder; locked comes before sub by name.
    if (geteuid() == 0) // root lists any folder
        want.insert(2, root + "/locked/c.wav");
    EXPECT_EQ(Paths(model), want);
    // Turning the listed name back must give the same bytes, or the file could not be opened from
    // the list.
    EXPECT_EQ(NativeFileName(Paths(model).at(1)), latin1);
    ::unlink(latin1.constData()); // QTemporaryDir cannot remove it
}

TEST(BatchFolderScan, StopAndPauseComeFromTheHost)
{
    QTemporaryDir dir;
    for (int i = 0; i < 6; ++i)
        Wav(dir.filePath(QString("f%1.wav").arg(i)));
    BatchListModel model(kBatchWav);
    test::ScriptedJobHost host;
    // The pause must let the scan go on, since the stop comes later in the same run.
    host.pauseAt = {2};
    host.stopAt = {5};
    BatchAdder adder(model, {}, &host);
    const AddResult r = adder.AddFolder(dir.path());
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(host.pauses, 1);
    // A stopped scan still reports what it added, and the rows stay in the model.
    EXPECT_EQ(r.added, model.fileRowCount());
    EXPECT_GT(r.added, 0);
    EXPECT_LT(r.added, 6); // the files before the stop stay
    // The next scan runs normally.
    test::ScriptedJobHost again;
    // The same model is scanned again with a host that has no stops set. Files already listed are
    // left out, so if the first run added 4, this one adds the other 2.
    EXPECT_EQ(BatchAdder(model, {}, &again).AddFolder(dir.path()).added, 6 - r.added);
}

TEST(BatchPlaylists, DecodingAndLines)
{
    // Windows-1252 when not UTF-8; a BOM skipped only when it is there.
    EXPECT_EQ(DecodePlaylistText(QByteArray("caf\xe9 \x80.mp3"), false), QString::fromUtf8("café €.mp3"));
    // The same word as above in valid UTF-8: the two bytes become one letter and not two
    // Windows-1252 characters.
    EXPECT_EQ(DecodePlaylistText(QByteArray("caf\xc3\xa9.mp3"), false), QString::fromUtf8("café.mp3"));
    // The literal is split because the hex escape would otherwise take the "a" as a further digit.
    EXPECT_EQ(DecodePlaylistText(QByteArray("\xef\xbb\xbf" "a.mp3"), true), "a.mp3");
    EXPECT_EQ(DecodePlaylistText(QByteArray("a.mp3"), true), "a.mp3");

    // Covers comment lines, a backslash path, an absolute path, three kinds of web address,
    // leading blanks, a step up, an empty line and a last line without an end.
    const QString text = QStringLiteral(
        "#EXTM3U\r\n#EXTINF:12,Title\r\nmusic\\a.mp3\r\n/abs/b.mp3\r\nhttp://host/c.mp3\r\n"
        "https://host/d.mp3\r\nftp://host/e.mp3\r\n  f.mp3\r\n../up/g.mp3\r\n\r\nlast.mp3");
    // Relative entries are joined to the list's folder and cleaned, so ../up/g.mp3 from /lists
    // gives /up/g.mp3. Comments and web addresses drop out, leading blanks stay in the name, and
    // the empty line yields the folder itself.
    EXPECT_EQ(PlaylistPaths(text, "/lists"),
              QStringList({"/lists/music/a.mp3", "/abs/b.mp3", "/lists/  f.mp3", "/up/g.mp3",
                           "/lists", "/lists/last.mp3"}));
}

TEST(BatchPlaylists, AddingFromPlaylists)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Wav(root + "/music/a.wav");
    Wav(root + QString::fromUtf8("/music/café.wav"));
    Wav(root + "/b.wav");
    QDir().mkpath(root + "/l");
    // The é is a single Windows-1252 byte here. The list also names a.wav twice, once with
    // backslashes and once with slashes, to show that both spellings lead to one row.
    test::WriteAll(root + "/l/one.m3u",
                   "#EXTM3U\r\n..\\music\\a.wav\r\n../music/caf\xe9.wav\r\n" + QFile::encodeName(root)
                       + "/missing.wav\r\nhttp://127.0.0.1:1/x.wav\r\n../music/a.wav\r\nnot-audio.txt\r\n");
    test::WriteAll(root + "/l/bom.m3u8", "\xef\xbb\xbf../b.wav\n");
    // Has no BOM, and both of its files are listed by then, so it adds nothing.
    test::WriteAll(root + "/l/plain.m3u8", "../b.wav\n../music/a.wav\n");
    // Lists of other kinds, typed into the dialog: not read, and said so.
    test::WriteAll(root + "/l/radio.pls", "[playlist]\nFile1=../music/a.wav\nNumberOfEntries=1\n");
    // A real WAV of the list's type, yet given as a playlist it is refused.
    Wav(root + "/l/typed.wav");

    BatchListModel model(kBatchWav);
    test::ScriptedJobHost host;
    BatchAdder adder(model, {}, &host);
    const AddResult r =
        adder.AddPlaylists({root + "/l/radio.pls", root + "/l/one.m3u", root + "/l/bom.m3u8",
                            root + "/l/plain.m3u8", root + "/l/absent.m3u", root + "/l/typed.wav"});
    // Two files come from one.m3u and one from bom.m3u8.
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(Paths(model), QStringList({root + "/music/a.wav", root + QString::fromUtf8("/music/café.wav"),
                                         root + "/b.wav"}));
    // The messages follow the order of the arguments. The web address, the repeated file and
    // not-audio.txt cause none; the last does not exist either, but its type rules it out first.
    ASSERT_EQ(host.messages.size(), 4u);
    const QString notM3u = " was not read: only M3U playlists (.m3u, .m3u8) are read.";
    EXPECT_EQ(UserMessageText(host.messages[0]), "Sorry, but the file " + root + "/l/radio.pls" + notM3u);
    // A single missing entry is named by itself; the next test shows the counted form for several.
    EXPECT_EQ(host.messages[1].id, sid::kCannotBeFound);
    EXPECT_EQ(host.messages[1].path, root + "/missing.wav");
    EXPECT_EQ(host.messages[2].path, root + "/l/absent.m3u");
    EXPECT_EQ(host.messages[2].icon, UserMessage::Icon::Warning);
    EXPECT_EQ(UserMessageText(host.messages[3]), "Sorry, but the file " + root + "/l/typed.wav" + notM3u);
}

TEST(BatchPlaylists, MissingEntriesGetOneBoxPerPlaylist)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Wav(root + "/here.wav");
    QByteArray big = "#EXTM3U\n";
    for (int i = 0; i < 10000; ++i)
        big += "gone/" + QByteArray::number(i) + ".wav\n";
    // One file that exists, one missing entry repeated and one of another type: none of them may
    // change the count of 10000.
    big += "here.wav\ngone/0.wav\nnot-audio.txt\n";
    test::WriteAll(root + "/big.m3u", big);
    test::WriteAll(root + "/two.m3u8", "a.wav\nb.wav\n");

    BatchListModel model(kBatchWav);
    test::ScriptedJobHost host;
    const AddResult r = BatchAdder(model, {}, &host).AddPlaylists({root + "/big.m3u", root + "/two.m3u8"});
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(Paths(model), QStringList({root + "/here.wav"}));
    // One box for each playlist, each counting its missing files and naming the first.
    ASSERT_EQ(host.messages.size(), 2u);
    // The text is optional; an empty string in its place makes the checks below fail instead of
    // reading a value that is not there.
    const QString first = UserMessageText(host.messages[0]).value_or(QString());
    EXPECT_TRUE(first.startsWith("Sorry, but 10000 files named in the playlist " + root + "/big.m3u"))
        << first.toStdString();
    EXPECT_TRUE(first.contains(root + "/gone/0.wav\n")) << first.toStdString();
    EXPECT_TRUE(first.contains(root + "/gone/4.wav\n")) << first.toStdString();
    // The first five missing files are named, gone/0.wav to gone/4.wav.
    EXPECT_FALSE(first.contains("/gone/5.wav")) << first.toStdString();
    // The box must stay readable, so its length may not grow with the number of missing files.
    EXPECT_LT(first.size(), 1000);
    EXPECT_EQ(host.messages[0].icon, UserMessage::Icon::Information);
    const QString second = UserMessageText(host.messages[1]).value_or(QString());
    EXPECT_TRUE(second.startsWith("Sorry, but 2 files named in the playlist " + root + "/two.m3u8"));
    // With two missing files both are named and nothing follows the last one.
    EXPECT_TRUE(second.endsWith(root + "/b.wav")) << second.toStdString();
}

// What has to survive a listing: the content as a hash, and the mode with file type and
// permissions. Times are left out, so a file rewritten with the same bytes counts as equal.
struct FileState {
    QByteArray sha;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

FileState StateOf(const QString& path)
{
    // Zeroed first, so a failed stat gives mode 0 and not a random value.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {QCryptographicHash::hash(test::ReadAll(path), QCryptographicHash::Sha256), st.st_mode};
}

TEST(BatchAdding, ListingChangesNothingOnDisk)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    Wav(root + "/w/a.wav", 1);
    Wav(root + "/w/b.wav", 1);
    QDir().mkpath(root + "/f");
    QDir().mkpath(root + "/m");
    ASSERT_TRUE(test::RunTool("sox", {"-n", "-r", "44100", root + "/f/a.flac", "synth", "1", "sine", "440"}).ok());
    // Has to run before a.mp3 and a.wav are made read-only below.
    ASSERT_TRUE(test::RunTool("lame", {"--quiet", root + "/w/a.wav", root + "/m/a.mp3"}).ok());
    // Four bytes of a header and nothing more, so that a file which cannot be read as WAV is
    // probed too.
    test::WriteAll(root + "/w/broken.wav", "RIFF");
    // Read-only files stay read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/w/a.wav").constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/m/a.mp3").constData(), 0400), 0);
    const QString dbPath = root + "/TestLog.csv";
    // The database lies inside the scanned tree and is among the compared files, so looking up
    // results may not write to it either.
    ASSERT_EQ(TestDatabase::Reset(dbPath), TestDatabase::Error::None);

    const QStringList files{root + "/w/a.wav", root + "/w/b.wav", root + "/w/broken.wav",
                            root + "/f/a.flac", root + "/m/a.mp3", dbPath};
    // Taken once the files are written and their modes set, so that a later difference stems from
    // the scans.
    std::vector<FileState> before;
    for (const QString& f : files)
        before.push_back(StateOf(f));
    // A folder's time moves when an entry is created, renamed or removed in it, which also reveals
    // a temporary file that is already gone again.
    const QDateTime dirTime = QFileInfo(root + "/w").lastModified();

    for (int type : {kBatchWav, kBatchFlac, kBatchMp3}) {
        BatchListModel model(type);
        test::ScriptedJobHost host;
        BatchAdder adder(model, {}, &host);
        adder.SetDatabase(dbPath, true);
        adder.AddFolderTree(root);
        // Guards against a scan that finds nothing and so could change nothing.
        EXPECT_GT(model.fileRowCount(), 0) << type;
    }
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(StateOf(files[int(i)]), before[i]) << files[int(i)].toStdString();
    EXPECT_EQ(QFileInfo(root + "/w").lastModified(), dirTime); // nothing created beside them
}

TEST(BatchAdding, ProbeMessagesGoToTheSinkWithTheirGroup)
{
    QTemporaryDir dir;
    test::WriteAll(dir.filePath("empty.wav"), QByteArray());
    Wav(dir.filePath("good.wav"));
    BatchListModel model(kBatchWav);
    test::ScriptedJobHost host;
    BatchAdder adder(model, {}, &host);
    std::vector<ProbeMessageGroup> groups;
    // With a sink set, the probe's message goes there and the host receives none.
    adder.SetProbeMessageSink([&](const UserMessage&, ProbeMessageGroup g) { groups.push_back(g); });
    // The empty WAV counts as added: it is listed as unsupported and unticked. The .txt is left
    // out by its type.
    EXPECT_EQ(adder.AddFiles({dir.filePath("empty.wav"), dir.filePath("good.wav"), dir.filePath("x.txt")}).added, 2);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0], ProbeMessageGroup::Wav);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(model.entry(0).unsupported);
    EXPECT_FALSE(model.fileRow(0).checked);
    // The scale comes from good.wav, the one readable file.
    EXPECT_EQ(model.listedBitScale(), 16);
    // Dropped again: duplicates are left out.
    EXPECT_EQ(adder.AddFiles({dir.filePath("good.wav")}).added, 0);
}

// The presets' bit scale of the opening listing: a compressed WAV decodes to 16
// bits and counts as such, whatever its Bits cell (4, 8 or none) says.
TEST(BatchAdding, CompressedWavsCountOnTheSixteenBitScale)
{
    PLENVO_REQUIRE_TOOLS("sox");
    struct Folder {
        const char* name;
        // Passed between the input and the output name, where sox applies them to the output.
        std::vector<QStringList> files; // sox output options, one file each
        int scale;
    };
    // A compressed file settles the scale at 16, beside 8-bit files as well as beside 24-bit ones,
    // so neither the lowest nor the highest Bits value would give these results. The last two rows
    // show the plain scales without one.
    const Folder folders[] = {
        {"a-law only", {{"-e", "a-law"}, {"-e", "a-law"}}, 16},
        {"8-bit and u-law", {{"-b", "8"}, {"-e", "u-law"}}, 16},
        {"gsm and 8-bit", {{"-e", "gsm-full-rate"}, {"-b", "8"}}, 16},
        {"24-bit and ima", {{"-b", "24"}, {"-e", "ima-adpcm"}}, 16},
        {"ms adpcm only", {{"-e", "ms-adpcm"}}, 16},
        {"8-bit only", {{"-b", "8"}, {"-b", "8"}}, 8},
        {"24-bit only", {{"-b", "24"}}, 24},
    };
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const QString pcm = Wav(dir.filePath("pcm.raw.wav"));
        for (size_t i = 0; i < f.files.size(); ++i) {
            QStringList args{pcm};
            args << f.files[i] << dir.filePath(QString("f%1.wav").arg(i));
            ASSERT_TRUE(test::RunTool("sox", args).ok());
        }
        // The source is 16-bit and lies in the scanned folder; left there, it would count towards
        // the scale.
        ASSERT_TRUE(QFile::remove(pcm));
        BatchListModel model(kBatchWav);
        test::ScriptedJobHost host;
        BatchAdder adder(model, {}, &host);
        adder.AddFolder(dir.path());
        // The scale below means something only when no file of the case was left out.
        ASSERT_EQ(model.fileRowCount(), int(f.files.size()));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(model.listedBitScale(), f.scale);
    }
}

} // namespace
