// Batch converting end to end: every step of the converting tab on tagged
// fixtures with covers made by outside tools, each output judged by outside
// tools; the tag rules across families; the bar's totals; and stops and failures
// at every stage, after which every source is byte-identical, no intermediate is
// left and an earlier output is either untouched or complete.
#include "base/string_ids.h"
#include "base/string_table.h"
#include "batch/batch_list_model.h"
#include "batch/batch_texts.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "codecs/encoders/ape_encoder.h"
#include "converter/conversion_runner.h"
#include "platform/system/leftover_record.h"
#include "tags/tag_store.h"
#include "support/destination_faults.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>

using namespace plenvo;
using namespace plenvo::batch;
using namespace plenvo::test;

namespace {

// Runs batch jobs, and in places single conversions, on small files made by outside tools, and
// judges the results by outside tools again. A fixture is built on first use in a folder that a
// suite's tests share, and Source copies it into the test's own work folder, so a test may damage
// or replace its copy. RunJob turns the listed files into a list model, drives the convert job
// under a scripted host and leaves the list, the row results and the run state in members for the
// assertions. Tables of cases feed the parametrised tests, one row a test. A test that sets a hook
// for names or flushes clears it as soon as the job returns, because the hook refers to that one
// run.
const QString kPython = QStringLiteral("/usr/bin/python3");
// The accented letter shows up a wrong charset: é is the single byte E9 in Windows-1252 but the
// two bytes C3 A9 in UTF-8, so text read in the wrong one no longer matches.
const QString kCafe = QStringLiteral("Café");
// Starts with an accented letter for the same reason, and differs from the title so that swapped
// fields are noticed.
const QString kArtist = QStringLiteral("Ärtist");

// Appends an ID3v1 tag (title, genre byte) to a file.
const char* kAppendId3v1 =
    "import sys\n"
    "t=sys.argv[2].encode('cp1252')[:30].ljust(30,b'\\0')\n"
    "tag=b'TAG'+t+b'\\0'*30+b'\\0'*30+b'2001'+b'\\0'*30+bytes([int(sys.argv[3])])\n"
    "open(sys.argv[1],'ab').write(tag)\n";

// Adds a LIST/INFO chunk with INAM and IART to a WAV, in Windows-1252 or in
// the encoding given as a fourth argument ('latin-1' passes bytes 0x80..0xFF
// through as they are).
const char* kAddRiffInfo =
    "import sys,struct\n"
    "d=bytearray(open(sys.argv[1],'rb').read())\n"
    "enc=sys.argv[4] if len(sys.argv)>4 else 'cp1252'\n"
    "def sub(k,v):\n"
    " b=v.encode(enc)+b'\\0'\n"
    " if len(b)%2: b+=b'\\0'\n"
    " return k+struct.pack('<I',len(b))+b\n"
    "info=b'INFO'+sub(b'INAM',sys.argv[2])+sub(b'IART',sys.argv[3])\n"
    "d+=b'LIST'+struct.pack('<I',len(info))+info\n"
    "d[4:8]=struct.pack('<I',len(d)-8)\n"
    "open(sys.argv[1],'wb').write(d)\n";

// An ID3v2.4 tag with two artists in one TPE1 and a front and a back cover
// (mutagen writes frames of one id smallest first: the back cover is larger),
// its texts in the encoding numbered by the fourth argument (1 UTF-16, 3 UTF-8).
const char* kTwoPicturesId3 =
    "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1,APIC\ne=int(sys.argv[4])\n"
    "t=ID3();t.add(TIT2(encoding=e,text='Caf\\xe9'));t.add(TPE1(encoding=e,text=['One','Two']))\n"
    "for i,ty,d in ((2,3,'front'),(3,4,'back')):\n"
    " t.add(APIC(encoding=e,mime='image/png',type=ty,desc=d,data=open(sys.argv[i],'rb').read()))\n"
    "t.save(sys.argv[1])\n";

// An APEv2 tag with two artists in one item and a front and a back cover item.
const char* kTwoPicturesApeV2 =
    "import sys\nfrom mutagen.apev2 import APEv2,APEValue,BINARY\n"
    "t=APEv2();t['Title']='Caf\\xe9';t['Artist']=['One','Two']\n"
    "for i,k in ((2,'Front'),(3,'Back')):\n"
    " t['Cover Art (%s)'%k]=APEValue(b'cover.png\\0'+open(sys.argv[i],'rb').read(),BINARY)\n"
    "t.save(sys.argv[1])\n";

// A front and a back cover as picture entries of an Ogg Vorbis file.
const char* kTwoPicturesOgg =
    "import sys,base64\nfrom mutagen.oggvorbis import OggVorbis\nfrom mutagen.flac import Picture\n"
    "f=OggVorbis(sys.argv[1]);l=[]\n"
    "for i,ty,d in ((2,3,'front'),(3,4,'back')):\n"
    " p=Picture();p.type=ty;p.mime='image/png';p.desc=d;p.data=open(sys.argv[i],'rb').read()\n"
    " l.append(base64.b64encode(p.write()).decode())\n"
    "f['metadata_block_picture']=l;f.save()\n";

// Every artist and every picture as mutagen reads them, in the file's order:
// "artist=One|Two", then "picture=<type>:<sha256 of its bytes>" per picture
// (type -1 for MP4 covers, which have none).
const char* kReadPicturesAndArtists =
    "import sys,hashlib,base64,mutagen\nfrom mutagen.flac import Picture\nfrom mutagen.id3 import ID3\n"
    "f=mutagen.File(sys.argv[1]);t=f.tags\n"
    "if sys.argv[1].endswith('.ape'): t=ID3(sys.argv[1])\n"
    "arts=[];pics=[]\n"
    "if hasattr(t,'getall'):\n"
    " for fr in t.getall('TPE1'): arts+=list(fr.text)\n"
    " pics=[(p.type,p.data) for p in t.getall('APIC')]\n"
    "elif type(f).__name__=='MP4':\n"
    " arts=list(t.get('\\xa9ART',[]));pics=[(-1,bytes(c)) for c in t.get('covr',[])]\n"
    "else:\n"
    " arts=list(t.get('artist',[]));pics=[(p.type,p.data) for p in getattr(f,'pictures',[])]\n"
    " for b in t.get('metadata_block_picture',[]):\n"
    "  p=Picture(base64.b64decode(b));pics.append((p.type,p.data))\n"
    "print('artist='+'|'.join(arts))\n"
    "for ty,d in pics: print('picture=%d:%s'%(ty,hashlib.sha256(d).hexdigest()))\n";

// How an output is judged by its format's own tool.
enum class Check { Wav, Mp3, Flac, Ogg, Ape, Mp4Aac, Alac };

// Base of the suites here. The static folder holds the fixtures and is shared by the tests of one
// suite; the work folder is a member, so each test gets a fresh one that goes away with it. Tests
// must not change files in the shared folder: they take a copy through Source and alter that.
class BatchConvertFixtures : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite derived from the class, so every suite starts with
    // an empty fixture folder and builds again what its tests ask for. Suites run one after
    // another, which lets them share the one static pointer.
    static void SetUpTestSuite() { s_dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder with the fixtures in it. The pointer
        // is cleared because the next suite assigns it anew.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "ffprobe", "flac", "metaflac", "oggenc", "ogginfo",
                             "vorbiscomment", "lame", "mid3v2", "mp3val", "faad", "AtomicParsley",
                             "exiftool");
        ASSERT_TRUE(m_work.isValid());
    }

    // Runs one tool and turns its exit into a bool, so that recipes can chain steps with && and
    // stop at the first that fails. On failure the command line and the tool's error output are
    // kept in s_failure, which Source prints; a success does not clear the text, so it describes
    // the latest failure.
    static bool Run(const QString& program, const QStringList& args)
    {
        const ToolResult r = RunTool(program, args);
        if (!r.ok())
            s_failure = program + u' ' + args.join(u' ') + QStringLiteral(": ")
                + QString::fromLocal8Bit(r.err);
        return r.ok();
    }
    // Gives true at once when the file is already in the shared folder, otherwise builds it
    // through Make. Recipes call it in turn for what they are built from: two.flac leads to
    // base.wav, cover.png and back.png, whichever of them are not there yet.
    static bool Ensure(const QString& name)
    {
        return QFileInfo::exists(s_dir->filePath(name)) || Make(name);
    }
    // Encodes base.wav with the program's own APE encoder, so base.wav has to exist by then; Make
    // sees to that before it reaches its APE branches. The result carries no tags yet: the callers
    // add them with a Python script chained behind this call.
    static bool MakeApe(const QString& name)
    {
        codecs::ApeEncodeInput in;
        in.inputPath = s_dir->filePath("base.wav");
        in.outputPath = s_dir->filePath(name);
        in.reportedPath = in.outputPath;
        in.refuseShortFile = false;
        return codecs::EncodeWavFileToApe(in, nullptr).ok();
    }
    // Each fixture is made on first use.
    static bool Make(const QString& name)
    {
        const QString d = s_dir->path();
        auto at = [&](const char* n) { return s_dir->filePath(QString::fromLatin1(n)); };
        // Two channels at 44100 Hz for 2.0 seconds. The sound checks further down rely on these
        // figures: a sample rate of 44100, two channels and a length near 2.0.
        if (name == "base.wav")
            return MakeSoxSweepWav(at("base.wav"), 44100, 2, 2.0);
        // A single 8x8 frame of plain red. It is smaller than back.png, which decides the order in
        // which mutagen writes the two pictures of an ID3 tag.
        if (name == "cover.png")
            return Run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x8",
                                  "-frames:v", "1", at("cover.png")});
        // The branches for these two files must return before this line is reached. If either
        // stood below it, Ensure would call Make for the same name again and the recursion would
        // not end. From here on both files can be taken as present.
        if (!Ensure("base.wav") || !Ensure("cover.png"))
            return false;
        // The script gets no fourth argument here, so the INFO texts are stored in Windows-1252,
        // one byte for each accented letter. QFile::copy comes first because the script changes
        // the file in place.
        if (name == "tagged.wav")
            return QFile::copy(at("base.wav"), at("tagged.wav"))
                && Run(kPython, {"-c", kAddRiffInfo, at("tagged.wav"), kCafe, kArtist});
        // INFO as ffmpeg writes it (UTF-8), as older tools write it (Windows-1252),
        // and bytes that are no UTF-8: a cut sequence, an overlong slash.
        if (name == "utf8.wav")
            return Run("ffmpeg", {"-v", "error", "-i", at("base.wav"), "-c", "copy", "-metadata",
                                  "artist=Ana Müller", "-metadata", QStringLiteral(u"title=Été à Łódź"),
                                  at("utf8.wav")});
        // The euro sign is the byte 80 in Windows-1252 and has no place in Latin-1, so a reader
        // that takes the text for Latin-1 is found out. The bytes are not valid UTF-8 either: the
        // E0 of "à" is followed by a space instead of a continuation byte.
        if (name == "cp1252.wav")
            return QFile::copy(at("base.wav"), at("cp1252.wav"))
                && Run(kPython, {"-c", kAddRiffInfo, at("cp1252.wav"), QStringLiteral(u"Été à Kraków €"),
                                 "Ana Müller"});
        // Latin-1 writes each character as the byte of the same number. The title ends in C3,
        // which announces a second byte that does not come, and the artist holds C0 AF, the
        // overlong form of "/". Read as Windows-1252 they are "Ã" and "À¯", the texts the INFO
        // test expects.
        if (name == "invalid.wav")
            return QFile::copy(at("base.wav"), at("invalid.wav"))
                && Run(kPython, {"-c", kAddRiffInfo, at("invalid.wav"), QStringLiteral(u"Caf\u00C3"),
                                 QStringLiteral(u"Ana M\u00C0\u00AFller"), "latin-1"});
        // The same sweep with 24-bit samples; deep.flac is made from it so that a source deeper
        // than 16 bits also goes through the converter.
        if (name == "deep.wav")
            return Run("sox", {at("base.wav"), "-b", "24", at("deep.wav")});
        // Compressed WAVs, each by sox's own encoder.
        const std::map<QString, QStringList> compressed = {
            {"ima.wav", {"-e", "ima-adpcm"}},
            {"msadpcm.wav", {"-e", "ms-adpcm"}},
            {"ulaw.wav", {"-e", "u-law"}},
            {"alaw.wav", {"-e", "a-law"}},
            {"gsm.wav", {"-r", "8000", "-c", "1", "-e", "gsm-full-rate"}},
        };
        // Options that stand between sox's input and output apply to the output, so the encoding
        // goes in the middle. For gsm.wav the call becomes: sox base.wav -r 8000 -c 1 -e
        // gsm-full-rate gsm.wav, which is why that fixture alone is mono at 8000 Hz.
        if (const auto c = compressed.find(name); c != compressed.end())
            return Run("sox", QStringList{at("base.wav")} + c->second + QStringList{s_dir->filePath(name)});
        // mutagen's ID3 save puts an ID3v2 tag in front of the file, so the APE stream of this
        // fixture begins behind the tag. Title, artist, track 3 of 12 and a front cover are the
        // values that the step table looks for in the outputs.
        if (name == "song.ape")
            return MakeApe(name)
                && Run(kPython, {"-c",
                                 "import sys\nfrom mutagen.id3 import ID3,TIT2,TPE1,TRCK,APIC\n"
                                 "t=ID3();t.add(TIT2(encoding=3,text=sys.argv[2]));"
                                 "t.add(TPE1(encoding=3,text=sys.argv[3]));"
                                 "t.add(TRCK(encoding=3,text='3/12'));"
                                 "t.add(APIC(encoding=0,mime='image/png',type=3,desc='',"
                                 "data=open(sys.argv[4],'rb').read()));t.save(sys.argv[1])",
                                 at("song.ape"), kCafe, kArtist, at("cover.png")});
        // The two files differ in one byte, the genre number that closes the ID3v1 tag. 17 stands
        // for Rock in the ID3v1 list and 255 names no genre, so the pair covers a number that has
        // a name and one that has none.
        if (name == "genre17.ape" || name == "genre255.ape")
            return MakeApe(name)
                && Run(kPython, {"-c", kAppendId3v1, s_dir->filePath(name), kCafe,
                                 name == "genre17.ape" ? "17" : "255"});
        // ffmpeg writes the text items and AtomicParsley adds the cover afterwards. Without
        // --overWrite it would put its result into a new file under another name and leave
        // song.m4a without the cover.
        if (name == "song.m4a")
            return Run("ffmpeg", {"-v", "error", "-i", at("base.wav"), "-c:a", "aac", "-b:a", "128k",
                                  "-metadata", "title=" + kCafe, "-metadata", "artist=" + kArtist,
                                  "-metadata", "track=3/12", at("song.m4a")})
                && Run("AtomicParsley", {at("song.m4a"), "--artwork", at("cover.png"),
                                         "--overWrite"});
        // Fragmented as streaming services deliver it; tagged by mutagen, which
        // keeps such a file whole (AtomicParsley's rewrite breaks its fragments).
        if (name == "frag.m4a")
            return Ensure("cover.png")
                && Run("ffmpeg", {"-v", "error", "-i", at("base.wav"), "-c:a", "aac", "-b:a", "128k",
                                  "-movflags", "frag_keyframe+empty_moov", at("frag.m4a")})
                && Run(kPython, {"-c",
                                 "import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
                                 "f['\\xa9nam'] = [sys.argv[2]]; f['trkn'] = [(3, 12)]\n"
                                 "f['covr'] = [MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]\n"
                                 "f.save()",
                                 at("frag.m4a"), kCafe, at("cover.png")});
        // Two pictures (front and back, told apart by their descriptions) and two
        // artists, as each format's own tools write them.
        if (name == "back.png")
            return Run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=s=32x32",
                                  "-frames:v", "1", at("back.png")});
        // The prefix takes in every fixture with two pictures, two16.ape and twov2.ape included. A
        // new fixture whose name begins with "two" gets back.png made for it as well. The branch
        // for back.png stands above, so this call does not come back here.
        if (name.startsWith("two") && !Ensure("back.png"))
            return false;
        // Three fixtures share one tag script. The last argument picks the text encoding: 1
        // (UTF-16) for two16.ape and 3 (UTF-8) for the other two. lame gets no tag options, so the
        // tag in two.mp3 comes from the script alone.
        if (name == "two.mp3" || name == "two.ape" || name == "two16.ape")
            return (name.endsWith(".ape") ? MakeApe(name)
                                          : Run("lame", {"--quiet", at("base.wav"), at("two.mp3")}))
                && Run(kPython, {"-c", kTwoPicturesId3, s_dir->filePath(name), at("cover.png"),
                                 at("back.png"), name == "two16.ape" ? "1" : "3"});
        // This tag is APEv2 instead of ID3: both artists sit in one item, and the pictures are
        // binary items that begin with a file name and a zero byte before the image data. It
        // therefore takes the converter through a different tag reader than two.ape.
        if (name == "twov2.ape")
            return MakeApe(name)
                && Run(kPython, {"-c", kTwoPicturesApeV2, at("twov2.ape"), at("cover.png"), at("back.png")});
        // A picture argument reads type|MIME type|description|dimensions|file. Type 3 is the front
        // cover and 4 the back cover; the dimensions are left empty so that flac takes them from
        // the image. Giving ARTIST twice stores two separate comments, not one joined text.
        if (name == "two.flac")
            return Run("flac", {"--silent", "-f", "-T", "TITLE=" + kCafe, "-T", "ARTIST=One", "-T",
                                "ARTIST=Two", "--picture=3|image/png|front||" + at("cover.png"),
                                "--picture=4|image/png|back||" + at("back.png"), "-o", at("two.flac"),
                                at("base.wav")});
        // oggenc writes the two artists; the pictures are added by the script as base64 text in
        // METADATA_BLOCK_PICTURE comments, the way Vorbis comments carry images.
        if (name == "two.ogg")
            return Run("oggenc", {"-Q", "-c", "TITLE=" + kCafe, "-c", "ARTIST=One", "-c", "ARTIST=Two",
                                  "-o", at("two.ogg"), at("base.wav")})
                && Run(kPython, {"-c", kTwoPicturesOgg, at("two.ogg"), at("cover.png"), at("back.png")});
        // The recipe for deep.flac is in the table below, which runs one command and does not see
        // to its inputs. The 24-bit WAV is therefore made here, and on success control falls
        // through to the table.
        if (name == "deep.flac" && !Ensure("deep.wav"))
            return false;
        // An ID3v1 tag appended behind the frames.
        if (name == "appended.flac")
            return Ensure("song.flac") && QFile::copy(at("song.flac"), at("appended.flac"))
                && Run(kPython, {"-c", kAppendId3v1, at("appended.flac"), kCafe, "17"});
        // Fixtures that take a single command. The map is built on each call but only the command
        // found is run. The entries may count on base.wav and cover.png, made above; one that
        // needs another input has to have it ensured before this point, as deep.flac has.
        const std::map<QString, std::pair<QString, QStringList>> recipes = {
            {"song.flac", {"flac", {"--silent", "-f", "-T", "TITLE=" + kCafe, "-T", "ARTIST=" + kArtist,
                                    "-T", "TRACKNUMBER=3", "-T", "TRACKTOTAL=12", "-T", "GENRE=Rock",
                                    "--picture=3|image/png|||" + at("cover.png"), "-o",
                                    at("song.flac"), at("base.wav")}}},
            {"deep.flac", {"flac", {"--silent", "-f", "-T", "TITLE=" + kCafe, "-o", at("deep.flac"),
                                    at("deep.wav")}}},
            {"song.ogg", {"oggenc", {"-Q", "-c", "TITLE=" + kCafe, "-c", "ARTIST=" + kArtist, "-o",
                                     at("song.ogg"), at("base.wav")}}},
            {"song.mp3", {"lame", {"--quiet", "--tt", kCafe, "--ta", kArtist, "--tn", "3/12", "--ti",
                                   at("cover.png"), at("base.wav"), at("song.mp3")}}},
            {"alac.m4a", {"ffmpeg", {"-v", "error", "-i", at("base.wav"), "-c:a", "alac", "-metadata",
                                     "title=" + kCafe, at("alac.m4a")}}},
        };
        // A name that no branch and no recipe knows gives false without running a tool, so a
        // misspelt fixture shows up in Source as a failed one.
        const auto it = recipes.find(name);
        return it != recipes.end() && Run(it->second.first, it->second.second);
    }

    // A copy of a fixture in the work folder under the given name.
    QString Source(const char* fixture, const QString& as = {})
    {
        const QString f = QString::fromLatin1(fixture);
        // The failure is recorded without leaving the function, because a helper that returns a
        // value cannot use a fatal assertion. The copy below then fails too, and the text from Run
        // tells which command was the cause.
        if (!Ensure(f))
            ADD_FAILURE() << "fixture " << fixture << ": " << s_failure.toStdString();
        // Without a second argument the copy keeps the fixture's name. The name may hold folders:
        // "Album A/01 Intro.flac" goes to src/Album A, which the next line creates.
        const QString path = m_work.filePath("src/" + (as.isEmpty() ? f : as));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy refuses to overwrite, so an earlier copy is removed first. This lets a loop
        // ask for the same source again and get it back unaltered after a run has replaced it.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(s_dir->filePath(f), path));
        return path;
    }

    // Hash used to show that a file was left as it was. A file that cannot be opened gives an
    // empty array, which differs from every real hash, since even an empty file hashes to 32
    // bytes.
    static QByteArray Sha(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result();
    }
    // Every file under the work folder with its hash.
    std::map<QString, QByteArray> Snapshot() const
    {
        // The keys are paths relative to the work folder, such as "src/s.flac", so two snapshots
        // can be compared as whole maps: a file added, lost, renamed or altered makes them differ.
        // Hidden files are included, which brings temporaries with a leading dot to light. Empty
        // folders are not recorded.
        std::map<QString, QByteArray> m;
        QDirIterator it(m_work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            m[QDir(m_work.path()).relativeFilePath(p)] = Sha(p);
        }
        return m;
    }

    // One row for RunJob to list. The type can differ from the list's because one list holds both
    // MP4 kinds: an ALAC file stands in the list of type 5 with its own type 6.
    struct ListFile {
        QString path;
        int fileType = -1; // -1: the list's type
        bool checked = true;
    };
    // Builds a new list from the files, fills in settings the caller left at zero, runs the job to
    // its end and keeps what the assertions need. Afterwards m_list holds the rows as the user
    // would see them, m_results the outputs and m_state the counters. The numbers of converted
    // rows go to done in the order reported, when a vector is given. The list is replaced on each
    // call, so references to its rows do not outlive the next run.
    BatchJobEnd RunJob(int batchType, const BatchConvertOptions& options,
                       const std::vector<ListFile>& files, ScriptedJobHost& host,
                       std::vector<int>* done = nullptr)
    {
        m_list = std::make_unique<BatchListModel>(batchType);
        for (const ListFile& f : files) {
            BatchRow row;
            row.info.path = f.path;
            // For a file that has been deleted beforehand QFileInfo gives 0, so a vanished source
            // can still be listed.
            row.info.fileSize = QFileInfo(f.path).size();
            row.info.fileType = f.fileType < 0 ? batchType : f.fileType;
            // Types 5 and 6, AAC and ALAC, are the two that come in an MP4 container.
            row.info.mp4Container = row.info.fileType >= 5;
            row.checked = f.checked;
            m_list->appendFile(row);
        }
        BatchConvertOptions o = options;
        // The list's type wins over whatever the caller's options hold, so tests set only the
        // output type and the destination.
        o.batchType = batchType;
        // Tests leave the encoder settings at their defaults, and a zero is taken here as "not
        // set". Level 5 and the AAC bit rate of 64000 below fill the gaps; a run at FLAC level 0
        // cannot be asked for through this helper.
        if (o.settings.encoder.m_flac.m_nLevel == 0)
            o.settings.encoder.m_flac.m_nLevel = 5;
        if (o.settings.encoder.m_aac.m_nAacBitrate == 0)
            o.settings.encoder.m_aac.m_nAacBitrate = 64000;
        ConvertRowJob job(o);
        // The job inputs keep a pointer to this local and to the list, so both have to live until
        // RunBatchJob has returned.
        int busy = 0;
        BatchJobInputs in;
        in.list = m_list.get();
        in.busyFlag = &busy;
        in.state = &m_state;
        // The clock stands still at 0, so no time passes as far as the job can tell and the
        // outcome does not hang on the speed of the machine.
        in.clockMs = [] { return qint64(0); };
        // The pointer is captured by value and may be null; callers that do not care about the row
        // numbers leave it out.
        in.rowDone = [done](int row) {
            if (done)
                done->push_back(row);
        };
        // Emptied before the run and filled after it, so no result of an earlier call stays
        // behind. The results are read once RunBatchJob has returned, because a row can still be
        // taken back when the finishing of its file fails late; LateFinishFailures relies on that.
        m_results = {};
        const BatchJobEnd end = RunBatchJob(BatchJobFrame::For(kBatchConvert), job, in, &host);
        m_results = job.Results();
        return end;
    }
    // Options for a run into the folder "out", which is created here because tests often put files
    // into it before the run. A test that removes the folder between runs has to call this again
    // to get it back.
    BatchConvertOptions ToFolder(int outputType)
    {
        BatchConvertOptions o;
        o.outputType = outputType;
        o.toFolder = true;
        o.destFolder = m_work.filePath("out");
        QDir().mkpath(o.destFolder);
        return o;
    }
    // Only builds the path; the file need not exist.
    QString Out(const QString& name) const { return m_work.filePath("out/" + name); }
    QStringList OutFiles() const
    {
        // Hidden files count too, so a leftover temporary breaks the comparison with the expected
        // names. The list is sorted by name, and a folder that does not exist gives an empty list.
        return QDir(m_work.filePath("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Joins standard output and error output into one text, since a tool may report on either. The
    // exit status is not looked at: when a tool fails, the expected text is absent and the
    // assertion prints what the tool said.
    static QString Tool(const QString& program, const QStringList& args)
    {
        const ToolResult r = RunTool(program, args);
        return QString::fromUtf8(r.out + r.err);
    }
    static QByteArray Pcm(const QString& path)
    {
        // Decodes to raw 16-bit little-endian samples without a header, so two files in different
        // containers can be compared byte for byte. A failed decode gives "x", a single byte and
        // so not even one whole sample, which no decoded sound can equal.
        return RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "s16le", "-"}).value_or("x");
    }
    static QString Probe(const QString& path)
    {
        // The output is one key=value line for each entry, such as "codec_name=flac", without
        // section headings. The tests look for such lines as plain text, so the keys have to stay
        // in the output.
        return Tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=codec_name,sample_rate,channels:format=duration", "-of",
                                "default=nw=1", path});
    }

    // The duration ffprobe gives; -1 when it gives none.
    static double Duration(const QString& path)
    {
        const QString probe = Probe(path);
        // Takes the text behind "duration=", nine characters long, up to the end of its line:
        // "duration=2.000000" gives 2.0. When the key is absent, as for a file ffprobe cannot
        // read, the result is -1 and no expected length comes near it.
        const qsizetype at = probe.indexOf("duration=");
        return at < 0 ? -1.0 : probe.mid(at + 9).section('\n', 0, 0).toDouble();
    }

    // The format's own tool finds nothing wrong with the output.
    static void ExpectFormatToolAccepts(Check check, const QString& out, bool untaggedMp3)
    {
        // The tools differ in how they report trouble, hence the different tests. sox --i reads
        // the WAV header, flac -t and faad decode the whole stream, and ogginfo walks through the
        // pages; these four are judged by their exit status. mp3val and ffmpeg need their text
        // read as well.
        switch (check) {
        case Check::Wav: EXPECT_TRUE(RunTool("sox", {"--i", out}).ok()); break;
        case Check::Mp3: {
            QString v = Tool("mp3val", {out});
            // An MP3 made from an untagged source has no tag to find, and mp3val warns about that.
            // Just this warning is cut out, up to the end of its line, so other warnings and
            // errors still fail the check. For outputs that must be tagged the warning stays and
            // counts.
            if (untaggedMp3)
                v.remove(QRegularExpression("WARNING: [^\n]*No supported tags in the file"));
            EXPECT_FALSE(v.contains("WARNING") || v.contains("ERROR")) << v.toStdString();
            break;
        }
        case Check::Flac: EXPECT_TRUE(RunTool("flac", {"-t", "-s", out}).ok()); break;
        case Check::Ogg: EXPECT_TRUE(RunTool("ogginfo", {"-q", out}).ok()); break;
        case Check::Mp4Aac: EXPECT_TRUE(RunTool("faad", {"-q", "-o", "/dev/null", out}).ok()); break;
        case Check::Ape:
        case Check::Alac: {
            // ffmpeg can decode past damaged frames and still exit with success. With -v error it
            // prints nothing unless something is wrong, so the error output has to be empty in
            // addition to the good exit status.
            const ToolResult r = RunTool("ffmpeg", {"-v", "error", "-i", out, "-f", "null", "-"});
            EXPECT_TRUE(r.ok() && r.err.trimmed().isEmpty()) << r.err.toStdString();
            break;
        }
        }
    }

    // Shared by all suites here but filled for one at a time; it is null outside a suite's run.
    static QTemporaryDir* s_dir;
    // Text of the latest failed command, static because the recipes that set it are static. It
    // goes into assertion messages and decides nothing.
    static QString s_failure;
    QTemporaryDir m_work;
    // The list of the latest RunJob, kept after the run so that tests can look at what the rows
    // show.
    std::unique_ptr<BatchListModel> m_list;
    std::vector<BatchConvertRowResult> m_results;
    // The run's counters, handed to the job by pointer; the late failure test reads the number of
    // converted files from it.
    BatchRunState m_state;
};

