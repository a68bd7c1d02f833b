// The Tag Editor's Save changes the title typed and nothing else of a FLAC, Ogg
// Vorbis or M4A file: every other comment (a repeated ARTIST, fields it does
// not show), every picture (a back cover before the front one) and every MP4
// item (aART, a freeform item, ©too, covr's two images) reads the same in
// mutagen afterwards, and again after Normalize and Save in the main window.
// The editor shows the front cover. An ALAC file's editor only shows.
#include "app/shell_fixture.h"
#include "app/tags/editor_keys.h"
#include "app/tags/tag_editor_dialog.h"
#include "support/tools.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace plenvo;
using plenvo::test::RunTool;

namespace {

bool Tool(const QString& program, const QStringList& args)
{
    const auto r = RunTool(program, args);
    EXPECT_EQ(r.exitCode, 0) << program.toStdString() << ": " << r.err.constData();
    return r.exitCode == 0;
}

bool Python(const QString& script, const QStringList& args)
{
    return Tool("/usr/bin/python3", QStringList{"-c", script} + args);
}

// Every item mutagen reads but the title, one line each, pictures by their
// fields and the digest of their bytes. `tool` says whether the encoder's own
// name (ENCODER, ©too) is listed.
const char kDump[] = R"(import sys, hashlib, base64, mutagen
from mutagen.flac import Picture
path, tool = sys.argv[1], sys.argv[2] == '1'
f = mutagen.File(path)
out = []
def pic(p):
    return 'picture type=%d mime=%s desc=%s %dx%dx%d %s' % (p.type, p.mime, p.desc, p.width, p.height,
        p.depth, hashlib.md5(p.data).hexdigest())
if path.endswith('.m4a'):
    for k in f.tags.keys():
        if k == '\xa9nam' or (k == '\xa9too' and not tool):
            continue
        for v in f.tags[k]:
            if k == 'covr':
                out.append('covr %d %s' % (v.imageformat, hashlib.md5(bytes(v)).hexdigest()))
            else:
                out.append('%s=%r' % (k, v))
else:
    for k, v in f.tags:
        if k.lower() == 'title' or (k.lower() == 'encoder' and not tool):
            continue
        if k.lower() == 'metadata_block_picture':
            out.append(pic(Picture(base64.b64decode(v))))
        else:
            out.append('%s=%s' % (k, v))
    for p in getattr(f, 'pictures', []):
        out.append(pic(p))
print('\n'.join(out))
)";

struct Format {
    const char* name;
    const char* extension;
    // `out` from the WAV `wav`, with the pictures front (JPEG) and back (PNG).
    bool (*make)(const QString& wav, const QString& front, const QString& back, const QString& out);
    bool editorWrites; // an ALAC file's editor only shows its tags
    int fileType;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// Two covr images (covr says no picture type: the first is the one shown), and
// the items the editor does not show.
const char kMp4Items[] = R"(import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
f = MP4(sys.argv[1])
f['aART'] = ['Album Artist']
f['----:com.apple.iTunes:MYKEY'] = [MP4FreeForm(b'my value')]
f['trkn'] = [(3, 10)]
f['\xa9cmt'] = ['A comment']
f['\xa9wrt'] = ['Writer']
f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),
             MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]
f.save()
)";

const Format kFormats[] = {
    {"Flac", ".flac",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("flac", {"-s", "-o", o, w})
             && Tool("metaflac", {"--set-tag=TITLE=Old title", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two",
                                 "--set-tag=TRACKNUMBER=3", "--set-tag=TRACKTOTAL=10",
                                 "--set-tag=MYFIELD=kept as it is", "--import-picture-from=4||back||" + back,
                                 "--import-picture-from=" + front, o});
     },
     true, FILE_TYPE_FLAC},
    {"Ogg", ".ogg",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("oggenc", {"-Q", "-o", o, w})
             && Python(R"(import sys, base64
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
f = OggVorbis(sys.argv[1])
def pic(path, kind, mime, desc):
    p = Picture(); p.type = kind; p.mime = mime; p.desc = desc; p.data = open(path, 'rb').read()
    return base64.b64encode(p.write()).decode()
f['TITLE'] = ['Old title']
f['ARTIST'] = ['One', 'Two']
f['TRACKNUMBER'] = ['3']
f['MYFIELD'] = ['kept as it is']
f['METADATA_BLOCK_PICTURE'] = [pic(sys.argv[3], 4, 'image/png', 'back'), pic(sys.argv[2], 3, 'image/jpeg', '')]
f.save()
)",
                       {o, front, back});
     },
     true, FILE_TYPE_OGG},
    {"AacM4a", ".m4a",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("ffmpeg", {"-v", "error", "-y", "-i", w, "-c:a", "aac", "-b:a", "128k", "-metadata",
                               "title=Old title", "-metadata", "artist=Artist", o})
             && Python(kMp4Items, {o, front, back});
     },
     true, FILE_TYPE_AAC},
    {"AlacM4a", ".m4a",
     [](const QString& w, const QString& front, const QString& back, const QString& o) {
         return Tool("ffmpeg", {"-v", "error", "-y", "-i", w, "-c:a", "alac", "-metadata", "title=Old title",
                               "-metadata", "artist=Artist", o})
             && Python(kMp4Items, {o, front, back});
     },
     false, FILE_TYPE_ALAC},
};

class EditorSaveKeepsVorbisMp4 : public ShellTest, public ::testing::WithParamInterface<Format> {
protected:
    QString folder() const { return m_dir.path() + "/music"; }

