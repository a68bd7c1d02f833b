// Frame headers: parsing and rejection, frame sizes, and the search rules.
#include "codecs/info/mpa_header.h"
#include "mpa_test_support.h"

using namespace mpatest;

namespace {

// Parses the 4 bytes with an exact search where they stand; returns the error code
// or 0 with the header in *out.
int Parse(const QByteArray& header, CMPAHeader** out = nullptr)
{
    MemoryStream s(QByteArray(100, '\0') + header + QByteArray(2000, '\0'));
    quint32 offset = 100;
    try {
        auto* h = new CMPAHeader(&s, offset, true, false, nullptr);
        if (out)
            *out = h;
        else
            delete h;
        return 0;
    } catch (const CMPAException& e) {
        return int(e.m_ErrorCode);
    }
}

struct HeaderCase {
    const char* hex;
    MPAVersion version;
    MPALayer layer;
    MPAChannelMode mode;
    quint32 rate;
    quint32 bitrate;
    quint32 samplesPerFrame;
    quint32 frameSize;
    quint32 sideInfo;
};

TEST(MpaHeader, ParsesEveryVersionAndLayer)
{
    const HeaderCase cases[] = {
        {"fffb9064", MPEG1, Layer3, JointStereo, 44100, 128000, 1152, 417, 32},
        {"fffb9264", MPEG1, Layer3, JointStereo, 44100, 128000, 1152, 418, 32},
        {"fffb94c0", MPEG1, Layer3, SingleChannel, 48000, 128000, 1152, 384, 17},
        {"fffbe800", MPEG1, Layer3, Stereo, 32000, 320000, 1152, 1440, 32},
        {"fff380c0", MPEG2, Layer3, SingleChannel, 22050, 64000, 576, 208, 9},
        {"fff38480", MPEG2, Layer3, DualChannel, 24000, 64000, 576, 192, 17},
        {"ffe31840", MPEG25, Layer3, JointStereo, 8000, 8000, 576, 72, 17},
        {"ffe31040", MPEG25, Layer3, JointStereo, 11025, 8000, 576, 52, 17},
        {"ffffc800", MPEG1, Layer1, Stereo, 32000, 384000, 384, 576, 32},
        {"fff7c800", MPEG2, Layer1, Stereo, 16000, 192000, 384, 576, 17},
        {"fffda400", MPEG1, Layer2, Stereo, 48000, 192000, 1152, 576, 32},
        {"fffd10c0", MPEG1, Layer2, SingleChannel, 44100, 32000, 1152, 104, 17},
        {"fff51000", MPEG2, Layer2, Stereo, 22050, 8000, 1152, 52, 17},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.hex);
        CMPAHeader* h = nullptr;
        ASSERT_EQ(Parse(QByteArray::fromHex(c.hex), &h), 0);
        std::unique_ptr<CMPAHeader> owned(h);
        EXPECT_EQ(h->m_Version, c.version);
        EXPECT_EQ(h->m_bLSF, c.version == MPEG1 ? 0 : 1);
        EXPECT_EQ(h->m_Layer, c.layer);
        EXPECT_EQ(h->m_ChannelMode, c.mode);
        EXPECT_EQ(h->m_dwSamplesPerSec, c.rate);
        EXPECT_EQ(h->m_dwBitrate, c.bitrate);
        EXPECT_EQ(h->GetByteRate(), c.bitrate / 8);
        EXPECT_EQ(h->m_dwSamplesPerFrame, c.samplesPerFrame);
        EXPECT_EQ(h->CalcFrameSize(), c.frameSize);
        EXPECT_EQ(h->GetSideInfoSize(), c.sideInfo);
        EXPECT_EQ(h->GetChannels(), c.mode == SingleChannel ? 1u : 2u);
        EXPECT_EQ(h->m_bCRC, 0);
    }
}