QTemporaryDir* BatchConvertFixtures::s_dir = nullptr;
QString BatchConvertFixtures::s_failure;

// --- every step ---------------------------------------------------------------

enum class Tags { None, Id3, Flac, Vorbis, Mp4, Riff };

// One row of the step table. The type numbers are those of the file lists: 0 WAV, 1 MP3, 2 FLAC, 3
// Ogg, 4 APE, 5 AAC and 6 ALAC. The test runs the conversion and then picks the tool to judge the
// stream and the tool to read the tags from the row.
struct StepCase {
    const char* name;
    int batchType;
    int outputType;
    const char* fixture;
    int fileType;          // the list entry's own type (-1: the list's)
    const char* output;    // the output's file name in the destination folder
    const char* codec;     // ffprobe's codec_name
    bool lossless;         // PCM equal to the source's
    Check check;
    Tags tags;
    const char* tagLine;   // what the tag tool must print ("" = nothing asked)
    bool cover;            // the cover travels
};

// Rows ask for equal samples just where both source and target are lossless. Outputs may bear the
// source's own name, as in WavToWav, because they go to another folder. In the two ALAC rows the
// list type is 5 while the entry's own type is 6. Rows with Tags::None make no claim about tags.
const StepCase kSteps[] = {
    {"WavToWav", 0, 0, "tagged.wav", -1, "tagged.wav", "pcm_s16le", true, Check::Wav, Tags::Riff, "Café", false},
    {"WavToMp3", 0, 1, "tagged.wav", -1, "tagged.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TIT2=Café", false},
    {"WavToFlac", 0, 2, "tagged.wav", -1, "tagged.flac", "flac", true, Check::Flac, Tags::Flac, "TITLE=Café", false},
    {"WavToOgg", 0, 3, "tagged.wav", -1, "tagged.ogg", "vorbis", false, Check::Ogg, Tags::Vorbis, "ARTIST=Ärtist", false},
    {"WavToApe", 0, 4, "tagged.wav", -1, "tagged.ape", "ape", true, Check::Ape, Tags::Id3, "TIT2=Café", false},
    {"WavToAac", 0, 5, "tagged.wav", -1, "tagged.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"©nam\" contains: Café", false},
    {"WavToAlac", 0, 6, "tagged.wav", -1, "tagged.m4a", "alac", true, Check::Alac, Tags::Mp4, "Atom \"©nam\" contains: Café", false},
    {"FlacToWav", 2, 0, "song.flac", -1, "song.wav", "pcm_s16le", true, Check::Wav, Tags::None, "", false},
    {"FlacToMp3", 2, 1, "song.flac", -1, "song.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TRCK=3/12", true},
    {"Flac24ToMp3", 2, 1, "deep.flac", -1, "deep.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TIT2=Café", false},
    {"FlacToOgg", 2, 3, "song.flac", -1, "song.ogg", "vorbis", false, Check::Ogg, Tags::Vorbis, "TITLE=Café", true},
    {"FlacToAac", 2, 5, "song.flac", -1, "song.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"trkn\" contains: 3 of 12", true},
    {"FlacToAlac", 2, 6, "song.flac", -1, "song.m4a", "alac", true, Check::Alac, Tags::Mp4, "Atom \"trkn\" contains: 3 of 12", true},
    {"FlacWithId3v1ToWav", 2, 0, "appended.flac", -1, "appended.wav", "pcm_s16le", true, Check::Wav, Tags::None, "", false},
    {"FlacWithId3v1ToMp3", 2, 1, "appended.flac", -1, "appended.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TRCK=3/12", true},
    {"OggToWav", 3, 0, "song.ogg", -1, "song.wav", "pcm_s16le", false, Check::Wav, Tags::None, "", false},
    {"OggToMp3", 3, 1, "song.ogg", -1, "song.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TPE1=Ärtist", false},
    {"ApeToWav", 4, 0, "song.ape", -1, "song.wav", "pcm_s16le", true, Check::Wav, Tags::None, "", false},
    {"ApeToMp3", 4, 1, "song.ape", -1, "song.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TIT2=Café", true},
    {"ApeToOgg", 4, 3, "song.ape", -1, "song.ogg", "vorbis", false, Check::Ogg, Tags::Vorbis, "TITLE=Café", true},
    {"ApeToAac", 4, 5, "song.ape", -1, "song.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"©ART\" contains: Ärtist", true},
    {"ApeToAlac", 4, 6, "song.ape", -1, "song.m4a", "alac", true, Check::Alac, Tags::Mp4, "Atom \"©ART\" contains: Ärtist", true},
    {"AacToWav", 5, 0, "song.m4a", -1, "song.wav", "pcm_s16le", false, Check::Wav, Tags::None, "", false},
    {"AlacToWav", 5, 0, "alac.m4a", 6, "alac.wav", "pcm_s16le", true, Check::Wav, Tags::None, "", false},
    {"FragmentedAacToWav", 5, 0, "frag.m4a", -1, "frag.wav", "pcm_s16le", false, Check::Wav, Tags::None, "", false},
    {"FragmentedAacToAac", 5, 5, "frag.m4a", -1, "frag.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"trkn\" contains: 3 of 12", true},
    {"AacToAac", 5, 5, "song.m4a", -1, "song.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"©nam\" contains: Café", true},
    {"AlacToAac", 5, 5, "alac.m4a", 6, "alac.m4a", "aac", false, Check::Mp4Aac, Tags::Mp4, "Atom \"©nam\" contains: Café", false},
    {"Mp3ToWav", 1, 0, "song.mp3", -1, "song.wav", "pcm_s16le", false, Check::Wav, Tags::None, "", false},
    {"Mp3ToMp3", 1, 1, "song.mp3", -1, "song.mp3", "mp3", false, Check::Mp3, Tags::Id3, "TRCK=3/12", true},
};

