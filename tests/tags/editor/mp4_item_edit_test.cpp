#include "platform/mp4/mp4_box.h"
#include "codecs/mp4/alac_m4a.h"
#include "support/tools.h"
#include "tags/mp4_item_edit.h"

#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <vector>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plenvo;
using namespace plenvo::test;

namespace {

class Mp4ItemEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(FirstMissingTool({"ffmpeg", "AtomicParsley", "convert"}), QString());
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A short AAC track in M4A, the movie box in front of (faststart) or behind the media.
    QString MakeM4a(const QString& name, bool faststart)
    {
        const QString out = path(name);
        QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=1",
                            "-c:a", "aac", "-b:a", "96k", "-metadata", "title=Old Title",
                            "-metadata", "comment=kept comment"};
        if (faststart)
            args << "-movflags" << "+faststart";
        args << out;
        EXPECT_TRUE(RunTool("ffmpeg", args).ok()) << "ffmpeg could not make " << name.toStdString();
        return out;
    }

    static QByteArray AudioMd5(const QString& file)
    {
        const auto out = RunToolOutput("ffmpeg", {"-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"});
        return out ? out->trimmed() : QByteArray("none");
    }

    static QByteArray Items(const QString& file)
    {
        const auto out = RunToolOutput("AtomicParsley", {file, "-t"});
        return out ? *out : QByteArray();
    }

    QTemporaryDir m_dir;
};

TEST_F(Mp4ItemEditTest, ItemsReplacedAudioKeptInBothLayouts)
{
    for (bool faststart : {true, false}) {
        SCOPED_TRACE(faststart ? "movie first" : "movie last");
        const QString file = MakeM4a(faststart ? "first.m4a" : "last.m4a", faststart);
        const QByteArray md5 = AudioMd5(file);
        ASSERT_TRUE(md5.startsWith("MD5="));

        const QString cover = path("c.png");
        ASSERT_TRUE(RunTool("convert", {"-size", "40x30", "xc:blue", cover}).ok());
        tags::Mp4ItemSet items;
        ASSERT_TRUE(tags::ReadMp4ItemSet(file, &items));
        EXPECT_EQ(items.name, "Old Title");
        items.name = QString::fromUtf8("Neuer Titel \u00fc").toUtf8();
        items.artist = "Someone";
        items.track = 5;
        items.totalTracks = 12;
        items.cover = ReadAll(cover);
        ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);

        const QByteArray listed = Items(file);
        EXPECT_TRUE(listed.contains("\xC2\xA9nam\" contains: Neuer Titel \xC3\xBC")) << listed.constData();
        EXPECT_TRUE(listed.contains("\xC2\xA9" "ART\" contains: Someone")) << listed.constData();
        EXPECT_TRUE(listed.contains("trkn\" contains: 5 of 12")) << listed.constData();
        EXPECT_TRUE(listed.contains("covr\" contains: 1 piece of artwork")) << listed.constData();
        EXPECT_TRUE(listed.contains("kept comment")) << listed.constData();
        EXPECT_EQ(AudioMd5(file), md5);

        // And away again: no cover, the audio still the same.
        items.cover.clear();
        ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);
        EXPECT_FALSE(Items(file).contains("covr")) << Items(file).constData();
        EXPECT_EQ(AudioMd5(file), md5);
    }
}

// The fragment offsets of a random access index (mfra/tfra, version 1) that do
// not name a moof box of the file; -1 when the file has none.
int StrayFragmentOffsets(const QByteArray& file)
{
    const qsizetype tfra = file.indexOf("tfra");
    if (tfra < 4)
        return -1;
    const auto* p = reinterpret_cast<const uchar*>(file.constData()) + tfra + 4;
    const uint32_t sizes = mp4::Be32(p + 8);
    const int entry = 16 + int((sizes >> 4) & 3) + int((sizes >> 2) & 3) + int(sizes & 3) + 3;
    const uint32_t count = mp4::Be32(p + 12);
    int stray = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const qint64 moof = qint64(mp4::Be64(p + 16 + i * entry + 8));
        stray += file.mid(moof + 4, 4) != "moof";
    }
    return stray;
}

