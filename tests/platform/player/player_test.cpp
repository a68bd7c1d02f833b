// The sound output over SDL's dummy driver: what the readers decode (judged
// against sox and ffprobe), the channel's life (position, pause, seek, volume,
// end of track, stop) and the play copy that never touches a file of the user's.
#include "engine/wav_file.h"
#include "platform/player/audio_source.h"
#include "platform/player/play_copy.h"
#include "platform/player/sound_output.h"

#include "support/tools.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace plenvo;
using namespace plenvo::player;
using namespace plenvo::test;

namespace {

// Gives a test its own scratch folder and a SoundSystem that is not yet initialised. Tests that
// open the device through m_system call Init() themselves; tests that just decode files leave it
// alone. Sounds and channels are locals of the test body, so they are gone before m_system is
// destroyed.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SDL picks its audio driver when audio is initialised, so the variable has to be set
        // before a test calls Init(). The dummy driver lets the tests run on a machine with no
        // sound card.
        qputenv("SDL_AUDIODRIVER", "dummy");
        ASSERT_TRUE(m_dir.isValid());
    }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // Has sox synthesise a 440 Hz tone from no input (-n). The format options stand before the
    // output name, so they describe the file written. A failing sox is recorded by EXPECT, which
    // does not stop the test: the path comes back even when there is no file behind it.
    QString makeSine(const QString& name, const QStringList& format, double seconds)
    {
        const QString out = path(name);
        QStringList args = {"-n"};
        args << format << out << "synth" << QString::number(seconds) << "sine" << "440" << "vol" << "0.7";
        EXPECT_TRUE(RunTool("sox", args).ok());
        return out;
    }

    // Waits, processing events, until the condition holds; false when the
    // device stopped calling back long before (a generous cap on callbacks of a
    // reference channel, not on time).
    template <typename Cond>
    static bool WaitFor(Cond cond, const Channel& clock, std::int64_t maxFrames)
    {
        // Progress is measured from the clock's count at entry. With maxFrames of 220500 and a
        // clock already at 10000, the wait gives up once the clock passes 230500.
        const std::int64_t start = clock.FramesOut();
        for (long spins = 0; !cond(); ++spins) {
            // The frame cap works only while the clock channel is still being fed. If the device
            // stalls, FramesOut() stands still and the spin count is what ends the loop.
            if (clock.FramesOut() - start > maxFrames || spins > 50'000'000)
                return false;
            QCoreApplication::processEvents();
        }
        return true;
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the scratch folder outlives the sound
    // system.
    SoundSystem m_system;
};

std::vector<float> ReadAllFloats(AudioSource& s)
{
    // The buffer holds 1000 frames of interleaved floats. read() counts in frames, so its result
    // is multiplied by channels() before it is used as a float offset.
    std::vector<float> all;
    std::vector<float> buf(1000 * size_t(s.channels()));
    long n;
    while ((n = s.read(buf.data(), 1000)) > 0)
        all.insert(all.end(), buf.begin(), buf.begin() + n * s.channels());
    return all;
}

// One row of the format table. args goes to sox through makeSine; a non-empty ffmpeg list adds a
// second pass that rewrites the file. A row that leaves out the last three fields is checked for a
// RIFF start and nothing more about its header.
struct FormatCase {
    const char* name;
    QStringList args;
    // Rewritten by ffmpeg with these arguments (RF64, extensible headers).
    QStringList ffmpeg = {};
    // The header the row stands for: the first four bytes and the fmt tag.
    QByteArray magic = "RIFF";
    quint16 tag = 0; // 0: as sox writes it
};

class WavFormats : public PlayerTest, public ::testing::WithParamInterface<FormatCase> {};

} // namespace

