// The main dialog's AAC and ALAC document methods: the restores of Undo/Redo and
// the saves, thin adapters over codecs/decoders/aac_decoder, codecs/encoders/
// aac_encoder and codecs/mp4/alac_m4a.
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/save/save_tags.h"
#include "base/string_table.h"
#include "base/win_error.h"
#include "codecs/decoders/aac_decoder.h"
#include "codecs/encoders/aac_encoder.h"
#include "codecs/encoders/lossy_full_scale.h"
#include "codecs/mp4/alac_m4a.h"
#include "settings/encoder_tables.h"
#include "ui/message_box.h"

using namespace plenvo;

int CPlenvov10Dlg::RestoreAacWorkingWav(QString aacPath, const QString& workingWav)
{
    DialogJobHost host(*this);
    const codecs::AacRestoreResult r =
        codecs::RestoreAacWorkingWav(aacPath, workingWav, m_bAacInMp4 != 0, &host);
    // The decoder's words would name the kept version: the caller says what
    // happened to the user's file, with the code of why.
    if (r.code != 1) {
        SetLastError(r.message.errorCode);
        return 0;
    }
    if (r.bitsPerSample)
        SetBitsPerSample(static_cast<unsigned short>(r.bitsPerSample));
    // The raw stream names its channels only in its frames.
    if (!m_bAacInMp4 && m_nChannels == 0 && r.channels)
        m_nChannels = static_cast<unsigned short>(r.channels);
    return 1;
}

int CPlenvov10Dlg::RestoreAlacWorkingWav(QString m4aPath, const QString& workingWav)
{
    DialogJobHost host(*this);
    const codecs::AlacCodeResult r = codecs::RestoreAlacWorkingWav(m4aPath, workingWav, &host);
    if (r.code != 1) {
        SetLastError(r.message.errorCode); // said by the caller, as for the AAC restore
        return 0;
    }
    if (r.bitsPerSample)
        SetBitsPerSample(static_cast<unsigned short>(r.bitsPerSample));
    return 1;
}

// The savers read the previous version (its bit rate, its items, the ALAC
// layout) from the user's file as it still is: Save and Save As replace it only
// once the new file is whole, and a failure then names the user's file.
int CPlenvov10Dlg::SaveAacMp4File()
{
    // The bit rate is the previous version's own: the settings page's never
    // reaches a save.
    const int objectType = AacObjectTypeForProfile(m_encoder.m_nAacProfileForEncoder);

    // A raw stream's tags as Save read them, written with it.
    const tags::TagBlocks around = TakeTagBlocks(m_pSaveTags.get());
    DialogJobHost host(*this);
    // Read before the first write: every encode below replaces the user's file.
    codecs::AacRateAim aim(codecs::AacReencodeBitRatePerChannel(g_pszSourcePath));
    // Sound gained to full scale must not decode above it.
    codecs::AacEncodeResult r;
    codecs::EncodeWithinFullScale(
        m_strFileName, m_strOpenPath, codecs::LossyKind::Aac, m_bAacInMp4 != 0, [&](const QString& wav) {
            return aim.Encode(m_strOpenPath, [&](unsigned long request) {
                r = codecs::SaveAacMp4File(wav, m_strOpenPath, g_pszSourcePath, request, m_bAacInMp4 != 0,
                                           objectType, &host, around);
                return r.code == 1;
            });
        });
    if (r.code == 1)
        return 1;
    ShowUserMessage(*this, r.message);
    return 0;
}

int CPlenvov10Dlg::SaveAlacM4aFile()
{
    DialogJobHost host(*this);
    const codecs::AlacEncodeResult r =
        codecs::SaveAlacM4aFile(g_pszSourcePath, m_strFileName, m_strOpenPath, &host);
    if (r.code == 1)
        return 1;
    ShowUserMessage(*this, r.message);
    return 0;
}

void CPlenvov10Dlg::ShowAacDecoderMessage(const UserMessage& message, bool decoderBox)
{
    if (!decoderBox) {
        ShowUserMessage(*this, message);
        return;
    }
    if (g_nAacDecoderMessageFlags & MB_DONOTSHOWAGAIN)
        return;
    const std::optional<QString> text = UserMessageText(message);
    if (!text)
        return;
    g_nAacDecoderMessageFlags =
        ShowMessageBox(*text, QString(), MB_OK | MB_DONOTSHOWAGAIN
                           | (message.icon == UserMessage::Icon::Information ? MB_ICONINFORMATION
                                                                             : MB_ICONERROR));
}
