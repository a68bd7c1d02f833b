// The Tag Editor's Save changes the title typed and nothing else, in MP3, APE
// and WAV files tagged as taggers tag them: two pictures (front and back), a
// repeated value, frames and items the editor does not show (TXXX, PRIV, USLT,
// a second comment, an own APEv2 item, a tool's INFO entry). The title lands in
// the tag the file holds (in each where it holds two), so every reader reads
// the one title typed; the editor shows that tag's values and its front cover.
// mutagen reads the tags before, after the editor's Save, and after a later
// Normalize and Save in the main window.
#include "app/shell_fixture.h"
#include "app/tags/editor_keys.h"
#include "app/tags/tag_editor_dialog.h"
#include "codecs/common/ape_codec_test_support.h"
#include "support/tools.h"

#include "base/string_ids.h"
#include "base/string_table.h"

#include "ui/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace plenvo;
using plenvo::test::RunTool;

namespace {

// ID3v2 frames as a tagger adds them, into the tag `tags` (the script's t).
const char* const kId3Frames =
    "t.add(TIT2(encoding=3,text='Old T'))\n"
    "t.add(TPE1(encoding=3,text=['Art','Second']))\n"
    "t.add(APIC(encoding=3,mime='image/png',type=4,desc='back',data=open(back,'rb').read()))\n"
    "t.add(APIC(encoding=3,mime='image/jpeg',type=3,desc='front',data=open(front,'rb').read()))\n"
    "t.add(TXXX(encoding=3,desc='MYKEY',text=['my value']))\n"
    "t.add(PRIV(owner='com.example.own',data=b'\\x00\\x01\\xff'))\n"
    "t.add(USLT(encoding=3,lang='eng',desc='',text='la la'))\n"
    "t.add(COMM(encoding=3,lang='eng',desc='',text='a comment'))\n"
    "t.add(COMM(encoding=3,lang='eng',desc='second',text='another'))\n";

const char* const kApeItems =
    "a=APEv2()\n"
    "a['Title']='Old T'\n"
    "a['Artist']=['Art','Second']\n"
    "a['MyItem']='own'\n"
    "a['Cover Art (Back)']=APEValue(b'back.png\\x00'+open(back,'rb').read(),BINARY)\n"
    "a['Cover Art (Front)']=APEValue(b'front.jpg\\x00'+open(front,'rb').read(),BINARY)\n"
    "a.save(f)\n";

const char* const kPrelude =
    "import sys\n"
    "from mutagen.id3 import ID3,TIT2,TPE1,APIC,TXXX,PRIV,USLT,COMM\n"
    "from mutagen.apev2 import APEv2,APEValue,BINARY\n"
    "from mutagen.wave import WAVE\n"
    "f,front,back=sys.argv[1:4]\n";

// Every tag a reader finds in the file, one line an item: ID3v2 frames, APEv2
// items, RIFF INFO entries and the ID3v1 record, each by its digest, the titles
// of the ID3v2 and APEv2 tags by their text.
const char* const kDump = R"(import sys,hashlib,struct
from mutagen.id3 import ID3,ID3NoHeaderError
from mutagen.apev2 import APEv2,APENoHeaderError
from mutagen.wave import WAVE
f=sys.argv[1]
out=[]
h=lambda v:hashlib.md5(repr(v).encode()).hexdigest()
def id3(t):
    for k in t.keys():
        out.append('ID3 %s %s'%(k,t[k].text[0] if k=='TIT2' else h(t[k])))
data=open(f,'rb').read()
if data[:4]==b'RIFF':
    w=WAVE(f)
    if w.tags is not None: id3(w.tags)
    pos=12
    while pos+8<=len(data):
        cid,size=data[pos:pos+4],struct.unpack('<I',data[pos+4:pos+8])[0]
        if cid==b'LIST' and data[pos+8:pos+12]==b'INFO':
            p=pos+12
            while p+8<=pos+8+size:
                eid,es=data[p:p+4].decode(),struct.unpack('<I',data[p+4:p+8])[0]
                out.append('INFO %s %s'%(eid,data[p+8:p+8+es].rstrip(b'\0').decode()))
                p+=8+es+es%2
        pos+=8+size+size%2
else:
    try: id3(ID3(f,load_v1=False))
    except ID3NoHeaderError: pass
    try:
        a=APEv2(f)
        for k in a.keys(): out.append('APE %s %s'%(k,a[k] if k=='Title' else h(a[k])))
    except APENoHeaderError: pass
    if data[-128:-125]==b'TAG':
        out.append('V1 %s'%hashlib.md5(data[-128:]).hexdigest())
print('\n'.join(sorted(out)))
)";

