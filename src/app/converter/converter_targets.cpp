#include "app/converter/converter_targets.h"

#include "app/state/dialog_state.h"

namespace plenvo {

int TargetFromFileType(int fileType)
{
    if (fileType == FILE_TYPE_WAV)
        return CONV_TARGET_WAV;
    if (fileType == FILE_TYPE_MP3)
        return CONV_TARGET_MP3;
    return fileType;
}

int FileTypeFromTarget(int target)
{
    // The swap is its own inverse.
    return TargetFromFileType(target);
}

QString TargetItemText(int target)
{
    switch (target) {
    case CONV_TARGET_MP3: return QStringLiteral("MP3");
    case CONV_TARGET_WAV: return QStringLiteral("WAV");
    case CONV_TARGET_FLAC: return QStringLiteral("FLAC");
    case CONV_TARGET_OGG: return QStringLiteral("OGG");
    case CONV_TARGET_APE: return QStringLiteral("APE");
    case CONV_TARGET_AAC: return QStringLiteral("AAC/MP4");
    case CONV_TARGET_ALAC: return QStringLiteral("ALAC/MP4");
    default: return QString();
    }
}

QList<int> TargetsForSource(int sourceFileType)
{
    switch (sourceFileType) {
    case FILE_TYPE_WAV:
        return {CONV_TARGET_MP3, CONV_TARGET_WAV, CONV_TARGET_FLAC, CONV_TARGET_OGG,
                CONV_TARGET_APE, CONV_TARGET_AAC, CONV_TARGET_ALAC};
    case FILE_TYPE_FLAC:
    case FILE_TYPE_APE:
        return {CONV_TARGET_MP3, CONV_TARGET_WAV, CONV_TARGET_OGG, CONV_TARGET_AAC};
    case FILE_TYPE_AAC:
        return {CONV_TARGET_WAV, CONV_TARGET_AAC};
    case FILE_TYPE_ALAC:
        return {CONV_TARGET_WAV};
    case FILE_TYPE_MP3:
    case FILE_TYPE_OGG:
        return {CONV_TARGET_MP3, CONV_TARGET_WAV};
    default:
        return {};
    }
}

int InitialTargetFileType(int sourceFileType, int targetArg, int rememberedTarget)
{
    if (targetArg != -1)
        return targetArg;
    if (TargetsForSource(sourceFileType).contains(rememberedTarget))
        return FileTypeFromTarget(rememberedTarget);
    return FILE_TYPE_WAV;
}

} // namespace plenvo
