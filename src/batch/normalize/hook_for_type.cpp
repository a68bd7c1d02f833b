/*
 * Picks the format hook for a batch file type and hands it just the encoder settings it takes.
 */
#include "batch/batch_file_info.h"
#include "batch/normalize/formats.h"
#include "settings/encoder_settings.h"
#include "settings/encoder_tables.h"

namespace plenvo::batch {

std::unique_ptr<FormatHook> MakeHookForType(int batchType, const EncoderSettings& s, int apeLevel)
{
    switch (batchType) {
    case kBatchMp3: return MakeMp3Hook();
    case kBatchFlac: return MakeFlacHook(s.m_flac.m_nLevel, s.m_flac.m_bVerify != 0);
    case kBatchOgg: return MakeOggHook();
    case kBatchApe: return MakeApeHook(apeLevel);
    case kBatchAac:
    case kBatchAlac: {
        // ALAC rows share this hook, but their rebuild does not read the object type.
        AacEncoding aac;
        aac.objectType = AacObjectTypeForProfile(s.m_nAacProfileForEncoder);
        return MakeM4aHook(aac);
    }
    // Types without a case here get the WAV hook.
    default: return MakeWavHook();
    }
}

} // namespace plenvo::batch