// Makes the row's file, confirms that its header is the kind the row is about, then compares the
// player's decoding with sox's float output sample by sample. Without the header check, a tool
// that wrote a plainer header would let the row pass without testing its format.
TEST_P(WavFormats, DecodeAsSoxDoes)
{
    PLENVO_REQUIRE_TOOLS("sox");
    const FormatCase& c = GetParam();
    QString wav = makeSine(QString::fromLatin1(c.name) + ".wav", c.args, 0.25);
    if (!c.ffmpeg.isEmpty()) {
        PLENVO_REQUIRE_TOOLS("ffmpeg");
        const QString rewritten = path(QString::fromLatin1(c.name) + ".ffmpeg.wav");
        // ffmpeg writes to a second file because it cannot rewrite its own input in place. From
        // here on wav names the rewritten file, so sox and the player both read that one.
        ASSERT_TRUE(RunTool("ffmpeg", QStringList{"-v", "error", "-i", wav} + c.ffmpeg + QStringList{rewritten}).ok());
        wav = rewritten;
    }
    // 64 bytes reach the format tag in an RF64 file too: 12 bytes of RIFF header and a 36-byte
    // ds64 chunk put "fmt " at 48 and its tag at 56.
    const QByteArray head = ReadAll(wav).left(64);
    ASSERT_TRUE(head.startsWith(c.magic)) << head.left(4).toStdString();
    if (c.tag) {
        const qsizetype fmt = head.indexOf("fmt ");
        ASSERT_GT(fmt, 0);
        // The tag follows the chunk's 4-byte name and 4-byte size, low byte first: FE FF reads as
        // 0xFFFE, the extensible tag. The uchar casts keep bytes above 7F from being
        // sign-extended.
        EXPECT_EQ(quint16(uchar(head[fmt + 8]) | uchar(head[fmt + 9]) << 8), c.tag);
    }
    const QString raw = path("ref.f32");
    ASSERT_TRUE(RunTool("sox", {wav, "-t", "raw", "-e", "floating-point", "-b", "32", raw}).ok());
    const QByteArray ref = ReadAll(raw);
    std::unique_ptr<AudioSource> s = OpenAudioSource(wav, &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    const std::vector<float> ours = ReadAllFloats(*s);
    // Sizes are compared in bytes before the loop indexes both buffers. A quarter second of
    // s16_stereo is 11025 frames, so 22050 floats or 88200 bytes.
    ASSERT_EQ(ours.size() * sizeof(float), size_t(ref.size()));
    const float* expected = reinterpret_cast<const float*>(ref.constData());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], expected[i], 1e-6) << "sample " << i;
    // The tolerance is for rates where a quarter second is not a whole number of frames: at 22050
    // it would be 5512.5.
    EXPECT_NEAR(double(s->lengthMs()), 250.0, 1.0);
}

// The last argument turns the row's name into the test's name, so names must be unique and hold
// only letters, digits and underscores. The same name is used for the row's files.
INSTANTIATE_TEST_SUITE_P(
    Sox, WavFormats,
    ::testing::Values(FormatCase{"u8_mono", {"-r", "8000", "-e", "unsigned-integer", "-b", "8", "-c", "1"}},
                      FormatCase{"s16_stereo", {"-r", "44100", "-b", "16", "-c", "2"}},
                      FormatCase{"s24_stereo", {"-r", "48000", "-b", "24", "-c", "2"}},
                      FormatCase{"s32_mono", {"-r", "48000", "-e", "signed-integer", "-b", "32", "-c", "1"}},
                      FormatCase{"f32_stereo", {"-r", "22050", "-e", "floating-point", "-b", "32", "-c", "2"}},
                      // Test reads these; the player must play them too.
                      FormatCase{"rf64_s16_stereo",
                                 {"-r", "44100", "-b", "16", "-c", "2"},
                                 {"-c:a", "pcm_s16le", "-rf64", "always"},
                                 "RF64",
                                 1},
                      FormatCase{"rf64_s24_stereo",
                                 {"-r", "48000", "-b", "24", "-c", "2"},
                                 {"-c:a", "pcm_s24le", "-rf64", "always"},
                                 "RF64",
                                 0xFFFE},
                      FormatCase{"extensible_s24_mono",
                                 {"-r", "44100", "-b", "24", "-c", "1"},
                                 {"-c:a", "pcm_s24le"},
                                 "RIFF",
                                 0xFFFE}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// More than two channels are folded into two, as ffmpeg folds them.
TEST_F(PlayerTest, ManyChannelsFoldIntoTwo)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString wav = path("six.wav");
    // Each of the six channels gets its own frequency, so a channel folded with the wrong weight
    // or to the wrong side changes the samples. With one tone on all of them, such a swap could go
    // unnoticed.
    ASSERT_TRUE(RunTool("sox", {"-R", "-n", "-r", "44100", "-c", "6", "-b", "16", wav, "synth", "0.25", "sine",
                                "220", "sine", "330", "sine", "440", "sine", "550", "sine", "660", "sine", "770",
                                "vol", "0.5"})
                    .ok());
    const std::optional<QByteArray> ref
        = RunToolOutput("ffmpeg", {"-v", "error", "-i", wav, "-ac", "2", "-f", "f32le", "-"});
    ASSERT_TRUE(ref && !ref->isEmpty());
    std::unique_ptr<AudioSource> s = OpenAudioSource(wav, &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    // The source reports the folded count, not the six in the file. ReadAllFloats sizes its buffer
    // from this number.
    EXPECT_EQ(s->channels(), 2);
    EXPECT_EQ(s->rate(), 44100);
    EXPECT_NEAR(double(s->lengthMs()), 250.0, 1.0);
    const std::vector<float> ours = ReadAllFloats(*s);
    ASSERT_EQ(ours.size() * sizeof(float), size_t(ref->size()));
    const float* expected = reinterpret_cast<const float*>(ref->constData());
    for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], expected[i], 1e-5) << "sample " << i;
}