    static std::string Items(const QString& file, bool tool)
    {
        const auto r = RunTool("/usr/bin/python3", {"-c", kDump, file, tool ? "1" : "0"});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r.out.trimmed().toStdString();
    }

    static std::string TitleOf(const QString& file)
    {
        // The audio stream's title (an Ogg's), else the file's; not a picture's.
        const auto r = RunTool("ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries",
                                           "format_tags=title:stream_tags=title",
                                           "-of", "default=nw=1:nk=1", file});
        return r.out.trimmed().split('\n').value(0).toStdString();
    }

    QString makeSong()
    {
        EXPECT_TRUE(QDir().mkpath(folder()));
        const QString wav = m_dir.path() + "/source.wav";
        const QString front = m_dir.path() + "/front.jpg";
        const QString back = m_dir.path() + "/back.png";
        Tool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine", "440", "gain",
                    "-n", "-12"});
        Tool("convert", {"-size", "40x30", "xc:red", front});
        Tool("convert", {"-size", "30x20", "xc:blue", back});
        const QString song = folder() + "/song" + GetParam().extension;
        EXPECT_TRUE(GetParam().make(wav, front, back, song));
        EXPECT_EQ(TitleOf(song), "Old title");
        return song;
    }

    // Ctrl+E; the cover shown is the front one (40 x 30); the title typed over,
    // Save, Close, where the editor writes.
    void editTitle(CPlenvov10Dlg& d, const QString& title)
    {
        bool shown = false;
        QString caption;
        plenvo::test::RunWhenEventLoopBlocks([&] {
            auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            shown = true;
            caption = ed->coverCaption()->text();
            if (GetParam().editorWrites)
                plenvo::test::TypeTitleAndSave(*ed, title);
            ed->OnCloseButton();
        });
        d.OnCommand(ID_TAG_EDITOR);
        ASSERT_TRUE(shown) << "the Tag Editor did not open";
        EXPECT_TRUE(caption.contains("40 x 30")) << caption.toStdString();
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        ClearShownMessageBoxes();
        if (!GetParam().editorWrites) {
            EXPECT_TRUE(boxes.isEmpty());
            return;
        }
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.front().text, LoadString(sid::kChangesSaved) + d.m_strOpenPath + ".");
        ASSERT_EQ(TitleOf(d.m_strOpenPath), title.toStdString());
    }
};

} // namespace

TEST_P(EditorSaveKeepsVorbisMp4, EverythingButTheTitleTyped)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "metaflac", "oggenc", "convert");
    const QString song = makeSong();
    ASSERT_FALSE(HasFailure());
    const std::string before = Items(song, true);
    const std::string beforeButTool = Items(song, false);
    const QString listed = QString::fromStdString(before);
    ASSERT_EQ(listed.count("picture type=") + listed.count("covr "), 2) << before;

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(editTitle(d, "New title"));
    EXPECT_EQ(Items(song, true), before);
    if (QString(GetParam().extension) == ".flac") {
        const auto r = RunTool("metaflac", {"--list", "--block-type=PICTURE", song});
        EXPECT_EQ(r.out.count("type: 6 (PICTURE)"), 2) << r.out.constData();
        const auto artists = RunTool("metaflac", {"--show-tag=ARTIST", song});
        EXPECT_EQ(artists.out, "ARTIST=One\nARTIST=Two\n");
    }

    // A re-encoded file names its own encoder; everything else stays.
    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 100, 4, false));
    d.OnCommand(ID_FILE_SAVE);
    processEvents();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    ClearShownMessageBoxes();
    EXPECT_EQ(TitleOf(song), GetParam().editorWrites ? "New title" : "Old title");
    EXPECT_EQ(Items(song, false), beforeButTool);
}

// Remove takes the cover shown and leaves the other picture, which the editor
// shows next; the rest of the tags stay as they were.
TEST_P(EditorSaveKeepsVorbisMp4, RemoveTakesOnlyTheCoverShown)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "metaflac", "oggenc", "convert");
    if (!GetParam().editorWrites)
        GTEST_SKIP() << "the editor of this file only shows its tags";
    const QString song = makeSong();
    ASSERT_FALSE(HasFailure());
    const QString before = QString::fromStdString(Items(song, true));
    TagEditorInputs in;
    in.path = song;
    in.fileType = GetParam().fileType;
    in.aacInMp4 = in.fileType == FILE_TYPE_AAC;
    in.addCoverFolder = m_dir.path();
    CBarTagEditor ed(in);
    ed.show();
    ASSERT_TRUE(ed.coverCaption()->text().contains("40 x 30")) << ed.coverCaption()->text().toStdString();
    ed.OnRemoveCover();
    EXPECT_TRUE(ed.coverCaption()->text().contains("30 x 20")) << ed.coverCaption()->text().toStdString();
    ed.OnCloseButton();
    // The front cover's line goes; every other line stays in its order.
    QStringList left = before.split('\n');
    const auto front = std::find_if(left.begin(), left.end(), [](const QString& line) {
        return line.startsWith("covr 13") || line.contains("mime=image/jpeg");
    });
    ASSERT_NE(front, left.end()) << before.toStdString();
    left.erase(front);
    EXPECT_EQ(Items(song, true), left.join('\n').toStdString());
    ClearShownMessageBoxes();
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorSaveKeepsVorbisMp4, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& p) { return std::string(p.param.name); });