class EveryStep : public BatchConvertFixtures, public ::testing::WithParamInterface<StepCase> {};

// Runs a single-file job for each row, then checks in this order: that the run ended well, which
// names appeared on disk, that the source and its folder are unchanged, and last the sound, the
// stream and the tags of the output.
TEST_P(EveryStep, WritesAGoodOutputWithTagsAndLeavesTheSourceAlone)
{
    const StepCase& c = GetParam();
    const QString src = Source(c.fixture);
    const QByteArray before = Sha(src);
    BatchConvertOptions o = ToFolder(c.outputType);
    // Lets WAV outputs carry an INFO chunk, which WavToWav needs for its title. It is set for
    // every row because it concerns WAV outputs alone.
    o.settings.encoder.m_bWaveRiffInfo = 1;
    ScriptedJobHost host;
    std::vector<int> done;
    // Every name made, watched as it appears (the finisher's thread makes some).
    std::mutex mutex;
    // Filled from two threads, the job's own and the finisher's, so additions take the mutex. It
    // is read without the mutex further down, after the run has ended and the hook has been
    // removed.
    QStringList made;
    SetNameMadeHookForTests([&](const QString& path) {
        std::lock_guard<std::mutex> lock(mutex);
        made << QDir(m_work.path()).relativeFilePath(path);
    });
    const BatchJobEnd end = RunJob(c.batchType, o, {{src, c.fileType}}, host, &done);
    // The hook captures locals of this test by reference. It has to go before the assertion on the
    // next line, which leaves the function when it fails and would let a later file call into
    // variables that no longer exist.
    SetNameMadeHookForTests({});
    ASSERT_EQ(end, BatchJobEnd::Finished);
    EXPECT_EQ(done, std::vector<int>{0});
    // The output is written into one work file beside it, tags and all, and that
    // is renamed over its name once: no work file of it made besides, no second
    // one for its tags. (The AAC writer keeps its encoded samples apart until it
    // knows the movie box that goes in front of them.)
    const QString name = QString::fromLatin1(c.output);
    // Names of other files the run may create are not of interest here; only those that contain
    // the output's name are compared, in the order in which they appeared.
    QStringList ofOutput;
    for (const QString& m : made)
        if (m.contains(name))
            ofOutput << m;
    QStringList once = {"out/" + name + ".part", "out/" + name};
    // Puts the samples file between the other two. For WavToAac the expected list becomes
    // "out/tagged.m4a.part out/tagged.m4a.part.samples out/tagged.m4a". A change in the order of
    // creation fails the test as well as an extra name does.
    if (c.outputType == 5)
        once.insert(1, "out/" + name + ".part.samples");
    // Compared as one joined string so that a failure prints both lists in full.
    EXPECT_EQ(ofOutput.join(' ').toStdString(), once.join(' ').toStdString());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Sha(src), before);
    // The output and nothing else: no intermediate, no temporary.
    const QString out = Out(QString::fromLatin1(c.output));
    // Fatal, because everything below opens this file. The whole folder listing is compared, so a
    // second file under any name fails the test even if the hook did not report it.
    ASSERT_EQ(OutFiles(), QStringList{QString::fromLatin1(c.output)});
    EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(src).fileName()});
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0].output, out);
    // The size reported for the row has to be that of the finished file, tags included, not the
    // size at some earlier point of the writing.
    EXPECT_EQ(qint64(m_results[0].outputBytes), QFileInfo(out).size());

    const QString probe = Probe(out);
    EXPECT_TRUE(probe.contains("codec_name=" + QString::fromLatin1(c.codec))) << probe.toStdString();
    EXPECT_TRUE(probe.contains("sample_rate=44100")) << probe.toStdString();
    EXPECT_TRUE(probe.contains("channels=2")) << probe.toStdString();
    // Lossy formats work in whole frames and add padding, so the length is not exact. An MP3 frame
    // has 1152 samples, about 26 ms at 44100 Hz; the allowance of 60 ms takes two such frames, or
    // 52 ms, but not three.
    EXPECT_NEAR(Duration(out), 2.0, 0.06) << probe.toStdString();
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints a short note instead of
    // the samples: two seconds of stereo at 16 bits come to about 350,000 bytes.
    if (c.lossless)
        EXPECT_TRUE(Pcm(out) == Pcm(src)) << "not bit-exact";

    // The last argument is false, so an MP3 without a tag fails here: the sources behind the MP3
    // rows all carry tags.
    ExpectFormatToolAccepts(c.check, out, false);

    QString tags;
    QString cover;
    switch (c.tags) {
    case Tags::None: break;
    case Tags::Id3: tags = cover = Tool("mid3v2", {"-l", out}); break;
    // metaflac's tag export does not list pictures, so cover stays empty here, and for RIFF below.
    // A row with either of these tag kinds therefore cannot ask for a cover without another tool
    // being added.
    case Tags::Flac: tags = Tool("metaflac", {"--export-tags-to=-", out}); break;
    case Tags::Vorbis: tags = cover = Tool("vorbiscomment", {"-l", out}); break;
    case Tags::Mp4: tags = cover = Tool("AtomicParsley", {out, "-t"}); break;
    case Tags::Riff: tags = Tool("exiftool", {"-RIFF:all", out}); break;
    }
    // An empty string means that the row makes no claim about its tags; looking at its first
    // character is enough to tell.
    if (*c.tagLine)
        EXPECT_TRUE(tags.contains(QString::fromUtf8(c.tagLine))) << tags.toStdString();
    if (c.cover) {
        // Each reader names a picture in its own way: mid3v2 prints APIC, vorbiscomment the
        // comment key and AtomicParsley the covr atom. The row's tag kind has settled which of the
        // three can occur, so one test serves them all.
        const bool has = cover.contains("APIC=") || cover.contains("METADATA_BLOCK_PICTURE=")
            || cover.contains("Atom \"covr\" contains: 1 piece");
        EXPECT_TRUE(has) << cover.toStdString();
    }
}

// The name of a row becomes part of the test's name. GoogleTest therefore wants names that are
// unique in the table and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(BatchConvert, EveryStep, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// --- every picture and every value ---------------------------------------------

// How a conversion is started.
enum class Via { BatchInPlace, BatchToFolder, Converter };

// One way to carry two artists and two pictures over. The via field picks the entry point, because
// the batch job and the single converter are both to keep everything the target's tag can hold.
struct CarryCase {
    const char* name;
    Via via;
    int batchType;        // FileTypeCode of the source
    int outputType;       // FileTypeCode of the output
    const char* fixture;  // two pictures (front, back) and two artists
    const char* output;   // the output's name ("" in place: the source)
    Check check;
};

// The first row replaces its own source, so its output name is empty and the test reads the result
// from the source path. The three APE sources hold their tags in different forms: ID3 in UTF-8,
// ID3 in UTF-16 and APEv2.
const CarryCase kCarries[] = {
    {"Mp3ToMp3InPlace", Via::BatchInPlace, 1, 1, "two.mp3", "", Check::Mp3},
    {"FlacToMp3", Via::Converter, 2, 1, "two.flac", "two.mp3", Check::Mp3},
    {"FlacToOgg", Via::Converter, 2, 3, "two.flac", "two.ogg", Check::Ogg},
    {"FlacToAac", Via::Converter, 2, 5, "two.flac", "two.m4a", Check::Mp4Aac},
    {"FlacToAlac", Via::BatchToFolder, 2, 6, "two.flac", "two.m4a", Check::Alac},
    {"OggToMp3", Via::BatchToFolder, 3, 1, "two.ogg", "two.mp3", Check::Mp3},
    {"ApeToMp3", Via::BatchToFolder, 4, 1, "two.ape", "two.mp3", Check::Mp3},
    {"ApeToOgg", Via::Converter, 4, 3, "two.ape", "two.ogg", Check::Ogg},
    {"ApeToAac", Via::Converter, 4, 5, "two.ape", "two.m4a", Check::Mp4Aac},
    {"ApeUtf16ToAac", Via::Converter, 4, 5, "two16.ape", "two16.m4a", Check::Mp4Aac},
    {"ApeV2ToOgg", Via::Converter, 4, 3, "twov2.ape", "twov2.ogg", Check::Ogg},
};

class EveryPictureAndValue : public BatchConvertFixtures, public ::testing::WithParamInterface<CarryCase> {
protected:
    // One line for the artists, then one for each picture in the order found in the file. The end
    // is trimmed so that the text can be compared with lines joined by newlines. When the script
    // fails the text is empty and the comparison shows it.
    static QString Carried(const QString& path)
    {
        return QString::fromUtf8(
            RunToolOutput(kPython, {"-c", kReadPicturesAndArtists, path}).value_or("")).trimmed();
    }
    // Builds the line in the form the reading script prints, a type and the hash of the image's
    // bytes. Since the hash covers the image data, a picture that was encoded again fails even if
    // it looks the same.
    static QString PictureLine(int type, const QString& png)
    {
        return QStringLiteral("picture=%1:%2").arg(type).arg(QString::fromLatin1(Sha(png).toHex()));
    }
};