// A WAV whose data chunk holds another codec's sound (MPEG Layer III, IMA
// ADPCM) plays the samples ffmpeg decodes from it.
TEST_F(PlayerTest, CodedSoundInAWavPlaysAsFfmpegDecodesIt)
{
    PLENVO_REQUIRE_TOOLS("sox", "ffmpeg");
    const QString wav = makeSine("pcm.wav", {"-r", "44100", "-b", "16", "-c", "2"}, 1.0);
    // The two codecs share one PCM original and get a file each, named after the codec.
    for (const char* codec : {"libmp3lame", "adpcm_ima_wav"}) {
        SCOPED_TRACE(codec);
        const QString coded = path(QString::fromLatin1(codec) + ".wav");
        ASSERT_TRUE(RunTool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", codec, coded}).ok());
        const std::optional<QByteArray> ref
            = RunToolOutput("ffmpeg", {"-v", "error", "-i", coded, "-f", "f32le", "-"});
        ASSERT_TRUE(ref && !ref->isEmpty());
        std::unique_ptr<AudioSource> s = OpenAudioSource(coded, &plenvo::engine::PlayableWavLayout);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->channels(), 2);
        EXPECT_EQ(s->rate(), 44100);
        const std::vector<float> ours = ReadAllFloats(*s);
        // The count has to match as well as the values, so samples added or dropped at either end
        // of the coded stream must be the same ones ffmpeg adds or drops.
        ASSERT_EQ(ours.size() * sizeof(float), size_t(ref->size()));
        const float* expected = reinterpret_cast<const float*>(ref->constData());
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_NEAR(ours[i], expected[i], 1e-5) << "sample " << i;
        std::unique_ptr<Sound> sound;
        // Decoding through the source is not enough for playback, so the file must also be
        // accepted by the call that channels get their sounds from.
        EXPECT_EQ(Sound::Create(coded, &plenvo::engine::PlayableWavLayout, &sound), kOk);
    }
}

