#pragma once
// The rules behind every expected output size (single-file converter and batch
// list): the bit rate an Ogg Vorbis quality stands for, the size ratios of the
// FLAC and Monkey's Audio levels, and the format tags sized by their byte rate.
#include <QtGlobal>

namespace plenvo::codecs {

// Bit rate (bit/s) of an Ogg Vorbis quality; 0 in the bands that have none.
int OggQualityBitRate(float quality);
// Output size over PCM size for a FLAC level (1.0 for an unknown level).
double FlacSizeRatio(int level);
// The same for a Monkey's Audio level 1000..5000.
double ApeSizeRatio(int level);
// Tags whose average byte rate, not their bits, tells the output size: the Ogg
// Vorbis ACM codec's and Windows Media Audio.
bool IsRateOnlyFormatTag(quint32 tag);

} // namespace plenvo::codecs