enum Tags : unsigned { kId3v2 = 1, kApeV2 = 2, kInfo = 4, kWavId3 = 8 };

struct Row {
    const char* name;
    const char* extension;
    unsigned tags;
    // The editor shows this title and this cover caption (empty: no cover).
    const char* coverSize;
};

const Row kRows[] = {
    {"Mp3", ".mp3", kId3v2, "64 x 48"},
    {"ApeApeV2Only", ".ape", kApeV2, "64 x 48"},
    {"ApeId3v2Only", ".ape", kId3v2, "64 x 48"},
    {"ApeBoth", ".ape", kId3v2 | kApeV2, "64 x 48"},
    {"WavId3ChunkOnly", ".wav", kWavId3, ""},
    {"WavInfoOnly", ".wav", kInfo, ""},
    {"WavBoth", ".wav", kInfo | kWavId3, ""},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class EditorSaveKeepsId3ApeRiff : public ShellTest, public ::testing::WithParamInterface<Row> {
protected:
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }

    bool Py(const QString& script, const QStringList& args)
    {
        const auto r = RunTool("/usr/bin/python3", QStringList{"-c", script} + args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r.exitCode == 0;
    }
    QString Dump(const QString& song)
    {
        const auto r = RunTool("/usr/bin/python3", {"-c", kDump, song});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QString::fromUtf8(r.out).trimmed();
    }
    static QString TitleOf(const QString& song)
    {
        const auto r = RunTool("ffprobe", {"-v", "error", "-show_entries", "format_tags=title", "-of",
                                           "default=nw=1:nk=1", song});
        return QString::fromUtf8(r.out).trimmed();
    }
    // The title exiftool shows.
    static QString ExifTitleOf(const QString& song)
    {
        const auto r = RunTool("exiftool", {"-s3", "-Title", song});
        return QString::fromUtf8(r.out).trimmed();
    }
    static QByteArray AudioOf(const QString& song)
    {
        const auto r = RunTool("ffmpeg", {"-v", "error", "-i", song, "-map", "0:a", "-f", "md5", "-"});
        return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
    }

    // The row's song from a tone: encoded, then tagged by the outside tools.
    QString MakeSong(const Row& row)
    {
        const QString wav = file("tone.wav");
        const QString front = file("front.jpg"), back = file("back.png");
        EXPECT_EQ(RunTool("sox", {"-D", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1.5", "sine",
                                  "440", "gain", "-n", "-12"})
                      .exitCode,
                  0);
        EXPECT_EQ(RunTool("convert", {"-size", "64x48", "xc:red", front}).exitCode, 0);
        EXPECT_EQ(RunTool("convert", {"-size", "30x20", "xc:blue", back}).exitCode, 0);
        const QString song = file(QString("song") + row.extension);
        const QStringList args{song, front, back};
        const QString ext = row.extension;
        if (ext == ".mp3") {
            EXPECT_EQ(RunTool("lame", {"--quiet", "-b", "128", wav, song}).exitCode, 0);
            Py(QString(kPrelude) + "t=ID3()\n" + kId3Frames + "t.save(f,v1=2)\n", args);
        } else if (ext == ".ape") {
            EXPECT_TRUE(apecodectest::EncodeApeFixture(wav, song));
            if (row.tags & kApeV2)
                Py(QString(kPrelude) + kApeItems, args);
            if (row.tags & kId3v2)
                Py(QString(kPrelude) + "t=ID3()\n" + kId3Frames + "t.save(f)\n", args);
        } else {
            const QStringList info = (row.tags & kInfo)
                ? QStringList{"-metadata", "title=Old T", "-metadata", "artist=Art", "-metadata", "comment=own"}
                : QStringList{"-fflags", "+bitexact"};
            EXPECT_EQ(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", wav} + info + QStringList{"-c", "copy", song})
                          .exitCode,
                      0);
            if (row.tags & kWavId3)
                Py(QString(kPrelude) + "w=WAVE(f)\nw.add_tags()\nt=w.tags\n" + kId3Frames + "w.save()\n", args);
        }
        return song;
    }

    // The editor of the open file: what it shows checked, the title typed,
    // Save, Close; the editor says it saved.
    void EditTitle(CPlenvov10Dlg& d, const Row& row, const QString& title)
    {
        bool shown = false;
        QString shownTitle, caption;
        plenvo::test::RunWhenEventLoopBlocks([&] {
            auto* ed = dynamic_cast<CBarTagEditor*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            shown = true;
            shownTitle = ed->edit(CBarTagEditor::Title)->text();
            caption = ed->coverCaption()->text();
            plenvo::test::TypeTitleAndSave(*ed, title);
            ed->OnCloseButton();
        });
        d.OnTimer(TIMER_UI_STATE);
        d.OnCommand(d.m_nFileType == FILE_TYPE_WAV ? unsigned(ID_TB_TAG_EDITOR) : unsigned(ID_TAG_EDITOR));
        ASSERT_TRUE(shown) << "the Tag Editor did not open";
        EXPECT_EQ(shownTitle, "Old T");
        if (*row.coverSize)
            EXPECT_TRUE(caption.contains(row.coverSize)) << caption.toStdString();
        const QList<ShownMessageBox> boxes = ShownMessageBoxes();
        ClearShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.back().text.toStdString();
        EXPECT_EQ(boxes.front().text, LoadString(sid::kChangesSaved) + d.m_strOpenPath + ".");
    }
};

} // namespace