TEST_F(PlayerTest, BadFilesAreRefusedNotRead)
{
    // A data chunk claiming more than the file holds plays what is there.
    QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xAC\0\0\x88\x58\x01\0\x02\0\x10\0data\xff\xff\xff\x7f",
                   44);
    // The header describes 16-bit mono, 2 bytes a frame, so these 100 bytes are the 50 samples
    // expected below, although the data chunk claims 0x7FFFFFFF bytes.
    wav += QByteArray(100, '\x01');
    ASSERT_TRUE(WriteAll(path("cut.wav"), wav));
    std::unique_ptr<AudioSource> s = OpenAudioSource(path("cut.wav"), &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAllFloats(*s).size(), 50u);
    // 20-bit samples, an empty file, text: nothing to play.
    QByteArray twenty = wav;
    // Offset 34 is the low byte of the bits-per-sample field in this 44-byte header. The rest
    // still describes 16-bit frames, so the sample width is the one thing that differs from the
    // file that played.
    twenty[34] = 20;
    ASSERT_TRUE(WriteAll(path("twenty.wav"), twenty));
    EXPECT_FALSE(OpenAudioSource(path("twenty.wav"), &plenvo::engine::PlayableWavLayout));
    ASSERT_TRUE(WriteAll(path("empty.wav"), QByteArray()));
    EXPECT_FALSE(OpenAudioSource(path("empty.wav"), &plenvo::engine::PlayableWavLayout));
    ASSERT_TRUE(WriteAll(path("text.mp3"), QByteArray("no audio in here at all")));
    EXPECT_FALSE(OpenAudioSource(path("text.mp3"), &plenvo::engine::PlayableWavLayout));
    std::unique_ptr<Sound> sound;
    // A missing file and an unreadable format give different codes, so a caller can tell the two
    // apart.
    EXPECT_EQ(Sound::Create(path("missing.wav"), &plenvo::engine::PlayableWavLayout, &sound), kErrFileNotFound);
    EXPECT_EQ(Sound::Create(path("text.mp3"), &plenvo::engine::PlayableWavLayout, &sound), kErrFormat);
}

