/*
 * Builds ID3v2 tags byte by byte, so that tests can compare a writer's output or feed a reader
 * without relying on the code under test. Frame() lays out one frame, the results are joined with
 * +, and Tag() puts the header in front and zero padding behind. MakeMp3() runs outside tools and
 * returns an empty array when one fails, which callers must check.
 */
#pragma once
// Byte builders for ID3v2 tags and frames, and fixtures made by outside tools.
#include "support/tools.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

namespace plenvo::tags::test {

inline QByteArray Be32(std::uint32_t v)
{
    QByteArray b;
    b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return b;
}

// Splits the value into four groups of seven bits, so no byte has its top bit set: 1024 becomes 00
// 00 08 00. Bits above the 28th are dropped.
inline QByteArray Synchsafe(std::uint32_t v)
{
    QByteArray b;
    b.append(char((v >> 21) & 0x7F)).append(char((v >> 14) & 0x7F)).append(char((v >> 7) & 0x7F))
        .append(char(v & 0x7F));
    return b;
}

// A frame of a version-2.3 (plain size) or 2.4 (synchsafe size) tag.
inline QByteArray Frame(int version, const char* id, const QByteArray& body,
                        unsigned char formatFlags = 0)
{
    // Version 2 has a three-letter id, a three-byte size and no flags, so formatFlags is ignored.
    if (version == 2) {
        QByteArray f(id, 3);
        f.append(char(body.size() >> 16)).append(char(body.size() >> 8)).append(char(body.size()));
        return f + body;
    }
    QByteArray f(id, 4);
    f.append(version == 4 ? Synchsafe(std::uint32_t(body.size())) : Be32(std::uint32_t(body.size())));
    f.append('\0').append(char(formatFlags));
    return f + body;
}

inline QByteArray Tag(int version, const QByteArray& frames, unsigned char flags = 0,
                      int padding = 0)
{
    QByteArray t("ID3", 3);
    t.append(char(version)).append('\0').append(char(flags));
    // The size counts the padding but not the ten header bytes.
    t.append(Synchsafe(std::uint32_t(frames.size() + padding)));
    return t + frames + QByteArray(padding, '\0');
}

inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A few MPEG frames of silence-free sound made by lame: the audio of the tests.
inline QByteArray MakeMp3(const QTemporaryDir& dir, double seconds = 1.0)
{
    const QString wav = dir.filePath(QStringLiteral("src.wav"));
    const QString mp3 = dir.filePath(QStringLiteral("src.mp3"));
    if (!plenvo::test::MakeSoxSweepWav(wav, 44100, 2, seconds))
        return {};
    if (!plenvo::test::RunTool("lame", {"--quiet", "-b", "128", "--noreplaygain", "-t", wav, mp3}).ok())
        return {};
    QFile f(mp3);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

using plenvo::test::ReadAll;
using plenvo::test::WriteAll;

} // namespace plenvo::tags::test
