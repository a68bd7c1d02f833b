// Every lossy route, single-file and batch, judged from outside: the output
// decoded by ffmpeg against ffmpeg's decode of the source, in 10 ms windows. No
// window of the output may be more than 1 dB above the source's loudest window
// within 30 ms of it: a click, a burst or a level jump shows, the codec's own
// error at its bit rate does not. The source is music-like (tones, a little
// noise) with a loud transient at 12 ms, where encoders that mishandle the
// start of a stream or a block go wrong.
#include "batch/batch_list_model.h"
#include "batch/convert/batch_convert.h"
#include "batch/jobs/batch_job_table.h"
#include "codecs/encoders/ape_encoder.h"
#include "converter/conversion_runner.h"
#include "support/scripted_job_host.h"
#include "support/tools.h"
#include "tags/tag_store.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace plenvo;
using namespace plenvo::converter;
using namespace plenvo::test;

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = kRate / 100;  // 10 ms
constexpr int kReach = 3;             // windows either side: 30 ms
constexpr double kToleranceDb = 1.0;
// Quieter windows (an encoder's padding after the end) are no click: -40 dBFS.
constexpr double kFloor = 0.01;

// Left and right differ, so that a channel mix-up shows as well.
const char* kSignal =
    "aevalsrc=exprs="
    "'0.12*sin(2*PI*220*t)+0.07*sin(2*PI*661*t+1)+0.04*sin(2*PI*1873*t)+0.01*(random(0)-0.5)"
    "+gt(t,0.012)*0.55*exp(-(t-0.012)*90)*sin(2*PI*1250*(t-0.012))'"
    "|'0.1*sin(2*PI*330*t+2)+0.08*sin(2*PI*523*t)+0.03*sin(2*PI*2711*t)+0.01*(random(1)-0.5)"
    "+gt(t,0.012)*0.45*exp(-(t-0.012)*70)*sin(2*PI*905*(t-0.012))'"
    ":s=44100:d=1.5";

class LossyRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_dir = new QTemporaryDir; }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        PLENVO_REQUIRE_TOOLS("sox", "ffmpeg", "flac", "oggenc", "lame");
        ASSERT_TRUE(m_out.isValid());
    }

    static QString At(const QString& name) { return s_dir->filePath(name); }
    static bool Run(const QString& program, const QStringList& args)
    {
        const ToolResult r = RunTool(program, args);
        if (!r.ok())
            s_failure = program + u' ' + args.join(u' ') + QStringLiteral(": ")
                + QString::fromLocal8Bit(r.err);
        return r.ok();
    }
    // Each fixture is made on first use, by an outside tool but APE (no outside
    // encoder exists; ours decodes bit-exactly with ffmpeg).
    static bool Make(const QString& name)
    {
        if (name == "base.wav")
            return Run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", kSignal, "-c:a", "pcm_s16le",
                                  At(name)});
        if (!Ensure("base.wav"))
            return false;
        const QString base = At("base.wav");
        if (name == "song.ape") {
            codecs::ApeEncodeInput in;
            in.inputPath = base;
            in.outputPath = At(name);
            in.reportedPath = in.outputPath;
            in.refuseShortFile = false;
            return codecs::EncodeWavFileToApe(in, nullptr).ok();
        }
        const std::map<QString, std::pair<QString, QStringList>> recipes = {
            {"s24.wav", {"sox", {"-R", base, "-b", "24", At(name)}}},
            {"float.wav", {"sox", {"-R", base, "-e", "floating-point", "-b", "32", At(name)}}},
            // Not sox's IMA encoder: in stereo it writes the left channel's first
            // sample into the right channel's block header, so that file itself
            // clicks at every block start, in every decoder.
            {"ima.wav", {"ffmpeg", {"-v", "error", "-i", base, "-c:a", "adpcm_ima_wav", At(name)}}},
            {"msadpcm.wav", {"sox", {"-R", base, "-e", "ms-adpcm", At(name)}}},
            {"ulaw.wav", {"sox", {"-R", base, "-e", "u-law", At(name)}}},
            {"alaw.wav", {"sox", {"-R", base, "-e", "a-law", At(name)}}},
            {"mp3.wav", {"ffmpeg", {"-v", "error", "-i", base, "-c:a", "libmp3lame", "-b:a", "192k", At(name)}}},
            {"gsm.wav", {"sox", {"-R", base, "-r", "8000", "-c", "1", "-e", "gsm-full-rate", At(name)}}},
            {"u8.wav", {"sox", {"-R", base, "-b", "8", "-e", "unsigned-integer", At(name)}}},
            {"song.flac", {"flac", {"--silent", "-f", "-o", At(name), base}}},
            {"song.mp3", {"lame", {"--quiet", "-b", "192", base, At(name)}}},
            {"song.ogg", {"oggenc", {"-Q", "-q", "6", "-o", At(name), base}}},
            {"song.m4a", {"ffmpeg", {"-v", "error", "-i", base, "-c:a", "aac", "-b:a", "192k", At(name)}}},
            {"song.aac", {"ffmpeg", {"-v", "error", "-i", base, "-c:a", "aac", "-b:a", "192k", "-f",
                                     "adts", At(name)}}},
        };
        const auto it = recipes.find(name);
        return it != recipes.end() && Run(it->second.first, it->second.second);
    }
    static bool Ensure(const QString& name) { return QFileInfo::exists(At(name)) || Make(name); }
    static QString Fixture(const QString& name)
    {
        if (!Ensure(name))
            ADD_FAILURE() << "fixture " << name.toStdString() << ": " << s_failure.toStdString();
        return At(name);
    }

    // Interleaved stereo float samples at 44.1 kHz as ffmpeg decodes the file.
    static std::vector<float> Decode(const QString& path)
    {
        const QByteArray raw = RunToolOutput("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le",
                                                        "-ac", "2", "-ar", QString::number(kRate), "-"})
                                   .value_or(QByteArray());
        std::vector<float> s(size_t(raw.size()) / sizeof(float));
        std::memcpy(s.data(), raw.constData(), s.size() * sizeof(float));
        return s;
    }
    // Peak of each 10 ms window of one channel.
    static std::vector<double> WindowPeaks(const std::vector<float>& s, int channel)
    {
        std::vector<double> peaks;
        const size_t frames = s.size() / 2;
        for (size_t at = 0; at < frames; at += kWindow) {
            double peak = 0;
            for (size_t i = at; i < std::min(frames, at + kWindow); ++i)
                peak = std::max(peak, double(std::fabs(s[i * 2 + size_t(channel)])));
            peaks.push_back(peak);
        }
        return peaks;
    }
    // Where the output's windows rise more than the tolerance above the source's
    // loudest window nearby; empty when none does.
    static std::string LoudWindows(const QString& source, const QString& output)
    {
        const std::vector<float> src = Decode(source);
        const std::vector<float> out = Decode(output);
        if (src.size() < size_t(kRate) || out.size() < size_t(kRate))
            return "decoded " + std::to_string(src.size()) + " / " + std::to_string(out.size())
                + " samples";
        std::string report;
        const double factor = std::pow(10.0, kToleranceDb / 20.0);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double> a = WindowPeaks(src, ch);
            const std::vector<double> b = WindowPeaks(out, ch);
            for (size_t w = 0; w < b.size(); ++w) {
                // Past the source's end (an encoder's padding) the last windows count.
                const size_t last = a.size() - 1;
                const size_t from = std::min(w >= kReach ? w - kReach : 0, last);
                double near = 0;
                for (size_t v = from; v <= std::min(w + kReach, last); ++v)
                    near = std::max(near, a[v]);
                if (b[w] > near * factor && b[w] > kFloor) {
                    report += (ch ? " R@" : " L@") + std::to_string(w * 10) + "ms "
                        + std::to_string(20 * std::log10(b[w])) + " dB vs "
                        + std::to_string(20 * std::log10(std::max(near, 1e-9))) + " dB;";
                }
            }
        }
        return report;
    }

    static QTemporaryDir* s_dir;
    static QString s_failure;
    QTemporaryDir m_out;
};

QTemporaryDir* LossyRoutes::s_dir = nullptr;
QString LossyRoutes::s_failure;

struct LossyCase {
    const char* fixture;
    SourceType source;
    ConverterTarget target;
    bool batch; // also through the batch converting row job
};