TEST_F(PlayerTest, Mp3LengthAgreesWithFfprobe)
{
    PLENVO_REQUIRE_TOOLS("sox", "lame", "ffprobe");
    const QString wav = makeSine("tone.wav", {"-r", "44100", "-b", "16", "-c", "2"}, 3.0);
    const QString mp3 = path("tone.mp3");
    ASSERT_TRUE(RunTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
    const auto probe = RunToolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=nw=1:nk=1", mp3});
    ASSERT_TRUE(probe);
    // The probe options strip the key and the section wrapper, which leaves a bare number and a
    // line end; trimmed() takes off the line end before the conversion.
    const double seconds = QString::fromLatin1(*probe).trimmed().toDouble();
    std::unique_ptr<AudioSource> s = OpenAudioSource(mp3, &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->channels(), 2);
    EXPECT_EQ(s->rate(), 44100);
    // ffprobe counts the encoder's padding; the gapless reader does not.
    EXPECT_NEAR(s->lengthMs() / 1000.0, seconds, 0.06);
    const std::vector<float> all = ReadAllFloats(*s);
    // Interleaved stereo: half the floats are frames, and 3 s is about 132300 of them. This checks
    // the sound really decoded, where lengthMs() above is the length the source reports.
    EXPECT_NEAR(double(all.size()) / 2 / 44100.0, 3.0, 0.03);
    // The source is at its end by now, so this goes back to the one-second mark. The read may
    // return fewer than the 1000 frames asked for, hence the check for more than zero.
    ASSERT_TRUE(s->seekFrame(44100));
    std::vector<float> buf(2000);
    EXPECT_GT(s->read(buf.data(), 1000), 0);
}

TEST_F(PlayerTest, ChannelAdvancesPausesSeeksAndEnds)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_EQ(m_system.Init(), kOk);
    EXPECT_EQ(m_system.DriverName(), "dummy");
    const QString wav = makeSine("one.wav", {"-r", "44100", "-b", "16", "-c", "2"}, 1.0);
    // The long tone serves as the clock. WaitFor measures by its frames, so it has to keep playing
    // through the waits that follow, after the one-second sound has ended.
    const QString longWav = makeSine("long.wav", {"-r", "44100", "-b", "16", "-c", "1"}, 30.0);
    std::unique_ptr<Sound> sound, clockSound;
    ASSERT_EQ(Sound::Create(wav, &plenvo::engine::PlayableWavLayout, &sound), kOk);
    ASSERT_EQ(Sound::Create(longWav, &plenvo::engine::PlayableWavLayout, &clockSound), kOk);
    EXPECT_EQ(sound->LengthMs(), 1000u);
    std::unique_ptr<Channel> clock, ch;
    ASSERT_EQ(Channel::Play(*clockSound, &clock), kOk);
    ASSERT_EQ(Channel::Play(*sound, &ch), kOk);

    unsigned pos = 0;
    // Play() returning does not mean sound has gone out yet, so the position is polled until it
    // leaves zero.
    ASSERT_TRUE(WaitFor([&] { ch->GetPositionMs(pos); return pos > 0; }, *clock, 44100 * 5));
    bool playing = false, paused = true;
    EXPECT_EQ(ch->IsPlaying(playing), kOk);
    EXPECT_TRUE(playing);
    ch->GetPaused(paused);
    EXPECT_FALSE(paused);

    // Paused: the position holds while the other channel goes on.
    ASSERT_EQ(ch->SetPaused(true), kOk);
    unsigned held = 0;
    ch->GetPositionMs(held);
    const std::int64_t clockAt = clock->FramesOut();
    // The clock moves on by more than 12288 frames, about 279 ms at 44100. That proves the device
    // kept running, so a position that stands still is due to the pause and not to a stalled
    // driver.
    ASSERT_TRUE(WaitFor([&] { return clock->FramesOut() - clockAt > 3 * 4096; }, *clock, 44100 * 5));
    unsigned after = 0;
    ch->GetPositionMs(after);
    EXPECT_EQ(after, held);
    ch->GetPaused(paused);
    EXPECT_TRUE(paused);
    EXPECT_EQ(ch->IsPlaying(playing), kOk);
    EXPECT_TRUE(playing); // a paused channel still plays

    // Seeking works while paused and shows at once. 900 ms is exactly 39690 frames at 44100, so
    // the position reads back without rounding.
    ASSERT_EQ(ch->SetPositionMs(900), kOk);
    ch->GetPositionMs(after);
    EXPECT_EQ(after, 900u);
    EXPECT_EQ(ch->SetVolume(0.25f), kOk);
    float v = 0;
    ch->GetVolume(v);
    EXPECT_FLOAT_EQ(v, 0.25f);

    ASSERT_EQ(ch->SetPaused(false), kOk);
    // About 100 ms are left after the seek. Reaching the end clears the playing flag, while the
    // position stays at the full length instead of going back to zero.
    ASSERT_TRUE(WaitFor([&] { ch->IsPlaying(playing); return !playing; }, *clock, 44100 * 10));
    ch->GetPositionMs(after);
    EXPECT_EQ(after, 1000u);

    // A channel that has run out is still a valid handle until Stop(). After that its calls return
    // kErrInvalidHandle, a second Stop() included.
    EXPECT_EQ(ch->Stop(), kOk);
    EXPECT_EQ(ch->IsPlaying(playing), kErrInvalidHandle);
    EXPECT_EQ(ch->SetVolume(1.0f), kErrInvalidHandle);
    EXPECT_EQ(ch->Stop(), kErrInvalidHandle);

    // A replay of the same sound reads the file again from its start.
    std::unique_ptr<Channel> again;
    ASSERT_EQ(Channel::Play(*sound, &again), kOk);
    ASSERT_TRUE(WaitFor([&] { again->IsPlaying(playing); return !playing; }, *clock, 44100 * 10));
    // The device runs at 44100, the rate of the clock that was played first, so one second is
    // exactly 44100 frames. Silence after the end must not be counted.
    EXPECT_EQ(again->FramesOut(), 44100);
}

