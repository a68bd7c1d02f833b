#pragma once
// The picture of a FLAC file that is shown (its first front cover, else its
// first PICTURE block), written to a cover preview file for display, export and
// carrying over.
#include "base/user_message.h"
#include "tags/cover_preview.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace plenvo::tags {

struct FlacPicture {
    std::uint8_t type = 3;          // low byte of the picture type
    QByteArray mime;
    QByteArray description;         // as stored (UTF-8), no terminator
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t colors = 0;       // GIF pictures only, else 0
    QString previewFile;            // the cover preview file that holds the image
    int ordinal = 0;                // its place among the file's PICTURE blocks
};

struct FlacPictureResult {
    std::optional<FlacPicture> picture;
    UserMessage message; // only when the file's size cannot be read
};

// Walks the metadata blocks (behind an ID3v2 tag, if the file has one), parses
// each PICTURE block within its length, and writes the image of the first front
// cover (type 3), else of the first picture, to the
// preview file its MIME type names, or, for a type without a name, the one its
// image signature names. Nothing when the file has no readable picture.
FlacPictureResult ExtractFlacPicture(const QString& path, PreviewOwner owner);

} // namespace plenvo::tags