// What the source holds and the target's tag can hold arrives whole: both
// artists as two values, the front and the back cover byte for byte, in order.
TEST_P(EveryPictureAndValue, ReachTheResult)
{
    const CarryCase& c = GetParam();
    const QString src = Source(c.fixture);
    QString out;
    ScriptedJobHost host;
    if (c.via == Via::Converter) {
        using namespace converter;
        out = m_work.filePath(QString::fromLatin1(c.output));
        // Set up by hand, as RunJob serves batch runs only. The bit rate of 64000 is the one
        // RunJob would have filled in.
        ConversionRequest r;
        r.source.type = static_cast<SourceType>(c.batchType);
        r.source.path = src;
        r.conversionType = ConversionTypeOf(r.source.type, TargetFromFileType(c.outputType));
        r.destination = out;
        r.settings.encoder.m_aac.m_nAacBitrate = 64000;
        // The request holds only a pointer to the store, so the store is declared in the same
        // block and lives until the conversion has returned.
        tags::TagStore store;
        r.tags = &store;
        const ConversionResult done = RunConversion(r, &host);
        ASSERT_EQ(done.outcome, ConversionOutcome::Done) << done.message.id;
    } else {
        // Without a destination folder the output of MP3 to MP3 is the source itself. The job then
        // asks before it replaces anything, and the host has to answer Yes for the run to go on.
        // ToFolder brings its own output type, so replacing the options as a whole loses nothing.
        BatchConvertOptions o;
        o.outputType = c.outputType;
        if (c.via == Via::BatchToFolder)
            o = ToFolder(c.outputType);
        else
            host.answer = [](const UserMessage&) { return kIdYes; };
        ASSERT_EQ(RunJob(c.batchType, o, {{src}}, host), BatchJobEnd::Finished);
        out = c.via == Via::BatchInPlace ? src : Out(QString::fromLatin1(c.output));
    }
    // MP4 keeps covers as a plain list without a type, and the reading script prints -1 for them.
    // There the order alone tells front from back, which is why the expected lines are compared in
    // order.
    const bool mp4 = c.check == Check::Mp4Aac || c.check == Check::Alac; // covers without a type
    const int front = mp4 ? -1 : 3;
    const int back = mp4 ? -1 : 4;
    // For an MP3 this gives "artist=One|Two", then "picture=3:" with the hash of cover.png, then
    // "picture=4:" with that of back.png. Both images are in the shared folder, because building
    // the fixture needed them.
    const QString expected = QStringList{"artist=One|Two", PictureLine(front, s_dir->filePath("cover.png")),
                                         PictureLine(back, s_dir->filePath("back.png"))}
                                 .join('\n');
    EXPECT_EQ(Carried(out).toStdString(), expected.toStdString());
    ExpectFormatToolAccepts(c.check, out, false);
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, EveryPictureAndValue, ::testing::ValuesIn(kCarries),
                         [](const auto& info) { return std::string(info.param.name); });

// --- one work file per output ------------------------------------------------------

struct OutputCase {
    const char* name;
    int outputType;
    const char* ext;
    Check check;
};

// One row for each of the seven output types. AAC and ALAC share the ending m4a and differ in
// their type and in the tool that judges them.
const OutputCase kOutputs[] = {
    {"Wav", 0, "wav", Check::Wav},  {"Mp3", 1, "mp3", Check::Mp3},     {"Flac", 2, "flac", Check::Flac},
    {"Ogg", 3, "ogg", Check::Ogg},  {"Ape", 4, "ape", Check::Ape},     {"Aac", 5, "m4a", Check::Mp4Aac},
    {"Alac", 6, "m4a", Check::Alac},
};

// GoogleTest finds this overload by the type of its argument and uses it to print a case. Without
// it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneWorkFile : public BatchConvertFixtures, public ::testing::WithParamInterface<OutputCase> {};

// Three WAVs converted into a folder, watched name by name as each appears:
// each output's one work file is made once and renamed over the output's name
// once; no work file of a work file, no second one. The outputs are whole.
TEST_P(OneWorkFile, EachOutputIsWrittenIntoOneFileRenamedOnce)
{
    const OutputCase& c = GetParam();
    std::vector<ListFile> files;
    // Three copies of the same untagged sweep under different names, so that the finisher has
    // several files to deal with in one run.
    for (const char* stem : {"a", "b", "c"})
        files.push_back({Source("base.wav", QString::fromLatin1(stem) + ".wav")});
    const BatchConvertOptions o = ToFolder(c.outputType);
    // The file name is a dummy; only the absolute path of the destination folder is wanted, in the
    // form the hook compares with.
    const QString folder = QFileInfo(Out("x")).absolutePath();
    std::mutex mutex;
    QStringList made;
    // Names appear on the finisher's thread too.
    SetNameMadeHookForTests([&](const QString& path) {
        // Files made outside the destination folder are left out, so the list holds outputs and
        // their work files alone.
        if (QFileInfo(path).absolutePath() != folder)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        made << QFileInfo(path).fileName();
    });
    ScriptedJobHost host;
    const BatchJobEnd end = RunJob(kBatchWav, o, files, host);
    // Removed before the assertion that may leave the test, because the hook refers to this
    // function's locals.
    SetNameMadeHookForTests({});
    ASSERT_EQ(end, BatchJobEnd::Finished);
    EXPECT_TRUE(host.messages.empty());

    QStringList expected;
    for (const char* stem : {"a", "b", "c"}) {
        const QString output = QString::fromLatin1(stem) + "." + QString::fromLatin1(c.ext);
        QStringList names;
        // "a.wav" is also the beginning of "a.wav.part", so this collects the output and its work
        // files. Within one output the order in which the names appeared is kept, even when names
        // of the other outputs came in between.
        for (const QString& n : made)
            if (n.startsWith(output))
                names << n;
        QStringList once = {output + ".part", output};
        // The AAC writer keeps its encoded samples apart until it knows the
        // movie box that goes in front of them.
        if (c.outputType == 5)
            once.insert(1, output + ".part.samples");
        EXPECT_EQ(names.join(' ').toStdString(), once.join(' ').toStdString());
        expected << once;
        // The sources hold no tags, so an MP3 without one is right here and mp3val's remark about
        // it is passed over.
        ExpectFormatToolAccepts(c.check, Out(output), true);
        EXPECT_NEAR(Duration(Out(output)), 2.0, 0.06) << output.toStdString();
    }
    // How the names of different outputs interleave depends on two threads, so both lists are
    // sorted before they are compared as a whole. This second comparison catches a name that
    // belongs to none of the three outputs, which the loop above would miss.
    made.sort();
    expected.sort();
    EXPECT_EQ(made.join(' ').toStdString(), expected.join(' ').toStdString());
    const QString ext = QString::fromLatin1(c.ext);
    EXPECT_EQ(OutFiles().join(' ').toStdString(), QString("a.%1 b.%1 c.%1").arg(ext).toStdString());
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, OneWorkFile, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- compressed WAV sources ----------------------------------------------------------

struct CompressedCase {
    const char* name;
    const char* fixture;
    int outputType;
    const char* output;
    const char* codec;
    bool lossless;     // the output's samples against sox's decode of the source
    int tolerance;     // largest sample difference allowed (the ADPCM decoders round apart)
    Check check;
};

// Lossless targets are compared with sox's decode of the same source. For the two companding
// formats and GSM the samples must be equal, while the ADPCM rows allow a small difference. In
// rows with a lossy target the tolerance is not used.
const CompressedCase kCompressed[] = {
    {"ImaAdpcmToFlac", "ima.wav", 2, "ima.flac", "flac", true, 64, Check::Flac},
    {"MsAdpcmToApe", "msadpcm.wav", 4, "msadpcm.ape", "ape", true, 128, Check::Ape},
    {"ULawToAlac", "ulaw.wav", 6, "ulaw.m4a", "alac", true, 0, Check::Alac},
    {"ALawToFlac", "alaw.wav", 2, "alaw.flac", "flac", true, 0, Check::Flac},
    {"GsmToFlac", "gsm.wav", 2, "gsm.flac", "flac", true, 0, Check::Flac},
    {"ImaAdpcmToMp3", "ima.wav", 1, "ima.mp3", "mp3", false, 0, Check::Mp3},
    {"ALawToOgg", "alaw.wav", 3, "alaw.ogg", "vorbis", false, 0, Check::Ogg},
    {"MsAdpcmToAac", "msadpcm.wav", 5, "msadpcm.m4a", "aac", false, 0, Check::Mp4Aac},
    {"GsmToMp3", "gsm.wav", 1, "gsm.mp3", "mp3", false, 0, Check::Mp3},
};

class CompressedWavSources : public BatchConvertFixtures,
                             public ::testing::WithParamInterface<CompressedCase> {
protected:
    // Turns raw bytes into samples for comparison, reading them in the byte order of the machine,
    // which has to be little-endian like the data. An odd last byte is dropped: the single "x" of
    // a failed decode gives 1 / 2 = 0 samples, and the length check then fails.
    static std::vector<qint16> Samples(const QByteArray& s16)
    {
        std::vector<qint16> v(size_t(s16.size() / 2));
        memcpy(v.data(), s16.constData(), v.size() * 2);
        return v;
    }
};

// The source has to be decoded before it can be encoded, so besides the sound this test watches
// for a decoded copy left in either folder.
TEST_P(CompressedWavSources, AreDecodedFirstAndLeaveNoDecodedCopy)
{
    const CompressedCase& c = GetParam();
    const QString src = Source(c.fixture);
    const QByteArray before = Sha(src);
    ScriptedJobHost host;
    std::vector<int> done;
    ASSERT_EQ(RunJob(0, ToFolder(c.outputType), {{src}}, host, &done), BatchJobEnd::Finished);
    EXPECT_EQ(done, std::vector<int>{0});
    // No message is expected. Each one that came is reported with its text, which says more than a
    // wrong count would.
    for (const UserMessage& m : host.messages)
        ADD_FAILURE() << UserMessageText(m).value_or("(nothing)").toStdString();
    EXPECT_EQ(Sha(src), before);
    EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(src).fileName()});
    const QString out = Out(QString::fromLatin1(c.output));
    ASSERT_EQ(OutFiles(), QStringList{QString::fromLatin1(c.output)});

    // What sox makes of the source: rate, channels, length and samples.
    // MP3 outputs take the MP3 page's rate.
    const QString rate = c.outputType == 1 ? QStringLiteral("44100") : Tool("soxi", {"-r", src}).trimmed();
    // Rate, channels and length are asked of the source itself, since the GSM fixture differs from
    // the others. For GsmToMp3 the expected values are 44100 Hz and one channel, although the
    // source runs at 8000 Hz.
    const QString channels = Tool("soxi", {"-c", src}).trimmed();
    const double seconds = Tool("soxi", {"-D", src}).trimmed().toDouble();
    const QString probe = Probe(out);
    EXPECT_TRUE(probe.contains("codec_name=" + QString::fromLatin1(c.codec))) << probe.toStdString();
    EXPECT_TRUE(probe.contains("sample_rate=" + rate)) << probe.toStdString();
    EXPECT_TRUE(probe.contains("channels=" + channels)) << probe.toStdString();
    EXPECT_NEAR(Duration(out), seconds, 0.06) << probe.toStdString();
    if (c.lossless) {
        const std::vector<qint16> ours = Samples(Pcm(out));
        // sox decodes the source and ffmpeg the output, so neither side of the comparison comes
        // from the code under test.
        const std::vector<qint16> sox =
            Samples(RunToolOutput("sox", {src, "-t", "s16", "-"}).value_or(QByteArray()));
        ASSERT_FALSE(sox.empty());
        // ADPCM blocks may be padded differently at the end; the samples both hold must agree.
        ASSERT_NEAR(double(ours.size()), double(sox.size()), 2.0 * 2048);
        // Both lists hold the channels interleaved and start with the first sample, so equal
        // positions can be compared. The loop stops at the shorter list, and the largest
        // difference found is held against the row's tolerance. A shift by one sample would show
        // up as a large difference in a sweep.
        int worst = 0;
        for (size_t i = 0; i < std::min(ours.size(), sox.size()); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(sox[i])));
        EXPECT_LE(worst, c.tolerance);
    }
    // A WAV without INFO gives an MP3 without tags.
    ExpectFormatToolAccepts(c.check, out, true);
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, CompressedWavSources, ::testing::ValuesIn(kCompressed),
                         [](const auto& info) { return std::string(info.param.name); });

// --- tag rules across families ----------------------------------------------------

class TagRules : public BatchConvertFixtures {};

// An ID3v1 tag stores the genre as a number while Vorbis comments hold text. Genre 17 has to
// arrive as "Rock"; 255 has no name, and then the field must be absent altogether rather than
// written as a number or left blank.
TEST_F(TagRules, Id3v1GenreNumbersBecomeNamesOrNothing)
{
    struct Case {
        const char* fixture;
        const char* expected;   // a line vorbiscomment prints, or "" for no GENRE at all
    };
    for (const Case& c : {Case{"genre17.ape", "GENRE=Rock"}, Case{"genre255.ape", ""}}) {
        SCOPED_TRACE(c.fixture);
        ScriptedJobHost host;
        ASSERT_EQ(RunJob(4, ToFolder(3), {{Source(c.fixture)}}, host), BatchJobEnd::Finished);
        // The outputs of the two cases have different names, so the second run finds no file in
        // its way.
        const QString out = Out(QFileInfo(QString::fromLatin1(c.fixture)).completeBaseName() + ".ogg");
        const QString tags = Tool("vorbiscomment", {"-l", out});
        EXPECT_TRUE(tags.contains("TITLE=Café")) << tags.toStdString();
        if (*c.expected)
            EXPECT_TRUE(tags.contains(QString::fromLatin1(c.expected))) << tags.toStdString();
        else
            EXPECT_FALSE(tags.contains("GENRE")) << tags.toStdString();
        // Fields the source did not have are absent, not blank.
        EXPECT_FALSE(tags.contains("=\n") || tags.contains("= \n")) << tags.toStdString();
    }
}

TEST_F(TagRules, RiffInfoIsWindows1252BothWays)
{
    // WAV INFO (Windows-1252 bytes) into FLAC comments (UTF-8).
    ScriptedJobHost host;
    ASSERT_EQ(RunJob(0, ToFolder(2), {{Source("tagged.wav")}}, host), BatchJobEnd::Finished);
    const QString flacTags = Tool("metaflac", {"--export-tags-to=-", Out("tagged.flac")});
    // The newline is part of what is looked for, so the value has to end there; extra characters
    // behind it, such as padding from the chunk, would fail.
    EXPECT_TRUE(flacTags.contains("TITLE=Café\n")) << flacTags.toStdString();
    EXPECT_TRUE(flacTags.contains("ARTIST=Ärtist\n")) << flacTags.toStdString();

    // FLAC comments into WAV INFO: the bytes are Windows-1252.
    BatchConvertOptions o = ToFolder(0);
    o.settings.encoder.m_bWaveRiffInfo = 1;
    ASSERT_EQ(RunJob(2, o, {{Source("song.flac")}}, host), BatchJobEnd::Finished);
    const QByteArray wav = ReadAll(Out("song.wav"));
    // "Café" takes four bytes in Windows-1252, a zero ends it and a pad byte makes the length
    // even: 6, stored as 06 00 00 00. In UTF-8 the text and its zero come to 6 bytes as well, so
    // the size would not tell the two apart; the byte E9 does.
    EXPECT_TRUE(wav.contains(QByteArray("INAM") + char(6) + QByteArray(3, 0) + "Caf\xe9" + char(0)))
        << "INAM not in Windows-1252";
    EXPECT_TRUE(Tool("exiftool", {"-RIFF:all", Out("song.wav")}).contains("Café"));
}