// The device opens at the rate of the first sound played on it; a sound at that
// rate (mono too) plays frame for frame, one at another rate is resampled to it.
TEST_F(PlayerTest, TheDeviceTakesTheFirstSoundsRate)
{
    PLENVO_REQUIRE_TOOLS("sox");
    ASSERT_EQ(m_system.Init(), kOk);
    // tolerance is counted in output frames: 2400 is 50 ms at 48 kHz, and 0 demands an exact count
    // from the sound that needs no resampling.
    struct Case {
        const char* name;
        QStringList format;
        // Output frames of one second at 48 kHz; SDL's resampler keeps about
        // 25 ms of its tail.
        double tolerance;
    } cases[] = {
        {"resampled.wav", {"-r", "22050", "-b", "16", "-c", "2"}, 2400},
        {"native.wav", {"-r", "48000", "-b", "16", "-c", "1"}, 0},
    };
    std::unique_ptr<Sound> clockSound;
    ASSERT_EQ(Sound::Create(makeSine("clock.wav", {"-r", "48000", "-b", "16", "-c", "1"}, 30.0), &plenvo::engine::PlayableWavLayout, &clockSound), kOk);
    std::unique_ptr<Channel> clock;
    // The clock must be played before the cases, because it is the first sound and so fixes the
    // device at 48000. Started later, the 22050 case would set the rate instead.
    ASSERT_EQ(Channel::Play(*clockSound, &clock), kOk);
    for (const Case& c : cases) {
        std::unique_ptr<Sound> sound;
        ASSERT_EQ(Sound::Create(makeSine(c.name, c.format, 1.0), &plenvo::engine::PlayableWavLayout, &sound), kOk);
        std::unique_ptr<Channel> ch;
        ASSERT_EQ(Channel::Play(*sound, &ch), kOk);
        bool playing = true;
        ASSERT_TRUE(WaitFor([&] { ch->IsPlaying(playing); return !playing; }, *clock, 48000 * 10)) << c.name;
        unsigned pos = 0;
        ch->GetPositionMs(pos);
        // The position is in the sound's own time, so it ends at 1000 ms whether or not the sound
        // was resampled; FramesOut() counts at the device's rate.
        EXPECT_EQ(pos, 1000u) << c.name;
        EXPECT_NEAR(double(ch->FramesOut()), 48000.0, c.tolerance) << c.name;
    }
}

TEST_F(PlayerTest, ThePlayCopyNeverTouchesAFileOfTheUsers)
{
    QTemporaryDir scratch;
    const QString foreign = scratch.path() + "/temp.wav";
    // The scratch folder already holds a file under the very name that will be asked for, so
    // TakePlayCopy has to choose another name and leave this one as it is.
    ASSERT_TRUE(WriteAll(foreign, QByteArray("the user's own recording")));
    const QString working = path("song.tmp");
    ASSERT_TRUE(WriteAll(working, QByteArray("working copy bytes")));

    PlayCopy copy;
    std::uint32_t error = 0;
    ASSERT_TRUE(TakePlayCopy(working, scratch.path(), "temp.wav", &copy, &error));
    EXPECT_TRUE(copy.moved);
    EXPECT_NE(copy.playPath, foreign);
    EXPECT_TRUE(copy.playPath.startsWith(scratch.path() + "/"));
    EXPECT_EQ(ReadAll(foreign), QByteArray("the user's own recording"));
    // The working file is moved, not duplicated: its bytes now exist only under playPath until
    // ReturnPlayCopy puts them back.
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_EQ(ReadAll(copy.playPath), QByteArray("working copy bytes"));

    ASSERT_TRUE(ReturnPlayCopy(copy, working, &error));
    EXPECT_EQ(ReadAll(working), QByteArray("working copy bytes"));
    EXPECT_FALSE(QFile::exists(copy.playPath));
    EXPECT_EQ(ReadAll(foreign), QByteArray("the user's own recording"));

    // No scratch folder: the working copy plays where it is.
    ASSERT_TRUE(TakePlayCopy(working, QString(), "temp.wav", &copy, &error));
    EXPECT_FALSE(copy.moved);
    EXPECT_EQ(copy.playPath, working);
    // A working file that does not exist makes the call fail and report through error, even though
    // the scratch folder is usable.
    EXPECT_FALSE(TakePlayCopy(path("gone.tmp"), scratch.path(), "temp.wav", &copy, &error));
    EXPECT_EQ(error, 2u);
}

TEST_F(PlayerTest, TheChimeIsAShortWav)
{
    std::unique_ptr<AudioSource> s = OpenAudioSource(NotifySoundPath(), &plenvo::engine::PlayableWavLayout);
    ASSERT_TRUE(s) << NotifySoundPath().toStdString();
    EXPECT_GT(s->lengthMs(), 100u);
    EXPECT_LT(s->lengthMs(), 2000u);
    // This test does not initialise m_system, so the call has to succeed without the fixture's
    // help.
    EXPECT_EQ(PlaySoundAsync(NotifySoundPath(), &plenvo::engine::PlayableWavLayout), kOk);
    StopSoundAsync();
}