TEST_P(EditorSaveKeepsId3ApeRiff, EverythingButTheTitleTyped)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "ffprobe", "exiftool", "convert", "/usr/bin/python3");
    const Row& row = GetParam();
    const QString song = MakeSong(row);
    ASSERT_FALSE(HasFailure());
    const QString before = Dump(song);
    ASSERT_TRUE(before.contains(" Old T")) << before.toStdString();
    // The ID3v1 record is a kind of its own, edited in its own view: kept whole.
    QString expected = before;
    expected.replace(" Old T", " New title");
    // ffmpeg leaves out an id3 chunk's texts beside a PRIV frame: it reads what
    // it read before, the new title for the old one.
    const QString probed = TitleOf(song).replace("Old T", "New title");
    ASSERT_EQ(ExifTitleOf(song), "Old T");
    const QByteArray audio = AudioOf(song);

    CPlenvov10Dlg& d = makeDialog();
    OpenThroughDialog(d, song);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(EditTitle(d, row, "New title"));
    EXPECT_EQ(Dump(song).toStdString(), expected.toStdString());
    EXPECT_EQ(TitleOf(song), probed);
    EXPECT_EQ(ExifTitleOf(song), "New title");
    EXPECT_EQ(AudioOf(song), audio);

    ASSERT_NO_FATAL_FAILURE(TestAndNormalize(d, 50, -2, QString(row.extension) == ".mp3"));
    d.OnCommand(ID_FILE_SAVE);
    processEvents();
    EXPECT_TRUE(ShownMessageBoxes().isEmpty()) << ShownMessageBoxes().first().text.toStdString();
    EXPECT_NE(AudioOf(song), audio) << "Save changed no audio";
    EXPECT_EQ(Dump(song).toStdString(), expected.toStdString());
    EXPECT_EQ(TitleOf(song), probed);
    EXPECT_EQ(ExifTitleOf(song), "New title");
}