// A fragmented file names places in the file in its fragments (a base data
// offset per fragment, the index at the end): they move with the movie box, so
// its sound and its index stay whole, whichever way the items change its size.
TEST_F(Mp4ItemEditTest, FragmentedFilesKeepTheirSoundAndIndex)
{
    const QList<QStringList> layouts = {
        {"-movflags", "frag_keyframe+empty_moov"},
        {"-movflags", "frag_keyframe", "-frag_duration", "300000"},
        {"-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "300000"},
    };
    const QString cover = path("c.png");
    ASSERT_TRUE(RunTool("convert", {"-size", "60x60", "plasma:", cover}).ok());
    for (const QStringList& layout : layouts) {
        SCOPED_TRACE(layout.join(' ').toStdString());
        const QString file = path("frag.m4a");
        ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                  "sine=frequency=330:duration=1", "-c:a", "aac",
                                                  "-metadata", "title=Old Title"}
                                          + layout + QStringList{file})
                        .ok());
        const QByteArray md5 = AudioMd5(file);
        ASSERT_TRUE(md5.startsWith("MD5="));
        EXPECT_EQ(StrayFragmentOffsets(ReadAll(file)), 0);

        tags::Mp4ItemSet items;
        ASSERT_TRUE(tags::ReadMp4ItemSet(file, &items));
        EXPECT_EQ(items.name, "Old Title");
        items.artist = "Someone";
        items.cover = ReadAll(cover);
        ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);
        EXPECT_TRUE(Items(file).contains("covr\" contains: 1 piece of artwork")) << Items(file).constData();
        EXPECT_EQ(AudioMd5(file), md5);
        EXPECT_EQ(StrayFragmentOffsets(ReadAll(file)), 0);

        items.cover.clear();
        items.artist.clear();
        ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);
        EXPECT_FALSE(Items(file).contains("covr")) << Items(file).constData();
        EXPECT_EQ(AudioMd5(file), md5);
        EXPECT_EQ(StrayFragmentOffsets(ReadAll(file)), 0);
    }
}

// The program's own new ALAC file takes its items in place where the new movie
// box fits in the old one and the free box behind it: the same file, the same
// size, the media data where it was. A cover too large for that room makes it
// written whole. The items are listed, the sound is the same either way.
TEST_F(Mp4ItemEditTest, TheProgramsOwnNewFileTakesItsItemsInPlaceWhereTheyFit)
{
    const QString wav = path("sound.wav");
    ASSERT_TRUE(MakeSoxSweepWav(wav, 44100, 2, 1.0));
    const QString big = path("big.png");
    ASSERT_TRUE(RunTool("convert", {"-size", "100x100", "xc:", "+noise", "Random", big}).ok());
    ASSERT_GT(QFileInfo(big).size(), 2600);
    for (const bool cover : {false, true}) {
        SCOPED_TRACE(cover ? "with a large cover" : "text items");
        const QString file = path(cover ? "cover.m4a" : "text.m4a");
        ASSERT_EQ(codecs::EncodeWavToAlacM4a(wav, file, nullptr, {}).code, 0);
        const QByteArray md5 = AudioMd5(file);
        ASSERT_TRUE(md5.startsWith("MD5="));
        const qint64 size = QFileInfo(file).size();
        const auto inode = [&] {
            struct stat st {};
            ::stat(QFile::encodeName(file).constData(), &st);
            return st.st_ino;
        };
        const ino_t first = inode();

        tags::Mp4ItemSet items;
        items.name = "New Title";
        items.artist = "Someone";
        if (cover)
            items.cover = ReadAll(big);
        ASSERT_EQ(tags::RewriteMp4ItemsInPlace(file, items), tags::Mp4EditResult::Replaced);
        EXPECT_EQ(inode() == first, !cover);
        if (!cover)
            EXPECT_EQ(QFileInfo(file).size(), size);
        const QByteArray listed = Items(file);
        EXPECT_TRUE(listed.contains("\xC2\xA9nam\" contains: New Title")) << listed.constData();
        EXPECT_TRUE(listed.contains("\xC2\xA9" "ART\" contains: Someone")) << listed.constData();
        EXPECT_EQ(listed.contains("covr\" contains: 1 piece of artwork"), cover) << listed.constData();
        EXPECT_EQ(AudioMd5(file), md5);
    }
}