// WAV INFO text is UTF-8 where it is valid UTF-8, else Windows-1252, in every
// output of the converter and of batch converting; a WAV output keeps the
// source's encoding.
TEST_F(TagRules, InfoTextIsUtf8WhereValidElseWindows1252InEveryOutput)
{
    // The charset is the one in which a WAV made from this source has to be readable afterwards.
    // It is handed to exiftool, which then decodes the INFO texts with it.
    struct InfoSource {
        const char* fixture;
        QString title, artist;
        const char* charset; // exiftool's name of the INFO encoding a WAV output keeps
    };
    const InfoSource sources[] = {
        {"utf8.wav", QStringLiteral(u"Été à Łódź"), QStringLiteral(u"Ana Müller"), "utf8"},
        {"cp1252.wav", QStringLiteral(u"Été à Kraków €"), QStringLiteral(u"Ana Müller"), "cp1252"},
        // Bytes that are no UTF-8 read as Windows-1252.
        {"invalid.wav", QStringLiteral(u"CafÃ"), QStringLiteral(u"Ana MÀ¯ller"), "cp1252"},
    };
    // Says how to read title and artist back for one output type. The keys are the words the tool
    // prints in front of a value. They are empty for WAV, where exiftool prints bare values and
    // the lines are compared by position.
    struct Target {
        int outputType;
        converter::ConverterTarget target;
        const char* ending;
        QString program;
        QStringList args;                  // "%1": the output's path
        const char* titleKey;
        const char* artistKey;
    };
    const QString atomic = QStringLiteral("AtomicParsley");
    // The arguments for exiftool end in "-charset" on purpose: its value, such as "riff=cp1252",
    // depends on the source and is added in the loop, followed by the path. The other rows carry
    // "%1" where the path belongs, because AtomicParsley wants it first and the rest want it last.
    const Target targets[] = {
        {0, converter::ConverterTarget::Wav, ".wav", "exiftool", {"-s3", "-Title", "-Artist", "-charset"}, "", ""},
        {1, converter::ConverterTarget::Mp3, ".mp3", "mid3v2", {"-l", "%1"}, "TIT2=", "TPE1="},
        {2, converter::ConverterTarget::Flac, ".flac", "metaflac", {"--export-tags-to=-", "%1"}, "TITLE=", "ARTIST="},
        {3, converter::ConverterTarget::Ogg, ".ogg", "vorbiscomment", {"-l", "%1"}, "TITLE=", "ARTIST="},
        {4, converter::ConverterTarget::Ape, ".ape", "mid3v2", {"-l", "%1"}, "TIT2=", "TPE1="},
        {5, converter::ConverterTarget::AacMp4, ".m4a", atomic, {"%1", "-t"}, "Atom \"©nam\" contains: ",
         "Atom \"©ART\" contains: "},
    };
    for (const InfoSource& src : sources) {
        const QString stem = QFileInfo(QString::fromLatin1(src.fixture)).completeBaseName();
        // Three sources, six targets and two ways of converting make 36 runs in one test. In the
        // batch runs the outputs differ in stem or ending, so no run finds an earlier output in
        // its way and none has to be asked about.
        for (const Target& t : targets) {
            for (const bool batch : {true, false}) {
                SCOPED_TRACE(std::string(src.fixture) + " to " + t.ending + (batch ? " in a batch" : " in the converter"));
                QString out;
                if (batch) {
                    BatchConvertOptions o = ToFolder(t.outputType);
                    o.settings.encoder.m_bWaveRiffInfo = 1;
                    ScriptedJobHost host;
                    ASSERT_EQ(RunJob(0, o, {{Source(src.fixture)}}, host), BatchJobEnd::Finished);
                    out = Out(stem + t.ending);
                } else {
                    // WAV to WAV takes the INFO of the file it replaces: the source itself.
                    const QString source = Source(src.fixture);
                    // Any other target gets a name of its own with "-single". Where the source
                    // itself is replaced, the next round is not affected, because Source copies
                    // the fixture afresh each time.
                    out = t.outputType == 0 ? source : m_work.filePath(stem + "-single" + t.ending);
                    converter::ConversionRequest r;
                    r.conversionType = converter::ConversionTypeOf(converter::SourceType::Wav, t.target);
                    r.source.path = source;
                    r.source.type = converter::SourceType::Wav;
                    r.destination = out;
                    tags::TagStore store;
                    r.tags = &store;
                    r.settings.encoder.m_bWaveRiffInfo = 1;
                    // RunJob puts these values in for the batch runs; the single converter is
                    // called directly and needs them set here.
                    r.settings.encoder.m_flac.m_nLevel = 5;
                    r.settings.encoder.m_aac.m_nAacBitrate = 64000;
                    ScriptedJobHost host;
                    // Replacing the source in the WAV to WAV case may be asked about, and Yes lets
                    // the conversion go on.
                    host.answer = [](const UserMessage&) { return kIdYes; };
                    ASSERT_EQ(converter::RunConversion(r, &host).outcome, converter::ConversionOutcome::Done);
                }
                if (t.outputType == 0) {
                    // The INFO written reads right in the source's own encoding.
                    const QStringList lines =
                        Tool(t.program, t.args + QStringList{QStringLiteral("riff=") + src.charset, out})
                            .split('\n');
                    // exiftool prints the values in the order of its options, title first and
                    // artist second. Just the first two lines are compared, since the split leaves
                    // an empty piece behind the last newline.
                    EXPECT_EQ(lines.mid(0, 2), (QStringList{src.title, src.artist}));
                    continue;
                }
                // Works on a copy, as the table row is used again for the next source with "%1"
                // still in it.
                QStringList args = t.args;
                args.replaceInStrings(QStringLiteral("%1"), out);
                const QString tags = Tool(t.program, args);
                // Key, text and newline have to follow each other directly, so a value that is
                // merely contained in a longer one does not pass.
                EXPECT_TRUE(tags.contains(t.titleKey + src.title + '\n')) << tags.toStdString();
                EXPECT_TRUE(tags.contains(t.artistKey + src.artist + '\n')) << tags.toStdString();
            }
        }
    }
}

TEST_F(TagRules, AbsentFieldsAreNotWrittenAsBlanks)
{
    // A WAV whose INFO holds only a title and an artist: no track, genre or
    // blank-valued items in the MP4 or ID3 tags.
    ScriptedJobHost host;
    // AAC and MP3 stand for the two kinds of tag. Both runs use the same source and differ in the
    // ending of the output, so the second finds its name free.
    for (int output : {5, 1}) {
        SCOPED_TRACE(output);
        ASSERT_EQ(RunJob(0, ToFolder(output), {{Source("tagged.wav")}}, host), BatchJobEnd::Finished);
    }
    const QString mp4 = Tool("AtomicParsley", {Out("tagged.m4a"), "-t"});
    EXPECT_TRUE(mp4.contains("Atom \"©nam\" contains: Café")) << mp4.toStdString();
    EXPECT_FALSE(mp4.contains("trkn")) << mp4.toStdString();
    // Two forms of a blank value are looked for: an item that holds a single space, printed as two
    // spaces behind the colon, and one that holds nothing at all. The ID3 check below does the
    // same for mid3v2's key=value lines.
    EXPECT_FALSE(mp4.contains("contains:  \n") || mp4.contains("contains: \n")) << mp4.toStdString();
    const QString id3 = Tool("mid3v2", {"-l", Out("tagged.mp3")});
    EXPECT_TRUE(id3.contains("TIT2=Café")) << id3.toStdString();
    EXPECT_FALSE(id3.contains("TRCK")) << id3.toStdString();
    EXPECT_FALSE(id3.contains("= \n") || id3.contains("=\n")) << id3.toStdString();
}

// Two rows in one run: plain.wav has no INFO and must give an MP3 without an ID3 tag, although the
// setting to add one is on; tagged.wav must still pass its own title on. Having both in one run
// also shows that no tag spills over from one row to another.
TEST_F(TagRules, WavToMp3CarriesOnlyTheWavsOwnInfo)
{
    // "Add tag" on: the MP3 page's ID3 defaults are not a batch's; a WAV with
    // INFO still gives its tag.
    BatchConvertOptions o = ToFolder(1);
    o.settings.encoder.m_beConfig.addId3Tag = 1;
    ScriptedJobHost host;
    ASSERT_EQ(RunJob(0, o, {{Source("base.wav", "plain.wav")}, {Source("tagged.wav")}}, host), BatchJobEnd::Finished);
    // mutagen raises an error when a file has no ID3v2 tag at all, and python3 then exits with a
    // failure. That failure is what is wanted here; an empty tag would load without error and fail
    // the test.
    EXPECT_FALSE(RunTool("/usr/bin/python3",
                         {"-c", "import sys\nfrom mutagen.id3 import ID3\nID3(sys.argv[1])", Out("plain.mp3")}).ok())
        << Tool("mid3v2", {"-l", Out("plain.mp3")}).toStdString();
    const QString id3 = Tool("mid3v2", {"-l", Out("tagged.mp3")});
    EXPECT_TRUE(id3.contains("TIT2=Café")) << id3.toStdString();
}

TEST_F(TagRules, AlacOutputsCarryItemsAndCoverForOtherReaders)
{
    // mutagen reads the ALAC file's items as the AAC outputs carry them.
    const char* kItems =
        "import sys\nfrom mutagen.mp4 import MP4\nt=MP4(sys.argv[1]).tags or {}\n"
        "print('nam=%s' % t.get('\\xa9nam',[''])[0])\n"
        "print('art=%s' % t.get('\\xa9ART',[''])[0])\n"
        "print('trkn=%s' % (t['trkn'][0],) if 'trkn' in t else 'trkn=none')\n"
        "print('covr=%d' % len(t.get('covr',[])))\n"
        "print('blank=%d' % sum(1 for k,v in t.items() if k!='covr' and str(v[0]).strip()==''))\n";
    // What mutagen has to find for one source: the track pair as Python prints it, or "none", and
    // the number of covers.
    struct Case {
        int batchType;
        const char* fixture;
        const char* trkn;
        int covers;
    };
    // The WAV has neither track nor cover, so both must be absent from the output. The FLAC and
    // the APE carry the same values in different tag formats and must give the same items.
    for (const Case& c : {Case{0, "tagged.wav", "none", 0}, Case{2, "song.flac", "(3, 12)", 1},
                          Case{4, "song.ape", "(3, 12)", 1}}) {
        SCOPED_TRACE(c.fixture);
        // song.flac and song.ape both become song.m4a. Without clearing the folder, the third run
        // would meet the output of the second and ask whether to replace it. ToFolder on the next
        // line creates the folder again.
        QDir(m_work.filePath("out")).removeRecursively();
        BatchConvertOptions o = ToFolder(6);
        o.settings.encoder.m_bWaveRiffInfo = 1;
        ScriptedJobHost host;
        ASSERT_EQ(RunJob(c.batchType, o, {{Source(c.fixture)}}, host), BatchJobEnd::Finished);
        const QString out = Out(QFileInfo(QString::fromLatin1(c.fixture)).completeBaseName() + ".m4a");
        const QString items = Tool(kPython, {"-c", kItems, out});
        EXPECT_TRUE(items.contains("nam=Café\n")) << items.toStdString();
        EXPECT_TRUE(items.contains("art=Ärtist\n")) << items.toStdString();
        EXPECT_TRUE(items.contains(QStringLiteral("trkn=%1\n").arg(QString::fromLatin1(c.trkn))))
            << items.toStdString();
        EXPECT_TRUE(items.contains(QStringLiteral("covr=%1\n").arg(c.covers))) << items.toStdString();
        // The script counts the items other than covers whose first value is empty or blank; none
        // may have been written.
        EXPECT_TRUE(items.contains("blank=0\n")) << items.toStdString();
        // The items did not disturb the sound.
        EXPECT_TRUE(Pcm(out) == Pcm(Source(c.fixture))) << "not bit-exact";
    }
}

// --- the frame --------------------------------------------------------------------

class BatchConvertFrame : public BatchConvertFixtures {};

// Three files are listed and the middle one is not ticked, so the bar has to be shared out over
// the two that count. The row numbers reported are positions in the list, 0 and 2, not a running
// count of converted files.
TEST_F(BatchConvertFrame, TheBarIsSpreadOverTheFilesAndEndsFull)
{
    ScriptedJobHost host;
    std::vector<int> done;
    const QString a = Source("song.flac", "a.flac");
    const QString b = Source("song.flac", "b.flac");
    const QString c = Source("song.flac", "c.flac");
    ASSERT_EQ(RunJob(2, ToFolder(1), {{a}, {b, -1, false}, {c}}, host, &done), BatchJobEnd::Finished);
    EXPECT_EQ(done, (std::vector<int>{0, 2}));
    EXPECT_EQ(OutFiles(), (QStringList{"a.mp3", "c.mp3"}));
    // Two files share 99 steps; the frame's closing steps take the bar to 100.
    EXPECT_EQ(host.batchSteps, 99);
    EXPECT_EQ(host.bar, 100);
    EXPECT_EQ(host.BatchCount(kBatchMsgFileCount), 1);
    EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
}

// Puts a converted, a failed and an unticked row side by side. Only the first may take on the
// status, the output name and the colour of a converted row.
TEST_F(BatchConvertFrame, ConvertedRowsShowTheirOutputAndOthersStayAsListed)
{
    using C = BatchColumn;
    ScriptedJobHost host;
    std::vector<int> done;
    const QString good = Source("song.flac", "good.flac");
    const QString bad = Source("song.flac", "bad.flac");
    QByteArray bytes = ReadAll(bad);
    // Half of the stream followed by 4096 bytes of one value: the header still opens, but the
    // frames run into data that does not decode, so the failure comes in the middle of the row's
    // work.
    bytes.truncate(bytes.size() / 2);
    bytes.append(QByteArray(4096, char(0x55)));
    ASSERT_TRUE(WriteAll(bad, bytes));
    const QString unticked = Source("song.flac", "unticked.flac");
    ASSERT_EQ(RunJob(2, ToFolder(6), {{good}, {bad}, {unticked, -1, false}}, host, &done),
              BatchJobEnd::Finished);
    // Fatal, because the checks below take it for granted that row 0 was converted and row 1 was
    // not.
    ASSERT_EQ(done, std::vector<int>{0});
    ASSERT_EQ(m_list->fileRowCount(), 3);

    const BatchRow& converted = m_list->fileRow(0);
    EXPECT_EQ(converted.text(C::Status), LoadString(sid::kConvertedRow));
    EXPECT_EQ(converted.text(C::OutputFileName), Out("good.m4a"));
    EXPECT_EQ(m_list->rowColour(0), BatchRowColour::Converted);
    // Size and estimate are the listed file's, not the output's.
    EXPECT_EQ(converted.info.fileSize, QFileInfo(good).size());
    // Row 2 holds a copy of the same fixture and was not touched, so its size text is what row 0
    // must still show; an output's size in its place would differ.
    EXPECT_EQ(converted.text(C::Size), m_list->fileRow(2).text(C::Size));
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(m_list->fileRow(row).text(C::Status).isEmpty());
        EXPECT_TRUE(m_list->fileRow(row).text(C::OutputFileName).isEmpty());
        // Only the converted colour is ruled out; a failed row is free to have a colour of its
        // own.
        EXPECT_NE(m_list->rowColour(row), BatchRowColour::Converted);
    }
}

