#pragma once
// A GIF writer for exported covers: Qt reads GIF but has no writer for it.
#include <QByteArray>

class QImage;

namespace plenvo {

// The image as a GIF89a file (at most 256 colours, dithered; transparency
// flattened onto white). Empty for a null image.
QByteArray EncodeGif(const QImage& image);

} // namespace plenvo