INSTANTIATE_TEST_SUITE_P(Files, EditorSaveKeepsId3ApeRiff, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

namespace {

// The editor window on its own, over the file's tags.
class EditorWindowAlone : public EditorSaveKeepsId3ApeRiff {
protected:
    std::unique_ptr<CBarTagEditor> OpenEditor(const QString& song, int fileType)
    {
        TagEditorInputs in;
        in.path = song;
        in.fileType = fileType;
        in.addCoverFolder = m_dir.path();
        auto ed = std::make_unique<CBarTagEditor>(in);
        ed->show();
        return ed;
    }
    // The dump without the front cover's own line.
    static QString Without(const QString& dump, const QString& item)
    {
        QStringList lines = dump.split('\n');
        lines.removeIf([&](const QString& l) { return l.startsWith(item); });
        return lines.join('\n');
    }
    // What a script prints, with the song, the two pictures and `more` as its arguments.
    QString PyOut(const QString& code, const QString& song, const QStringList& more = {})
    {
        const auto r = RunTool("/usr/bin/python3", QStringList{"-c", QString(kPrelude) + code, song,
                                                               file("front.jpg"), file("back.png")} + more);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QString::fromUtf8(r.out).trimmed();
    }
};

} // namespace

// The cover commands change the picture shown, the front cover, and keep the
// others: an MP3's back cover, an APE file's APEv2 back cover item.
TEST_F(EditorWindowAlone, RemoveTakesTheFrontCoverAndAddPutsOneBesideTheOthers)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffmpeg", "convert", "/usr/bin/python3");
    constexpr int kMp3 = 1, kApe = 4;

    // MP3: the back cover comes first in the tag, the front cover is shown.
    const QString mp3 = MakeSong(kRows[0]);
    ASSERT_FALSE(HasFailure());
    const QString before = Dump(mp3);
    {
        auto ed = OpenEditor(mp3, kMp3);
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48")) << ed->coverCaption()->text().toStdString();
        ASSERT_TRUE(ed->removeCoverButton()->isEnabled());
        QTest::mouseClick(ed->removeCoverButton(), Qt::LeftButton);
        // The back cover is shown now, and stays in the file with every other frame.
        EXPECT_TRUE(ed->coverCaption()->text().contains("30 x 20")) << ed->coverCaption()->text().toStdString();
    }
    EXPECT_EQ(PyOut("print([(int(p.type), p.desc) for p in ID3(f).getall('APIC')])", mp3), "[(4, 'back')]");
    EXPECT_EQ(Dump(mp3).toStdString(), Without(before, "ID3 APIC:front").toStdString());

    // APE whose tag is APEv2: Remove takes its front cover item, Add puts a new
    // one into that tag (no ID3v2 tag in front); the back cover item stays.
    const QString ape = MakeSong(kRows[1]);
    ASSERT_FALSE(HasFatalFailure());
    const QString apeBefore = Dump(ape);
    const QString added = file("added.png");
    ASSERT_EQ(RunTool("convert", {"-size", "40x10", "xc:green", added}).exitCode, 0);
    {
        auto ed = OpenEditor(ape, kApe);
        EXPECT_EQ(ed->edit(CBarTagEditor::Title)->text(), "Old T");
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48"));
        QTest::mouseClick(ed->removeCoverButton(), Qt::LeftButton);
        EXPECT_EQ(Dump(ape).toStdString(), Without(apeBefore, "APE Cover Art (Front)").toStdString());
        ASSERT_TRUE(ed->addCoverButton()->isEnabled());
        QueueFileDialogAnswer({added});
        QTest::mouseClick(ed->addCoverButton(), Qt::LeftButton);
        EXPECT_TRUE(ed->coverCaption()->text().contains("40 x 10")) << ed->coverCaption()->text().toStdString();
    }
    EXPECT_EQ(PyOut("print(open(f,'rb').read(3)==b'ID3')\n"
                    "print(APEv2(f)['Cover Art (Front)'].value.split(b'\\0',1)[1]==open(sys.argv[4],'rb').read())",
                    ape, {added}),
              "False\nTrue");
    EXPECT_EQ(Without(Dump(ape), "APE Cover Art (Front)").toStdString(),
              Without(apeBefore, "APE Cover Art (Front)").toStdString());
}

// An ID3v2 tag in front of a FLAC stream, edited in the ID3v2 view: its other
// frames and both pictures stay, and so do the FLAC file's own comments.
TEST_F(EditorWindowAlone, AnId3v2TagInFrontOfFlacKeepsItsOtherFrames)
{
    PLENVO_REQUIRE_TOOLS("sox", "flac", "metaflac", "ffmpeg", "convert", "/usr/bin/python3");
    constexpr int kFlac = 2;
    ASSERT_NO_FATAL_FAILURE(MakeSong(kRows[5])); // the tone and the pictures
    const QString song = file("song.flac");
    ASSERT_EQ(RunTool("flac", {"-s", "-f", "-o", song, file("tone.wav")}).exitCode, 0);
    ASSERT_EQ(RunTool("metaflac", {"--set-tag=TITLE=Vorbis T", "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two", song})
                  .exitCode,
              0);
    PyOut(QString("t=ID3()\n") + kId3Frames + "t.save(f)\n", song);
    auto comments = [&] { return RunTool("metaflac", {"--export-tags-to=-", song}).out; };
    const QByteArray vorbis = comments();
    ASSERT_TRUE(vorbis.contains("ARTIST=Two")) << vorbis.constData();
    const QString before = Dump(song);
    QString expected = before;
    expected.replace(" Old T", " New title");
    const QByteArray audio = AudioOf(song);
    {
        auto ed = OpenEditor(song, kFlac);
        QTest::mouseClick(ed->kindRadio(1), Qt::LeftButton);
        ASSERT_EQ(ed->tagKind(), 1);
        EXPECT_EQ(ed->edit(CBarTagEditor::Title)->text(), "Old T");
        EXPECT_TRUE(ed->coverCaption()->text().contains("64 x 48")) << ed->coverCaption()->text().toStdString();
        QLineEdit* title = ed->edit(CBarTagEditor::Title);
        title->setFocus();
        title->selectAll();
        QTest::keyClick(title, Qt::Key_Delete);
        QTest::keyClicks(title, "New title");
        QTest::mouseClick(ed->saveButton(), Qt::LeftButton);
    }
    EXPECT_EQ(Dump(song).toStdString(), expected.toStdString());
    EXPECT_EQ(comments(), vorbis);
    EXPECT_EQ(AudioOf(song), audio);
    EXPECT_EQ(RunTool("flac", {"-s", "-t", song}).exitCode, 0);
}