// With no ticked row the job ends before any conversion: one message, the progress window told to
// close, and nothing in the output folder. The end code is NothingToDo, which is different from a
// finished run.
TEST_F(BatchConvertFrame, NothingTickedShowsTheMessageAndTouchesNothing)
{
    ScriptedJobHost host;
    const QString a = Source("song.flac", "a.flac");
    ASSERT_EQ(RunJob(2, ToFolder(1), {{a, -1, false}}, host), BatchJobEnd::NothingToDo);
    ASSERT_EQ(host.messages.size(), 1u);
    // For this message the words themselves are carried in the path field, so they are looked for
    // there and not in a text built from an id.
    EXPECT_TRUE(host.messages[0].path.contains("the batch converting is stopped"));
    EXPECT_EQ(host.BatchCount(kBatchMsgClose), 1);
    EXPECT_TRUE(OutFiles().isEmpty());
}

// Three rows with three fates. The deleted file leaves the list, the sound file is converted, and
// the MP3 data under a .wav name is refused but stays listed, unticked and marked as an error.
TEST_F(BatchConvertFrame, AVanishedMp3LosesItsRowAndTheOthersGoOn)
{
    ScriptedJobHost host;
    std::vector<int> done;
    const QString gone = Source("song.mp3", "gone.mp3");
    const QString kept = Source("song.mp3", "kept.mp3");
    // A file of MP3 data without an MP3 name is not converted, and says why.
    const QString riff = Source("song.mp3", "odd.wav");
    const QByteArray oddSha = Sha(riff);
    // Removed after it was copied and before RunJob lists it, so the job meets a row whose file
    // has gone in the meantime.
    QFile::remove(gone);
    ASSERT_EQ(RunJob(1, ToFolder(0), {{gone}, {kept}, {riff}}, host, &done), BatchJobEnd::Finished);
    // The converted row is reported as number 1, its place in the list as given. After the run it
    // stands at row 0, because the vanished row above it has been removed.
    EXPECT_EQ(done, std::vector<int>{1});
    // The vanished file is reported by its tag reader, the odd name with its reason.
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_TRUE(UserMessageText(host.messages[0]).value_or("").contains(gone));
    EXPECT_EQ(UserMessageText(host.messages[1]).value_or(""),
              "Sorry, but the file " + riff
                  + " cannot be converted: it holds MP3 data, but its name does not end in .mp3 or .mpga.");
    ASSERT_EQ(m_list->fileRowCount(), 2);
    EXPECT_EQ(m_list->rowPath(0), kept);
    EXPECT_FALSE(m_list->fileRow(1).checked);
    EXPECT_EQ(m_list->fileRow(1).text(BatchColumn::Errors), LoadString(sid::kYes));
    EXPECT_EQ(Sha(riff), oddSha);
    EXPECT_EQ(OutFiles(), QStringList{"kept.wav"});
}

TEST_F(BatchConvertFrame, ASourceThatWouldBeItsOwnOutputIsPassedOver)
{
    // A FLAC named ".wav" converted to WAV beside itself.
    ScriptedJobHost host;
    std::vector<int> done;
    const QString src = Source("song.flac", "trap.wav");
    const QByteArray before = Sha(src);
    BatchConvertOptions o;
    o.outputType = 0;
    ASSERT_EQ(RunJob(2, o, {{src}}, host, &done), BatchJobEnd::Finished);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(Sha(src), before);
    EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"trap.wav"});
}

// An output name longer than its folder takes (a WAV of 255 bytes becoming a
// FLAC) is named with that cause, and the run goes on.
TEST_F(BatchConvertFrame, AnOutputNameTooLongIsSaidAndTheRunGoesOn)
{
    ScriptedJobHost host;
    // 251 letters and ".wav" make 255 bytes, the longest name common file systems take. With
    // ".flac" it would be 256, one too many, so the source can exist while its output cannot.
    const QString stem(251, QLatin1Char('n'));
    const QString longName = Source("tagged.wav", stem + ".wav");
    const QString other = Source("tagged.wav", "short.wav");
    ASSERT_EQ(RunJob(0, ToFolder(2), {{longName}, {other}}, host), BatchJobEnd::Finished);
    // The refused row shows no status, while the one behind it is converted: the failure of one
    // name does not end the run.
    EXPECT_TRUE(m_list->fileRow(0).text(BatchColumn::Status).isEmpty());
    EXPECT_EQ(m_list->fileRow(1).text(BatchColumn::Status), LoadString(sid::kConvertedRow));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(UserMessageText(host.messages[0]).value_or(""),
              "Sorry, but the file " + Out(stem + ".flac")
                  + " cannot be created: the file name or its extension is too long.");
    EXPECT_EQ(OutFiles(), QStringList{"short.flac"});
}

// Routes whose output is the source itself (no destination folder): one
// question before the first file, in words that say the sources go; No writes
// nothing, Yes replaces every such source whole.
TEST_F(BatchConvertFrame, InPlaceRoutesAskOnceAndReplaceTheirSourcesOnlyOnYes)
{
    struct Case {
        int batchType;
        int outputType;
        const char* fixture;
        const char* ext;
        const char* codec;
    };
    // The WAV case starts from an ADPCM file, so replacing it by plain PCM changes both the bytes
    // and the codec and can be told from leaving it alone.
    for (const Case& c : {Case{1, 1, "song.mp3", "mp3", "mp3"}, Case{5, 5, "song.m4a", "m4a", "aac"},
                          Case{0, 0, "ima.wav", "wav", "pcm_s16le"}}) {
        // Each case is run twice, first with No and then with Yes. The source folder is cleared
        // each time, so the second run does not depend on what the first did.
        for (const int answer : {kIdNo, kIdYes}) {
            SCOPED_TRACE(std::string(c.fixture) + (answer == kIdYes ? " yes" : " no"));
            QDir(m_work.filePath("src")).removeRecursively();
            ScriptedJobHost host;
            host.answer = [answer](const UserMessage&) { return answer; };
            std::vector<int> done;
            const QString ext = QString::fromLatin1(c.ext);
            const QString one = Source(c.fixture, "one." + ext);
            const QString two = Source(c.fixture, "two." + ext);
            // Both files are copies of one fixture, so this one hash stands for either of them.
            const QByteArray before = Sha(one);
            // The destination is left unset, which is what makes the sources their own outputs.
            BatchConvertOptions o;
            o.outputType = c.outputType;
            const BatchJobEnd end = RunJob(c.batchType, o, {{one}, {two}}, host, &done);
            // One message for two files: the question is put for the run, not for each row, and a
            // successful run adds no message of its own.
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_TRUE(host.messages[0].yesNo);
            EXPECT_TRUE(host.messages[0].defaultNo);
            EXPECT_EQ(UserMessageText(host.messages[0]).value_or(""),
                      "Sorry, but the converted files will replace the source files themselves "
                      "(files: 2, the first: " + one + "). Do You want to replace the source files?");
            EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden),
                      (QStringList{"one." + ext, "two." + ext}));
            if (answer == kIdNo) {
                // No ends the whole run as stopped, since in this setup every row would have
                // replaced its source.
                EXPECT_EQ(end, BatchJobEnd::Stopped);
                EXPECT_TRUE(done.empty());
                EXPECT_EQ(Sha(one), before);
                EXPECT_EQ(Sha(two), before);
                continue;
            }
            ASSERT_EQ(end, BatchJobEnd::Finished);
            EXPECT_EQ(done, (std::vector<int>{0, 1}));
            for (const QString& f : {one, two}) {
                // The source's path now holds the output, so its bytes must differ from before;
                // the codec check on the next line shows that what took its place is the converted
                // file.
                EXPECT_NE(Sha(f), before);
                EXPECT_TRUE(Probe(f).contains("codec_name=" + QString::fromLatin1(c.codec)));
            }
        }
    }
}

// --- outputs in a folder that holds files already ----------------------------------

struct ClashRoute {
    const char* name;
    int batchType;
    int outputType;
    const char* fixture;
    const char* ext;
    const char* outExt;
    Check check;
};

const ClashRoute kClashRoutes[] = {
    {"FlacToMp3", 2, 1, "song.flac", "flac", "mp3", Check::Mp3},
    {"WavToFlac", 0, 2, "tagged.wav", "wav", "flac", Check::Flac},
    {"Mp3ToWav", 1, 0, "song.mp3", "mp3", "wav", Check::Wav},
    {"OggToMp3", 3, 1, "song.ogg", "ogg", "mp3", Check::Mp3},
    {"ApeToOgg", 4, 3, "song.ape", "ape", "ogg", Check::Ogg},
    {"M4aToWav", 5, 0, "song.m4a", "m4a", "wav", Check::Wav},
    {"WavToAlac", 0, 6, "tagged.wav", "wav", "m4a", Check::Alac},
};

// Two sources with the same file name, from two albums, go into one folder that already holds a
// file of that output name. This brings two different clashes together: with a file the user had
// there before, and with an output of the same run.
class DestinationClashes : public BatchConvertFixtures,
                           public ::testing::WithParamInterface<ClashRoute> {
protected:
    // Stands in for a file the run did not write. It is plain text, so it can be told from any
    // converted output.
    static constexpr const char* kForeign = "the user's own file";
    // Album A/01 Intro and Album B/01 Intro into a folder holding the user's 01 Intro.
    BatchJobEnd RunAlbums(int answer, ScriptedJobHost& host, std::vector<int>& done)
    {
        const ClashRoute& c = GetParam();
        const QString ext = QString::fromLatin1(c.ext);
        m_a = Source(c.fixture, "Album A/01 Intro." + ext);
        m_b = Source(c.fixture, "Album B/01 Intro." + ext);
        m_foreign = Out("01 Intro." + QString::fromLatin1(c.outExt));
        QDir().mkpath(m_work.filePath("out"));
        EXPECT_TRUE(WriteAll(m_foreign, kForeign));
        // Only the question about an existing output gets the answer under test; anything else is
        // merely acknowledged, so an unexpected message does not change the course of the run.
        host.answer = [answer](const UserMessage& m) {
            return m.id == sid::kOutputAlreadyExists ? answer : kIdOk;
        };
        return RunJob(c.batchType, ToFolder(c.outputType), {{m_a}, {m_b}}, host, &done);
    }
    // Counts the questions about existing outputs alone, so the tests can say how often the user
    // was asked whatever else was shown.
    static int Asked(const ScriptedJobHost& host)
    {
        return int(std::count_if(host.messages.begin(), host.messages.end(), [](const UserMessage& m) {
            return m.id == sid::kOutputAlreadyExists;
        }));
    }
    QString m_a, m_b, m_foreign;
};

// After No for the first row the user's file is still there, so the second row meets it as well
// and asks again: two questions. Both rows are given up, yet the run ends as finished and not as
// stopped.
TEST_P(DestinationClashes, NoKeepsTheUsersFileAndGivesTheRowsUp)
{
    ScriptedJobHost host;
    std::vector<int> done;
    ASSERT_EQ(RunAlbums(kIdNo, host, done), BatchJobEnd::Finished);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(ReadAll(m_foreign), kForeign);
    EXPECT_EQ(OutFiles(), QStringList{QFileInfo(m_foreign).fileName()});
    // Each row asks in words naming the file; a row kept out shows unticked.
    ASSERT_EQ(Asked(host), 2);
    const UserMessage& q = host.messages[0];
    EXPECT_TRUE(q.yesNo && q.yesToAll && q.defaultNo);
    EXPECT_EQ(UserMessageText(q).value_or(""),
              "Sorry, but the file " + m_foreign
                  + " already exists and was not written by this run. Do You want to replace it?");
    EXPECT_FALSE(m_list->fileRow(0).checked);
    EXPECT_FALSE(m_list->fileRow(1).checked);
    EXPECT_TRUE(m_list->fileRow(0).text(BatchColumn::Status).isEmpty());
}

