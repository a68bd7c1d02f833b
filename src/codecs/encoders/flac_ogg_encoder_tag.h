#pragma once
// The one "ENCODER" comment every FLAC and Ogg Vorbis file we write carries:
// the product name followed by the maker's web address in parentheses.
#include <QByteArray>

// The address is a build setting: -DPLENVO_MAKER_WEB_ADDRESS="\"https://...\"".
#ifndef PLENVO_MAKER_WEB_ADDRESS
#define PLENVO_MAKER_WEB_ADDRESS "https://www.plenvo.example"
#endif

namespace plenvo::codecs {

inline constexpr char kEncoderCommentName[] = "ENCODER";
inline constexpr char kMakerWebAddress[] = PLENVO_MAKER_WEB_ADDRESS;

// "Plenvo (<address>)", UTF-8.
inline QByteArray EncoderCommentValue()
{
    return QByteArray("Plenvo (") + kMakerWebAddress + ')';
}

// The whole entry, as it stands in a comment block.
inline QByteArray EncoderCommentEntry()
{
    return QByteArray(kEncoderCommentName) + '=' + EncoderCommentValue();
}

} // namespace plenvo::codecs