const char* Ending(ConverterTarget t)
{
    switch (t) {
    case ConverterTarget::Mp3: return "mp3";
    case ConverterTarget::Ogg: return "ogg";
    default: return "m4a";
    }
}

std::vector<LossyCase> AllCases()
{
    std::vector<LossyCase> cases;
    using S = SourceType;
    using T = ConverterTarget;
    const std::pair<const char*, bool> wavs[] = {{"base.wav", true}, {"s24.wav", false},
                                                 {"float.wav", false}, {"ima.wav", true},
                                                 {"msadpcm.wav", true}, {"ulaw.wav", false},
                                                 {"alaw.wav", false}, {"gsm.wav", true},
                                                 {"mp3.wav", false}, {"u8.wav", true}};
    for (const auto& [wav, batch] : wavs)
        for (T t : {T::Mp3, T::Ogg, T::AacMp4})
            cases.push_back({wav, S::Wav, t, batch});
    for (T t : {T::Mp3, T::Ogg, T::AacMp4}) {
        cases.push_back({"song.flac", S::Flac, t, t == T::AacMp4});
        cases.push_back({"song.ape", S::Ape, t, t == T::Ogg});
    }
    cases.push_back({"song.mp3", S::Mp3, T::Mp3, true});
    cases.push_back({"song.ogg", S::Ogg, T::Mp3, false});
    cases.push_back({"song.m4a", S::Aac, T::AacMp4, true});
    cases.push_back({"song.aac", S::Aac, T::AacMp4, false});
    return cases;
}

class LossyRoute : public LossyRoutes, public ::testing::WithParamInterface<LossyCase> {
protected:
    ConversionSettings Settings() const
    {
        ConversionSettings s;
        s.encoder.m_flac.m_nLevel = 5;
        s.encoder.m_aac.m_nAacBitrate = 64000;
        return s;
    }
};

TEST_P(LossyRoute, OutputStaysWithinTheSourcesLevel)
{
    const LossyCase c = GetParam();
    const QString source = Fixture(QString::fromLatin1(c.fixture));
    const bool raw = QFileInfo(source).suffix() == u"aac";

    // The single-file converter.
    const QString dest = m_out.filePath(QStringLiteral("single.") + Ending(c.target));
    ConversionRequest r;
    r.conversionType = ConversionTypeOf(c.source, c.target);
    ASSERT_GE(r.conversionType, 0);
    r.source.path = source;
    r.source.type = c.source;
    r.source.aacInMp4 = !raw;
    r.destination = dest;
    r.settings = Settings();
    tags::TagStore store;
    r.tags = &store;
    ScriptedJobHost host;
    const ConversionResult result = RunConversion(r, &host);
    ASSERT_EQ(result.outcome, ConversionOutcome::Done) << UserMessageText(result.message).value_or(QString()).toStdString();
    EXPECT_EQ(LoudWindows(source, dest), "") << "single-file";

    if (!c.batch)
        return;
    BatchListModel list(int(c.source));
    BatchRow row;
    row.info.path = source;
    row.info.fileSize = QFileInfo(source).size();
    row.info.fileType = int(c.source);
    row.info.mp4Container = c.source == SourceType::Aac && !raw;
    row.checked = true;
    list.appendFile(row);
    batch::BatchConvertOptions o;
    o.batchType = int(c.source);
    o.outputType = FileTypeOfTarget(c.target);
    o.toFolder = true;
    o.destFolder = m_out.filePath("batch");
    ASSERT_TRUE(QDir().mkpath(o.destFolder));
    o.settings = Settings();
    batch::ConvertRowJob job(o);
    int busy = 0;
    BatchRunState state;
    BatchJobInputs in;
    in.list = &list;
    in.busyFlag = &busy;
    in.state = &state;
    in.clockMs = [] { return qint64(0); };
    ScriptedJobHost batchHost;
    RunBatchJob(BatchJobFrame::For(kBatchConvert), job, in, &batchHost);
    ASSERT_EQ(job.Results().size(), 1u);
    EXPECT_EQ(LoudWindows(source, job.Results()[0].output), "") << "batch";
}

INSTANTIATE_TEST_SUITE_P(Table, LossyRoute, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<LossyCase>& info) {
                             return CaseName(std::string(info.param.fixture) + "_to_"
                                             + Ending(info.param.target));
                         });

} // namespace
