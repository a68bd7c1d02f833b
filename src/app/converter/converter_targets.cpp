/*
 * Decides which targets a source format offers, how they are named in the box and which one is
 * chosen first. The functions keep no state, and the list that fills the box also decides whether
 * a remembered target still counts.
 */
#include "app/converter/converter_targets.h"

#include "app/state/dialog_state.h"

namespace plenvo {

using T = converter::ConverterTarget;

QString TargetItemText(int target)
{
    switch (static_cast<T>(target)) {
    case T::Mp3: return QStringLiteral("MP3");
    case T::Wav: return QStringLiteral("WAV");
    case T::Flac: return QStringLiteral("FLAC");
    case T::Ogg: return QStringLiteral("OGG");
    case T::Ape: return QStringLiteral("APE");
    case T::AacMp4: return QStringLiteral("AAC/MP4");
    case T::AlacMp4: return QStringLiteral("ALAC/MP4");
    default: return QString();
    }
}

QList<int> TargetsForSource(int sourceFileType)
{
    switch (sourceFileType) {
    case FILE_TYPE_WAV:
        return {TargetCode(T::Mp3), TargetCode(T::Wav), TargetCode(T::Flac), TargetCode(T::Ogg),
                TargetCode(T::Ape), TargetCode(T::AacMp4), TargetCode(T::AlacMp4)};
    case FILE_TYPE_FLAC:
    case FILE_TYPE_APE:
        return {TargetCode(T::Mp3), TargetCode(T::Wav), TargetCode(T::Ogg), TargetCode(T::AacMp4)};
    case FILE_TYPE_AAC:
        return {TargetCode(T::Wav), TargetCode(T::AacMp4)};
    case FILE_TYPE_ALAC:
        return {TargetCode(T::Wav)};
    case FILE_TYPE_MP3:
    case FILE_TYPE_OGG:
        return {TargetCode(T::Mp3), TargetCode(T::Wav)};
    default:
        return {};
    }
}

int InitialTargetFileType(int sourceFileType, int targetArg, int rememberedTarget)
{
    // Returned without a look at the source's list, so the caller has to cope with a target that
    // is not offered.
    if (targetArg != -1)
        return targetArg;
    // With FLAC remembered and an MP3 source, the list holds MP3 and WAV, so the result is WAV,
    // which every known source offers.
    if (TargetsForSource(sourceFileType).contains(rememberedTarget))
        return converter::FileTypeOfTarget(static_cast<T>(rememberedTarget));
    return FILE_TYPE_WAV;
}

} // namespace plenvo
