#pragma once
// The one "ENCODER" comment every FLAC and Ogg Vorbis file we write carries:
// the product name followed by the maker's web address in parentheses.
#include "base/maker_address.h"

#include <QByteArray>

namespace plenvo::codecs {

inline constexpr char kEncoderCommentName[] = "ENCODER";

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