// Yes for the first row replaces the user's file, and from then on the name belongs to this run.
// The second row must not overwrite that output, so it takes the number (2) without a question,
// which leaves the count at one.
TEST_P(DestinationClashes, YesReplacesItAndTheSecondRowTakesANameOfItsOwn)
{
    const ClashRoute& c = GetParam();
    ScriptedJobHost host;
    std::vector<int> done;
    ASSERT_EQ(RunAlbums(kIdYes, host, done), BatchJobEnd::Finished);
    EXPECT_EQ(done, (std::vector<int>{0, 1}));
    EXPECT_EQ(Asked(host), 1);
    const QString outExt = QString::fromLatin1(c.outExt);
    // The numbered name comes first in the sorted listing, because a space sorts before the dot.
    EXPECT_EQ(OutFiles(), (QStringList{"01 Intro (2)." + outExt, "01 Intro." + outExt}));
    ASSERT_EQ(m_results.size(), 2u);
    EXPECT_EQ(m_results[0].output, m_foreign);
    EXPECT_EQ(m_results[1].output, Out("01 Intro (2)." + outExt));
    EXPECT_EQ(m_list->fileRow(1).text(BatchColumn::OutputFileName), Out("01 Intro (2)." + outExt));
    for (const BatchConvertRowResult& r : m_results) {
        SCOPED_TRACE(r.output.toStdString());
        EXPECT_NE(ReadAll(r.output), kForeign);
        ExpectFormatToolAccepts(c.check, r.output, true);
    }
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, DestinationClashes, ::testing::ValuesIn(kClashRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// The first row asks about "01 Intro.wav" and gets Yes to all. The second wants the same name, now
// an output of this run, finds (2) taken by the user's file and goes on to (3). The third replaces
// "02 Outro.wav" under the answer already given.
TEST_F(BatchConvertFrame, YesToAllAsksOnceAndNumberedNamesPassOverTheUsersFiles)
{
    ScriptedJobHost host;
    std::vector<int> done;
    const QString a1 = Source("song.flac", "A/01 Intro.flac");
    const QString b1 = Source("song.flac", "B/01 Intro.flac");
    const QString a2 = Source("song.flac", "A/02 Outro.flac");
    QDir().mkpath(m_work.filePath("out"));
    // Each file holds its own name as its content, so a later read shows whether it is still the
    // user's file.
    for (const char* name : {"01 Intro.wav", "01 Intro (2).wav", "02 Outro.wav"})
        ASSERT_TRUE(WriteAll(Out(name), name));
    host.answer = [](const UserMessage&) { return kIdYesToAll; };
    ASSERT_EQ(RunJob(2, ToFolder(0), {{a1}, {b1}, {a2}}, host, &done), BatchJobEnd::Finished);
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    // One question covers the run; the second user file that is replaced, "02 Outro.wav", brings
    // no further one.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].path, Out("01 Intro.wav"));
    EXPECT_EQ(OutFiles(),
              (QStringList{"01 Intro (2).wav", "01 Intro (3).wav", "01 Intro.wav", "02 Outro.wav"}));
    // The user's numbered file is no name of this run's: it stays.
    EXPECT_EQ(ReadAll(Out("01 Intro (2).wav")), "01 Intro (2).wav");
    for (const char* name : {"01 Intro.wav", "01 Intro (3).wav", "02 Outro.wav"})
        ExpectFormatToolAccepts(Check::Wav, Out(name), true);
}

// Cancel goes further than No: the run stops at the first row. The second row, whose name is free,
// is not converted either, and the progress window is told once of the cancelled state.
TEST_F(BatchConvertFrame, CancelAtTheQuestionStopsTheRunWithNothingWritten)
{
    ScriptedJobHost host;
    std::vector<int> done;
    const QString a = Source("song.flac", "a.flac");
    const QString b = Source("song.flac", "b.flac");
    QDir().mkpath(m_work.filePath("out"));
    ASSERT_TRUE(WriteAll(Out("a.wav"), "mine"));
    host.answer = [](const UserMessage&) { return kIdCancel; };
    EXPECT_EQ(RunJob(2, ToFolder(0), {{a}, {b}}, host, &done), BatchJobEnd::Stopped);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(OutFiles(), QStringList{"a.wav"});
    EXPECT_EQ(ReadAll(Out("a.wav")), "mine");
    EXPECT_EQ(host.BatchCount(kBatchMsgConvertCanceled), 1);
}

// The output differs from the source here, so the question about replacing sources does not come
// up. What stands in the way is another file of the user's in the same folder, and it gets the
// same question as in a destination folder.
TEST_F(BatchConvertFrame, AUsersFileBesideTheSourceIsNotReplacedUnasked)
{
    // FLAC to WAV into the source's own folder, beside the user's Song.wav.
    ScriptedJobHost host;
    std::vector<int> done;
    const QString flac = Source("song.flac", "Song.flac");
    const QString wav = m_work.filePath("src/Song.wav");
    ASSERT_TRUE(WriteAll(wav, "the user's Song.wav"));
    host.answer = [](const UserMessage&) { return kIdNo; };
    BatchConvertOptions o;
    o.outputType = 0;
    ASSERT_EQ(RunJob(2, o, {{flac}}, host, &done), BatchJobEnd::Finished);
    EXPECT_TRUE(done.empty());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].id, sid::kOutputAlreadyExists);
    EXPECT_EQ(ReadAll(wav), "the user's Song.wav");
}

// --- what a failed row tells the user ------------------------------------------------

enum class Fault { Damaged, BadHeader, Empty, NoFormatChunk, UnknownCodec, Vanished, FolderBlocked };

// One way to spoil a source or its destination. The damaged file is listed in front of a good one,
// so each case also shows that the run gets past it.
struct MessageCase {
    const char* name;
    int batchType;
    int outputType;
    const char* fixture;
    Fault fault;
    int shown;        // messages the faulty row shows (0: it is passed over silently)
    bool rowRemoved;  // the faulty row leaves the list
};

// The rows fall into three groups: failures that a decoder or tag reader reports, which are shown
// once; WAVs without sound to read, which are passed over quietly; and a destination that cannot
// be used, which strikes both rows.
const MessageCase kMessages[] = {
    // A decoder's own report of a damaged stream is shown.
    {"DamagedFlacToMp3", 2, 1, "song.flac", Fault::Damaged, 1, false},
    {"DamagedApeToOgg", 4, 3, "song.ape", Fault::Damaged, 1, false},
    {"DamagedOggToWav", 3, 0, "song.ogg", Fault::BadHeader, 1, false},
    {"DamagedM4aToWav", 5, 0, "song.m4a", Fault::Damaged, 1, false},
    // A WAV that holds no sound to read is passed over without a word (its row
    // shows that it was given up).
    {"EmptyWavToFlac", 0, 2, "tagged.wav", Fault::Empty, 0, false},
    {"EmptyWavToMp3", 0, 1, "tagged.wav", Fault::Empty, 0, false},
    {"WavWithoutFormatToOgg", 0, 3, "tagged.wav", Fault::NoFormatChunk, 0, false},
    {"WavWithoutFormatToAac", 0, 5, "tagged.wav", Fault::NoFormatChunk, 0, false},
    // A WAV whose codec none of ours reads fails its conversion: named once.
    {"WavOfUnknownCodecToFlac", 0, 2, "tagged.wav", Fault::UnknownCodec, 1, false},
    {"WavOfUnknownCodecToApe", 0, 4, "tagged.wav", Fault::UnknownCodec, 1, false},
    // A listed MP3 that has gone: its tag reader's report, and the row goes.
    {"VanishedMp3ToWav", 1, 0, "song.mp3", Fault::Vanished, 1, true},
    // No folder for the output: said once per row.
    {"OutputFolderBlocked", 2, 3, "song.flac", Fault::FolderBlocked, 1, false},
};

class FailedRowMessages : public BatchConvertFixtures,
                          public ::testing::WithParamInterface<MessageCase> {};

TEST_P(FailedRowMessages, AreShownOrQuietAsTheRowsOfAJobNeed)
{
    const MessageCase& c = GetParam();
    const QString ext = QFileInfo(QString::fromLatin1(c.fixture)).suffix();
    const QString bad = Source(c.fixture, "bad." + ext);
    const QString good = Source(c.fixture, "good." + ext);
    QByteArray bytes = ReadAll(bad);
    BatchConvertOptions o = ToFolder(c.outputType);
    switch (c.fault) {
    // Keeps the header and the first half of the stream, so the file opens and the fault is met
    // while decoding.
    case Fault::Damaged:
        bytes.truncate(bytes.size() / 2);
        bytes.append(QByteArray(4096, char(0x55)));
        break;
    case Fault::BadHeader:
        // The stream's set-up garbled past its first page.
        bytes.replace(64, 512, QByteArray(512, char(0x55)));
        break;
    case Fault::Empty: bytes.clear(); break;
    // A RIFF file begins with the id, the size and "WAVE", four bytes each, so the id of the first
    // chunk starts at byte 12. Renaming "fmt " leaves the chunk structure whole while no chunk
    // describes the sound any more.
    case Fault::NoFormatChunk: bytes.replace(12, 4, "junk"); break;
    case Fault::UnknownCodec: {
        // The format number stands behind the chunk's id and size, four bytes each, hence the
        // offset 8. It is stored low byte first: 61 01 reads as 0x0161. The position is searched
        // for instead of assumed.
        const qsizetype fmt = bytes.indexOf("fmt ");
        ASSERT_GT(fmt, 0);
        bytes[fmt + 8] = char(0x61); // WAVE_FORMAT 0x0161: no codec of ours
        bytes[fmt + 9] = char(0x01);
        break;
    }
    case Fault::Vanished: break;
    case Fault::FolderBlocked:
        // The destination is a file: no row can have its folder.
        o.destFolder = m_work.filePath("blocked");
        ASSERT_TRUE(WriteAll(o.destFolder, "a file"));
        break;
    }
    // A vanished source has to be deleted and not written back, since WriteAll would create it
    // again.
    if (c.fault == Fault::Vanished)
        ASSERT_TRUE(QFile::remove(bad));
    else
        ASSERT_TRUE(WriteAll(bad, bytes));
    ScriptedJobHost host;
    std::vector<int> done;
    ASSERT_EQ(RunJob(c.batchType, o, {{bad}, {good}}, host, &done), BatchJobEnd::Finished);
    std::vector<std::string> texts;
    for (const UserMessage& m : host.messages)
        texts.push_back(UserMessageText(m).value_or("(nothing)").toStdString());
    // The count in the table is for one faulty row. Here the good row fails for the same reason,
    // so there are two messages and no converted row, and the common checks below do not apply.
    if (c.fault == Fault::FolderBlocked) {
        // Both rows fail alike and the job still ends normally.
        EXPECT_TRUE(done.empty());
        ASSERT_EQ(host.messages.size(), 2u) << ::testing::PrintToString(texts);
        EXPECT_TRUE(UserMessageText(host.messages[0]).value_or("").contains(o.destFolder));
        return;
    }
    ASSERT_EQ(int(host.messages.size()), c.shown) << ::testing::PrintToString(texts);
    // "(nothing)" is put in above for a message that has no text; the user would have been shown
    // an empty box.
    for (const std::string& t : texts)
        EXPECT_NE(t, "(nothing)");
    // The good row is converted whatever happened to the other.
    EXPECT_EQ(done, std::vector<int>{1});
    // The list shrinks only for the vanished file; a row that failed for another reason stays for
    // the user to see.
    EXPECT_EQ(m_list->fileRowCount(), c.rowRemoved ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, FailedRowMessages, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// A row is reported as done before its file has been flushed and renamed. The test holds the first
// output at that point, gives the stop, then lets go, and checks that the stopped run still waits
// for this file and finishes it.
TEST_F(BatchConvertFrame, AStopWhileAnOutputIsStillBeingFlushedLeavesItWholeAndNoTemporary)
{
    const QString a = Source("tagged.wav", "a.wav");
    const QString b = Source("tagged.wav", "b.wav");
    const QByteArray sourceSha = Sha(a);
    // The first output is held before its flush until the stop has been given.
    std::promise<void> gate;
    // A shared future can be copied, which the hook needs because it is stored as a copyable
    // function. It is captured by value, so the waiting thread has its own handle.
    const std::shared_future<void> release = gate.get_future().share();
    const QString first = Out("a.flac");
    // Called with the final name of the output about to be flushed. Only the first is held; other
    // outputs pass without waiting.
    FileFinisher::SetBeforeFlushHookForTests([first, release](const QString& target) {
        // Bounded only so that a broken run fails instead of hanging.
        if (target == first)
            release.wait_for(std::chrono::minutes(2));
    });
    std::vector<int> done;
    bool stopped = false;
    // Starts as true, so the test fails if the pump callback did not get to look for the file.
    bool firstVisibleAtStop = true;
    ScriptedJobHost host;
    host.onPump = [&](int n) {
        // Waits for the first row to be reported, then acts once. The promise may be set only a
        // single time, which the stopped flag guarantees.
        if (done.empty() || stopped)
            return;
        stopped = true;
        firstVisibleAtStop = QFileInfo::exists(first);
        // The current pump is added to the stops, and the gate is opened only after that, so the
        // stop is given while the output is still under its temporary name.
        host.stopAt.insert(n);
        gate.set_value();
    };
    const BatchJobEnd end = RunJob(0, ToFolder(2), {{a}, {b}}, host, &done);
    FileFinisher::SetBeforeFlushHookForTests({});
    ASSERT_TRUE(stopped);
    EXPECT_EQ(end, BatchJobEnd::Stopped);
    // Shows that the stop really came in the gap: the row counted as done while its file was not
    // yet under its name.
    EXPECT_FALSE(firstVisibleAtStop);
    EXPECT_EQ(done, std::vector<int>{0});
    // Afterwards: the first output complete under its name, nothing else.
    EXPECT_EQ(OutFiles(), QStringList{"a.flac"});
    EXPECT_TRUE(Run("flac", {"-s", "-t", first})) << s_failure.toStdString();
    EXPECT_EQ(Pcm(first), Pcm(a));
    EXPECT_EQ(Sha(a), sourceSha);
    EXPECT_EQ(Sha(b), sourceSha);
    // The file was finished after the stop, so its row keeps its place in the results.
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0].output, first);
}

class LateFinishFailures : public BatchConvertFixtures,
                           public ::testing::WithParamInterface<bool> {};

// Both rows have been shown as converted when the first one's rename fails. The job then has to
// undo that row: status, output name, colour, count and result. With the parameter true a stop is
// given at the same moment, and the undoing must happen just the same.
TEST_P(LateFinishFailures, TakeBackTheRowAlreadyShownConverted)
{
    using C = BatchColumn;
    const bool stop = GetParam();
    const QString a = Source("tagged.wav", "a.wav");
    const QString b = Source("tagged.wav", "b.wav");
    const QByteArray sourceSha = Sha(a);
    const QString first = Out("a.flac");
    // The first output's rename is made to fail (a full folder has taken its
    // name), and only once the second row has been reported.
    std::promise<void> gate;
    const std::shared_future<void> release = gate.get_future().share();
    FileFinisher::SetBeforeFlushHookForTests([first, release](const QString& target) {
        if (target != first)
            return;
        // Held until the second row has been reported; only then is the name blocked, so the
        // failure surely comes after the row was shown as converted.
        release.wait_for(std::chrono::minutes(2));
        // A folder that holds a file cannot be replaced by a rename, so the finishing of a.flac
        // fails at its last step. The listing of the output folder further down counts files
        // alone, which is why this folder does not appear there.
        QDir().mkpath(first);
        QFile blocker(first + "/keep");
        blocker.open(QIODevice::WriteOnly);
    });
    std::vector<int> done;
    bool released = false;
    QString statusWhileHeld;
    ScriptedJobHost host;
    host.onPump = [&](int n) {
        if (done.size() < 2 || released)
            return;
        released = true;
        // Read before the gate opens, while the first file is still held; the check after the run
        // uses it to show that the row really was marked as converted before it was taken back.
        statusWhileHeld = m_list->fileRow(0).text(C::Status);
        if (stop)
            host.stopAt.insert(n);
        gate.set_value();
    };
    const BatchJobEnd end = RunJob(0, ToFolder(2), {{a}, {b}}, host, &done);
    FileFinisher::SetBeforeFlushHookForTests({});
    ASSERT_TRUE(released);
    // A late failure does not change how the run ends: it counts as finished unless a stop was
    // given.
    EXPECT_EQ(end, stop ? BatchJobEnd::Stopped : BatchJobEnd::Finished);
    EXPECT_EQ(statusWhileHeld, LoadString(sid::kConvertedRow));

    // Told once, counted out, and its row back to what it showed before.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(UserMessageText(host.messages[0]).value_or("").contains(first));
    // Two rows were reported as done, and the failed one is taken off again: 2 - 1 = 1.
    EXPECT_EQ(m_state.filesDone, 1);
    EXPECT_TRUE(m_list->fileRow(0).text(C::Status).isEmpty());
    EXPECT_TRUE(m_list->fileRow(0).text(C::OutputFileName).isEmpty());
    EXPECT_NE(m_list->rowColour(0), BatchRowColour::Converted);
    EXPECT_EQ(m_list->fileRow(1).text(C::Status), LoadString(sid::kConvertedRow));
    ASSERT_EQ(m_results.size(), 1u);
    EXPECT_EQ(m_results[0].output, Out("b.flac"));

    // The second output stands whole; the first left no temporary; sources untouched.
    EXPECT_EQ(OutFiles(), QStringList{"b.flac"});
    EXPECT_TRUE(Run("flac", {"-s", "-t", Out("b.flac")})) << s_failure.toStdString();
    EXPECT_EQ(Sha(a), sourceSha);
    EXPECT_EQ(Sha(b), sourceSha);
}