TEST(MpaHeader, FlagBits)
{
    CMPAHeader* h = nullptr;
    // CRC protected, private, copyright, original, emphasis 50/15, mode ext 2.
    ASSERT_EQ(Parse(QByteArray::fromHex("fffa9165"), &h), 0);
    std::unique_ptr<CMPAHeader> owned(h);
    EXPECT_EQ(h->m_bCRC, 1);
    EXPECT_EQ(h->m_bPrivate, 1);
    EXPECT_EQ(h->m_dwPaddingSize, 0u);
    EXPECT_EQ(h->m_ModeExt, 2);
    EXPECT_EQ(h->m_Emphasis, 1);
    ASSERT_EQ(Parse(QByteArray::fromHex("fffa902f")), 0);
    ASSERT_EQ(Parse(QByteArray::fromHex("fffa902f"), &h), 0);
    owned.reset(h);
    EXPECT_EQ(h->m_bCopyright, 1);
    EXPECT_EQ(h->m_bOriginal, 1);
    EXPECT_EQ(h->m_Emphasis, 3);
}

TEST(MpaHeader, RejectedHeaders)
{
    const struct {
        const char* hex;
        int code;
        const char* why;
    } cases[] = {
        {"fffb0064", MPA_FREE_BITRATE, "free format"},
        {"fff30064", MPA_FREE_BITRATE, "free format, MPEG-2"},
        {"ffeb9064", MPA_HEADER_CORRUPT, "reserved version"},
        {"fff99064", MPA_HEADER_CORRUPT, "reserved layer"},
        {"fffb9c64", MPA_HEADER_CORRUPT, "reserved sample rate"},
        {"fffb9066", MPA_HEADER_CORRUPT, "reserved emphasis"},
        {"fffd1040", MPA_HEADER_CORRUPT, "Layer II 32 kbit/s joint stereo"},
        {"fffd3000", MPA_HEADER_CORRUPT, "Layer II 56 kbit/s stereo"},
        {"fffde0c0", MPA_HEADER_CORRUPT, "Layer II 384 kbit/s mono"},
        {"fffdb0c0", MPA_HEADER_CORRUPT, "Layer II 224 kbit/s mono"},
        // Bit-rate index 15 is no sync at all: nothing within 3 bytes either.
        {"fffbf064", MPA_NO_FRAME_IN_TOLERANCE, "bit-rate index 15"},
        {"00000000", MPA_NO_FRAME_IN_TOLERANCE, "no sync"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Parse(QByteArray::fromHex(c.hex)), c.code);
    }
    // The same bit rates in the other mode are fine.
    EXPECT_EQ(Parse(QByteArray::fromHex("fffd10c0")), 0);
    EXPECT_EQ(Parse(QByteArray::fromHex("fffde000")), 0);
}

// The exact search tries o, o+1, o-1, o+2, o-2, o+3, o-3 and nothing else.
TEST(MpaHeader, ExactSearchTolerance)
{
    for (int shift = -5; shift <= 5; ++shift) {
        SCOPED_TRACE(shift);
        QByteArray bytes(600, '\0');
        bytes.replace(100 + shift, 4, QByteArray::fromHex("fffb9064"));
        MemoryStream s(bytes);
        quint32 offset = 100;
        if (std::abs(shift) <= 3) {
            CMPAHeader h(&s, offset, true, false, nullptr);
            EXPECT_EQ(offset, quint32(100 + shift));
        } else {
            try {
                CMPAHeader h(&s, offset, true, false, nullptr);
                ADD_FAILURE() << "found a header out of tolerance";
            } catch (const CMPAException& e) {
                EXPECT_EQ(e.m_ErrorCode, MPA_NO_FRAME_IN_TOLERANCE);
            }
            // A free scan finds it.
            offset = 100 - 10;
            CMPAHeader h(&s, offset, false, false, nullptr);
            EXPECT_EQ(offset, quint32(100 + shift));
        }
    }
}