// The editor's change rewrites only the items whose value changed, in their
// places; the items it does not show (aART, a freeform item, ©too) and covr's
// second picture stay as mutagen read them.
TEST_F(Mp4ItemEditTest, OnlyTheChangedItemsAreWrittenAnew)
{
    PLENVO_REQUIRE_TOOLS("/usr/bin/python3");
    const QString front = path("front.jpg"), back = path("back.png");
    ASSERT_TRUE(RunTool("convert", {"-size", "40x30", "xc:red", front}).ok());
    ASSERT_TRUE(RunTool("convert", {"-size", "30x20", "xc:blue", back}).ok());
    const char dump[] = "import sys, hashlib\nfrom mutagen.mp4 import MP4\nt = MP4(sys.argv[1]).tags\n"
                        "print('\\n'.join('%s=%r' % (k, hashlib.md5(bytes(v)).hexdigest() if k == 'covr' else v)"
                        " for k in t.keys() for v in t[k]))";
    auto listed = [&](const QString& file) {
        const auto r = RunTool("/usr/bin/python3", {"-c", dump, file});
        EXPECT_TRUE(r.ok()) << r.err.constData();
        return QString::fromUtf8(r.out).trimmed().split('\n');
    };
    struct Case {
        const char* name;
        void (*change)(tags::Mp4ItemSet&);
        // The lines that change: (the line before, the line after; empty: none).
        std::vector<std::pair<QString, QString>> lines;
    };
    const Case cases[] = {
        {"nothing", [](tags::Mp4ItemSet&) {}, {}},
        {"title", [](tags::Mp4ItemSet& i) { i.name = "New"; }, {{"\u00a9nam='Old Title'", "\u00a9nam='New'"}}},
        {"track", [](tags::Mp4ItemSet& i) { i.track = 4; }, {{"trkn=(3, 10)", "trkn=(4, 10)"}}},
        {"comment cleared", [](tags::Mp4ItemSet& i) { i.comment.clear(); }, {{"\u00a9cmt='kept comment'", ""}}},
        {"cover removed", [](tags::Mp4ItemSet& i) { i.cover.clear(); }, {{"covr=", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = MakeM4a(QString::fromLatin1(c.name) + ".m4a", true);
        ASSERT_TRUE(RunTool("/usr/bin/python3",
                            {"-c",
                             "import sys\nfrom mutagen.mp4 import MP4, MP4Cover, MP4FreeForm\nf = MP4(sys.argv[1])\n"
                             "f['aART'] = ['Band']\nf['----:com.apple.iTunes:MYKEY'] = [MP4FreeForm(b'mine')]\n"
                             "f['trkn'] = [(3, 10)]\n"
                             "f['covr'] = [MP4Cover(open(sys.argv[2], 'rb').read(), MP4Cover.FORMAT_JPEG),"
                             " MP4Cover(open(sys.argv[3], 'rb').read(), MP4Cover.FORMAT_PNG)]\nf.save()",
                             file, front, back})
                        .ok());
        const QByteArray audio = AudioMd5(file);
        QStringList want = listed(file);
        ASSERT_TRUE(want.filter("\u00a9too=").size() == 1 && want.filter("covr=").size() == 2)
            << want.join('\n').toStdString();
        for (const auto& [was, now] : c.lines) {
            const auto at = std::find_if(want.begin(), want.end(), [&](const QString& l) { return l.startsWith(was); });
            ASSERT_NE(at, want.end()) << was.toStdString();
            if (now.isEmpty())
                want.erase(at);
            else
                *at = now;
        }
        tags::Mp4ItemSet items;
        ASSERT_TRUE(tags::ReadMp4ItemSet(file, &items));
        c.change(items);
        ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);
        EXPECT_EQ(listed(file).join('\n').toStdString(), want.join('\n').toStdString());
        EXPECT_EQ(AudioMd5(file), audio);
    }
}

TEST_F(Mp4ItemEditTest, NotAnMp4IsLeftAlone)
{
    const QString file = path("x.m4a");
    const QByteArray junk = QByteArray("\0\0\0\x10moov", 8) + QByteArray(64, '\x7f');
    ASSERT_TRUE(WriteAll(file, junk));
    tags::Mp4ItemSet items;
    items.name = "x";
    EXPECT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::NotMp4);
    EXPECT_EQ(ReadAll(file), junk);
    EXPECT_EQ(tags::RewriteMp4Items(path("missing.m4a"), items), tags::Mp4EditResult::WriteFailed);
}

// The user data box's boxes down to the items, walked strictly: whether every
// box lies inside its parent, and the items' types.
QStringList StrictItems(const QByteArray& udta)
{
    const auto* d = reinterpret_cast<const uchar*>(udta.constData());
    mp4::Box root{mp4::FourCC("udta"), 0, udta.size(), 8}, meta, ilst, item;
    QStringList types;
    mp4::BoxWalker u = mp4::ChildrenOf(d, 0, root);
    while (u.next(&meta)) {
        if (meta.type != mp4::FourCC("meta"))
            continue;
        mp4::BoxWalker m = mp4::ChildrenOf(d, 0, meta, 4);
        while (m.next(&ilst)) {
            if (ilst.type != mp4::FourCC("ilst"))
                continue;
            mp4::BoxWalker i = mp4::ChildrenOf(d, 0, ilst);
            while (i.next(&item))
                types << mp4::FourCCText(item.type);
            if (i.error() != mp4::BoxError::None)
                types << "damaged ilst";
        }
        if (m.error() != mp4::BoxError::None)
            types << "damaged meta";
    }
    if (u.error() != mp4::BoxError::None)
        types << "damaged udta";
    return types;
}

// A size of 0x7FFFFFF0 put into the box that starts 4 bytes before `type`.
QByteArray WithLongBox(QByteArray bytes, const QByteArray& type)
{
    const qsizetype at = bytes.indexOf(type);
    EXPECT_GT(at, 4) << type.toStdString();
    qToBigEndian<quint32>(0x7FFFFFF0u, bytes.data() + at - 4);
    return bytes;
}

// An item list, or its meta box, that claims more than its parent holds is
// read to the parent's end, as ffprobe reads it; a new file gets it, and a
// change writes it, under its true size. An item that runs past its list
// cannot be read whole: a new file carries the user data as it stands, and
// the editor's change is refused with the file left as it was.
TEST_F(Mp4ItemEditTest, ItemListsThatClaimTooMuch)
{
    struct Case {
        const char* name;
        QByteArray longBox;
        bool readable;
    };
    const Case cases[] = {
        {"ilst past meta", "ilst", true},
        {"meta past udta", "meta", true},
        {"title item past ilst", "\xA9nam", false},
    };
    const QString plain = MakeM4a("plain.m4a", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString(c.name) + ".m4a");
        ASSERT_TRUE(WriteAll(file, WithLongBox(ReadAll(plain), c.longBox)));
        const QByteArray damaged = ReadAll(file);
        const QByteArray probed =
            RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "format_tags=title", "-of", "compact", file})
                .value_or(QByteArray());
        tags::Mp4ItemSet items;
        ASSERT_TRUE(tags::ReadMp4ItemSet(file, &items));
        const QByteArray udta = tags::CarriedMp4Udta(file, "tool");
        if (c.readable) {
            EXPECT_EQ(probed.trimmed(), "format|tag:title=Old Title");
            EXPECT_EQ(items.name, "Old Title");
            EXPECT_EQ(items.comment, "kept comment");
            EXPECT_EQ(StrictItems(udta).join(' ').toStdString(), "\u00A9nam \u00A9too \u00A9cmt");
            items.artist = "New artist";
            ASSERT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::Replaced);
            const QByteArray listed = Items(file);
            EXPECT_TRUE(listed.contains("Old Title") && listed.contains("New artist")
                        && listed.contains("kept comment"))
                << listed.constData();
        } else {
            const qsizetype at = damaged.indexOf("udta") - 4;
            EXPECT_EQ(udta, damaged.mid(at, qFromBigEndian<quint32>(damaged.constData() + at)));
            items.artist = "New artist";
            EXPECT_EQ(tags::RewriteMp4Items(file, items), tags::Mp4EditResult::ItemsDamaged);
            EXPECT_EQ(ReadAll(file), damaged);
        }
    }
}

} // namespace