// The parameter is a plain bool, so the names of the two tests are made from it here.
INSTANTIATE_TEST_SUITE_P(BatchConvert, LateFinishFailures, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Stopped" : "Finished"; });

// The output folder removed while the row's output waits for its flush: the
// row is taken back, named with its folder as the cause, and nothing is left.
TEST_F(BatchConvertFrame, AFolderRemovedWhileTheOutputIsFlushedIsNamedAsTheCause)
{
    const QString a = Source("tagged.wav", "a.wav");
    const QByteArray sourceSha = Sha(a);
    BatchConvertOptions o = ToFolder(2);
    // This folder is not created by the test; the job makes it for its output. The hook then
    // removes it with the work file inside, just before that file would be flushed.
    const QString folder = m_work.filePath("gone");
    o.destFolder = folder;
    const QString output = folder + "/a.flac";
    FileFinisher::SetBeforeFlushHookForTests([folder, output](const QString& target) {
        if (target == output)
            QDir(folder).removeRecursively();
    });
    ScriptedJobHost host;
    const BatchJobEnd end = RunJob(0, o, {{a}}, host);
    FileFinisher::SetBeforeFlushHookForTests({});
    EXPECT_EQ(end, BatchJobEnd::Finished);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(UserMessageText(host.messages[0]).value_or("").toStdString(),
              ("Sorry, but the file " + output + " cannot be written: its folder " + folder + " no longer exists.")
                  .toStdString());
    EXPECT_TRUE(m_list->fileRow(0).text(BatchColumn::Status).isEmpty());
    // The row had been counted as converted by then, so its result must have been taken out again.
    EXPECT_TRUE(m_results.empty());
    // The run must not bring back a folder that was removed under it.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(Sha(a), sourceSha);
    EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.wav"});
}

// --- stops and failures at every stage --------------------------------------------

struct StopCase {
    const char* name;
    int batchType;
    int outputType;
    const char* fixture;
    const char* output;
    bool inPlace;
};

// Five routes write into a folder and two replace their own source. For the latter the file that
// has to survive a stop is the source itself, so they show whether the original stays in place
// until the new file is complete.
const StopCase kStops[] = {
    {"FlacToMp3", 2, 1, "song.flac", "s.mp3", false},
    {"FlacToOgg", 2, 3, "song.flac", "s.ogg", false},
    {"WavToFlac", 0, 2, "tagged.wav", "s.flac", false},
    {"ApeToAac", 4, 5, "song.ape", "s.m4a", false},
    {"OggToWav", 3, 0, "song.ogg", "s.wav", false},
    {"Mp3ToMp3InPlace", 1, 1, "song.mp3", "s.mp3", true},
    {"AacToAacInPlace", 5, 5, "song.m4a", "s.m4a", true},
};

class StopsEverywhere : public BatchConvertFixtures, public ::testing::WithParamInterface<StopCase> {
protected:
    // The ending comes from the fixture, so that the copies keep a name that fits their content.
    QString Ext() const { return QFileInfo(QString::fromLatin1(GetParam().fixture)).suffix(); }
};

// A first run without a stop counts how often the job pumps the host. The job is then repeated
// with a stop at pumps spread over that count, and each time the files must be either as before or
// fully converted, with nothing in between.
TEST_P(StopsEverywhere, LeaveSourcesWholeEarlierOutputsStandingAndNoIntermediate)
{
    const StopCase& c = GetParam();
    // How many pumps a whole run takes, then stops spread over them.
    int total = 0;
    // Replacing the earlier output (or the source itself) is agreed to.
    const auto yes = [](const UserMessage&) { return kIdYes; };
    {
        ScriptedJobHost host;
        host.answer = yes;
        const QString src = Source(c.fixture, "s." + Ext());
        BatchConvertOptions o = c.inPlace ? BatchConvertOptions{} : ToFolder(c.outputType);
        o.outputType = c.outputType;
        ASSERT_EQ(RunJob(c.batchType, o, {{src}}, host), BatchJobEnd::Finished);
        total = host.pumps;
        // The stop points are derived from this count; with three pumps or more, the last but one
        // is still behind the first.
        ASSERT_GT(total, 2);
    }
    // With a total of 40 the stops fall at pumps 1, 2, 10, 20, 30, 39 and 40: right at the start,
    // spread over the work, and at the very end, where the output may already be complete.
    for (int at : {1, 2, total / 4, total / 2, (3 * total) / 4, total - 1, total}) {
        SCOPED_TRACE(at);
        // Every round starts from the same files. Both folders go, Source and ToFolder set them up
        // again, and the snapshot is taken after the earlier output has been written.
        QDir(m_work.filePath("out")).removeRecursively();
        QDir(m_work.filePath("src")).removeRecursively();
        const QString src = Source(c.fixture, "s." + Ext());
        BatchConvertOptions o = c.inPlace ? BatchConvertOptions{} : ToFolder(c.outputType);
        o.outputType = c.outputType;
        // An earlier output of the same name, which a stopped run must keep.
        const QString earlier = c.inPlace ? src : Out(QString::fromLatin1(c.output));
        if (!c.inPlace)
            ASSERT_TRUE(WriteAll(earlier, "earlier output"));
        const std::map<QString, QByteArray> before = Snapshot();
        ScriptedJobHost host;
        host.answer = yes;
        host.stopAt = {at};
        const BatchJobEnd end = RunJob(c.batchType, o, {{src}}, host);
        const std::map<QString, QByteArray> after = Snapshot();
        EXPECT_EQ(host.BatchCount(kBatchMsgFinished), 1);
        // A stop can also arrive once the row is through, and then the run ends as stopped with a
        // result to show. Only without a result must every file be as it was, so both conditions
        // are needed.
        if (end == BatchJobEnd::Stopped && m_results.empty()) {
            // Stopped before the row was done: every file exactly as before, and
            // the progress window shows the cancelled state once.
            EXPECT_EQ(after, before);
            EXPECT_EQ(host.BatchCount(kBatchMsgConvertCanceled), 1);
            EXPECT_EQ(host.bar, 0);
        } else {
            // Done, the stop came after: the output is complete.
            EXPECT_EQ(after.size(), before.size());
            // The new output now stands under the earlier name. The text "earlier output" has no
            // duration, so the helper would give -1 for it and the check would fail if it had not
            // been replaced.
            EXPECT_NEAR(Duration(earlier), 2.0, 0.06);
            if (!c.inPlace)
                EXPECT_EQ(after.at("src/s." + Ext()), before.at("src/s." + Ext()));
        }
    }
}

// The damaged file comes first and a good one follows. Whatever happens to the first, the second
// must be converted, and the output that stood there before must survive unless it was properly
// replaced.
TEST_P(StopsEverywhere, ADamagedSourceSkipsItsRowKeepingItsEarlierOutput)
{
    const StopCase& c = GetParam();
    // The first half of the file and junk: each decoder fails on it or ends short.
    const QString bad = Source(c.fixture, "bad." + Ext());
    QByteArray bytes = ReadAll(bad);
    bytes.truncate(bytes.size() / 2);
    bytes.append(QByteArray(4096, char(0x55)));
    ASSERT_TRUE(WriteAll(bad, bytes));
    const QString good = Source(c.fixture, "s." + Ext());
    BatchConvertOptions o = c.inPlace ? BatchConvertOptions{} : ToFolder(c.outputType);
    o.outputType = c.outputType;
    const QString suffix = QFileInfo(QString::fromLatin1(c.output)).suffix();
    // What must survive a failed conversion: an earlier output, or the in-place source.
    const QString earlier = c.inPlace ? bad : Out("bad." + suffix);
    if (!c.inPlace)
        ASSERT_TRUE(WriteAll(earlier, "earlier output"));
    // Kept apart from the snapshot because in the in-place routes this is the damaged source
    // itself, which must stay as it is when its row fails.
    const QByteArray earlierBytes = ReadAll(earlier);
    const std::map<QString, QByteArray> before = Snapshot();
    ScriptedJobHost host;
    // Replacing the earlier output (or the sources themselves) is agreed to.
    int questions = 0;
    // Counts the questions and agrees to each one, so that the replacing of files is allowed and
    // the later check can tell questions from reports.
    host.answer = [&](const UserMessage& m) {
        questions += m.yesNo ? 1 : 0;
        return kIdYes;
    };
    std::vector<int> done;
    ASSERT_EQ(RunJob(c.batchType, o, {{bad}, {good}}, host, &done), BatchJobEnd::Finished);
    const std::map<QString, QByteArray> after = Snapshot();
    // Both outcomes are accepted: a decoder may report the damage, which gives the row up, or take
    // the stream as ended early, which yields a shorter output. The good row is converted in
    // either case.
    EXPECT_TRUE(done == std::vector<int>{1} || done == (std::vector<int>{0, 1}));
    // A WAV cut short is refused before its output is asked about.
    const bool refusedFirst = c.batchType == kBatchWav && !host.messages.empty()
        && UserMessageText(host.messages.back()) == UserMessageText(CutShortMessage(bad));
    // One question is due: in place it covers both sources at once, and in a folder it concerns
    // the damaged file's earlier output, as the good file's name is still free.
    EXPECT_EQ(questions, refusedFirst ? 0 : 1);
    if (done.size() == 1) {
        // Given up with the reason shown; what stood before still stands.
        EXPECT_EQ(ReadAll(earlier), earlierBytes);
        // Questions are messages too, so a report of the failure exists only if there are more
        // messages than questions.
        EXPECT_GT(int(host.messages.size()), questions);
    }
    // In the in-place routes the sources are meant to change, so only the folder routes compare
    // them. There the one new file is the good row's output, since the damaged row's output name
    // was taken from the start.
    if (!c.inPlace) {
        EXPECT_EQ(after.at("src/bad." + Ext()), before.at("src/bad." + Ext()));
        EXPECT_EQ(after.at("src/s." + Ext()), before.at("src/s." + Ext()));
    }
    // Only sources and outputs are left: no intermediate or temporary anywhere.
    EXPECT_EQ(after.size(), before.size() + (c.inPlace ? 0 : 1));
    EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, StopsEverywhere, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a destination folder that takes no file ----------------------------------------

// For each reason a user meets, the row is given up with one message naming its
// output (and the folder where the folder is the cause) and the true reason;
// nothing is left in the folder, and the source is as it was.
class BatchDestinationFaults : public BatchConvertFixtures,
                               public ::testing::WithParamInterface<DestinationFaultCase> {};

TEST_P(BatchDestinationFaults, GiveTheRowUpNamingTheOutputAndTheTrueReason)
{
    const DestinationFaultCase& c = GetParam();
    // A conversion to try under the fault. The output name is needed to build the expected message
    // and to recognise the old file.
    struct Route {
        int batchType;
        int outputType;
        const char* fixture;
        const char* output;
    };
    // Ten routes over encoders and decoders, because each may open its output at a different point
    // of the work and still has to arrive at the same message.
    for (const Route& r : {Route{0, 2, "tagged.wav", "tagged.flac"}, Route{0, 4, "tagged.wav", "tagged.ape"},
                           Route{0, 5, "tagged.wav", "tagged.m4a"}, Route{2, 3, "song.flac", "song.ogg"},
                           Route{3, 1, "song.ogg", "song.mp3"}, Route{4, 0, "song.ape", "song.wav"},
                           Route{0, 0, "tagged.wav", "tagged.wav"}, Route{2, 0, "song.flac", "song.wav"},
                           Route{3, 0, "song.ogg", "song.wav"}, Route{1, 0, "song.mp3", "song.wav"}}) {
        SCOPED_TRACE(r.output);
        const QString src = Source(r.fixture);
        const QByteArray before = Sha(src);
        // A fresh place for each route, so that a fault made for one cannot affect the next.
        QTemporaryDir place;
        const QString folder = place.filePath("d");
        const QString output = folder + "/" + r.output;
        const QByteArray old = "the user's old file";
        BatchConvertOptions o = ToFolder(r.outputType);
        o.destFolder = folder;
        // The job runs inside the callback while the fault is in force. Nothing is asserted in
        // there; the findings come back as three strings, the verdict, the messages and what is
        // left in the folder, and are checked after the fault has been lifted.
        const auto lines = WithDestinationFault(
            c.fault, place.path(), folder,
            [&] {
                ScriptedJobHost host;
                ReadyHostFor(c.fault, folder, host);
                std::vector<int> done;
                const BatchJobEnd end = RunJob(r.batchType, o, {{src}}, host, &done);
                // Questions are left out, since a file that already exists may be asked about
                // first; only what the job tells the user about the failure is compared.
                QStringList told;
                for (const UserMessage& m : host.messages)
                    if (!m.yesNo)
                        told << UserMessageText(m).value_or("(nothing)");
                // Describes the folder in one text: empty when nothing is left, "tagged.flac
                // (old)" when the user's file stands untouched, and "(changed)" when its content
                // is no longer the same.
                QString kept = QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ');
                if (QFileInfo::exists(output))
                    kept += ReadAll(output) == old ? " (old)" : " (changed)";
                return QStringList{end == BatchJobEnd::Finished && done.empty() ? "given up" : "not given up",
                                   told.join(" | "), kept};
            },
            output, old);
        // An empty value means that the fault could not be set up, which is reported as such
        // instead of as a wrong result of the job.
        ASSERT_TRUE(lines.has_value()) << "the fault could not be made";
        ASSERT_EQ(lines->size(), 3);
        EXPECT_EQ(lines->at(0), "given up");
        EXPECT_EQ(lines->at(1).toStdString(), DestinationFaultText(c, output, folder).toStdString());
        EXPECT_EQ(lines->at(2).toStdString(),
                  c.fault == DestinationFault::ReadOnlyMountOverAFile ? std::string(r.output) + " (old)" : "");
        EXPECT_EQ(Sha(src), before);
        EXPECT_EQ(QDir(m_work.filePath("src")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromLatin1(r.fixture)});
        // The check above expects the source folder to hold just the one fixture, so the source is
        // cleared away before the next route brings a file of another name.
        QFile::remove(src);
    }
}

INSTANTIATE_TEST_SUITE_P(BatchConvert, BatchDestinationFaults, ::testing::ValuesIn(kDestinationFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