TEST(MpaHeader, ScansEndWithEndOfFileBothWays)
{
    MemoryStream s(QByteArray(300, '\x11'));
    quint32 offset = 10;
    EXPECT_THROW(CMPAHeader(&s, offset, false, false, nullptr), CMPAEndOfFileException);
    offset = 250;
    EXPECT_THROW(CMPAHeader(&s, offset, false, true, nullptr), CMPAEndOfFileException);
    MemoryStream empty{QByteArray()};
    offset = 0;
    EXPECT_THROW(CMPAHeader(&empty, offset, false, true, nullptr), CMPAEndOfFileException);
    EXPECT_THROW(CMPAHeader(&empty, offset, true, false, nullptr), CMPAEndOfFileException);
}

TEST(MpaHeader, ReverseScanFindsTheHeaderBefore)
{
    QByteArray bytes(600, '\0');
    bytes.replace(0, 4, QByteArray::fromHex("fffb9064"));
    bytes.replace(417, 4, QByteArray::fromHex("fffb9064"));
    MemoryStream s(bytes);
    quint32 offset = 416;
    CMPAHeader h(&s, offset, false, true, nullptr);
    EXPECT_EQ(offset, 0u);
}

TEST(MpaHeader, ReferenceHeader)
{
    QByteArray bytes(800, '\0');
    bytes.replace(10, 4, QByteArray::fromHex("fffb94c0"));  // 48 kHz mono
    bytes.replace(400, 4, QByteArray::fromHex("fffbb064")); // 44.1 kHz joint, 192 kbit/s
    MemoryStream s(bytes);
    quint32 offset = 400;
    const CMPAHeader reference(&s, offset, true, false, nullptr);
    EXPECT_EQ(offset, 400u);

    // Exact: the mismatch is the error; free scan: skipped.
    offset = 10;
    try {
        CMPAHeader h(&s, offset, true, false, &reference);
        ADD_FAILURE();
    } catch (const CMPAException& e) {
        EXPECT_EQ(e.m_ErrorCode, MPA_INCOMPATIBLE_HEADER);
    }
    offset = 0;
    CMPAHeader h(&s, offset, false, false, &reference);
    EXPECT_EQ(offset, 400u);
}

TEST(MpaHeader, SameFormatIgnoresBitRateAndStereoKind)
{
    auto make = [](const char* hex) {
        MemoryStream s(QByteArray::fromHex(hex));
        quint32 offset = 0;
        return std::make_unique<CMPAHeader>(&s, offset, true, false, nullptr);
    };
    const auto base = make("fffb9064");
    EXPECT_TRUE(base->IsSameFormat(*make("fffbe200")));  // 320 kbit/s, padding, stereo
    EXPECT_TRUE(base->IsSameFormat(*make("fffa9084")));  // CRC, dual channel
    EXPECT_FALSE(base->IsSameFormat(*make("fffb90c4"))); // mono
    EXPECT_FALSE(base->IsSameFormat(*make("fffb9464"))); // 48 kHz
    EXPECT_FALSE(base->IsSameFormat(*make("fffd9064"))); // Layer II
    EXPECT_FALSE(base->IsSameFormat(*make("fff39064"))); // MPEG-2
    EXPECT_FALSE(base->IsSameFormat(*make("fffb9065"))); // emphasis
}

TEST(MpaHeader, LengthAndAverageRate)
{
    MemoryStream s(QByteArray::fromHex("fffb9064"));
    quint32 offset = 0;
    const CMPAHeader h(&s, offset, true, false, nullptr);
    EXPECT_EQ(h.GetLengthSecs(116), 3u);    // 3.03 s
    EXPECT_EQ(h.GetLengthSecs(38281), 999u); // 999.99 s, whole seconds
    EXPECT_EQ(h.GetLengthSecs(0xFFFFFFFFu), quint32(0xFFFFFFFFull * 1152 / 44100));
    EXPECT_EQ(h.GetAverageByteRate(116, 34000), 34000u / 3);
    EXPECT_EQ(h.GetAverageByteRate(10, 34000), 0u); // under a second
}

} // namespace
