// The application messages of the main window (MainDialogAppMessage).
#include "app/main_dialog.h"

using namespace plenvo;

namespace {

struct AppMessageEntry {
    unsigned message;
    CPlenvov10Dlg::AppMessageHandler handler;
};

const AppMessageEntry kAppMessages[] = {
    {WM_CONV_WAV_TO_MP3, &CPlenvov10Dlg::OnConversionType0},
    {WM_MP3DLL_NOTIFY, &CPlenvov10Dlg::OnMp3DllNotify},
    {WM_PROGRESS_TITLE, &CPlenvov10Dlg::OnProgressTitle},
    {WM_CONV_MP3_TO_WAV, &CPlenvov10Dlg::OnConversionType0FromMp3},
    {WM_BATCH_NORMALIZE_WAV_STEP, &CPlenvov10Dlg::BatchNormalizeWavStep},
    {WM_BATCH_NORMALIZE_MP3_STEP, &CPlenvov10Dlg::BatchNormalizeMp3Step},
    {WM_CONV_MP3_TO_MP3, &CPlenvov10Dlg::OnConvertMp3ToMp3},
    {WM_BATCH_CONVERT_WAV_STEP, &CPlenvov10Dlg::BatchConvertWavStep},
    {WM_BATCH_CONVERT_MP3_STEP, &CPlenvov10Dlg::BatchConvertMp3Step},
    {WM_RUN_BATCH_WINDOW, &CPlenvov10Dlg::OnRunBatchWindow},
    {WM_CONV_WAV_TO_WAV, &CPlenvov10Dlg::OnConversionType2},
    {WM_CONV_FLAC_TO_WAV, &CPlenvov10Dlg::OnConversionType5},
    {WM_CONV_WAV_TO_FLAC, &CPlenvov10Dlg::OnConversionType3},
    {WM_CONV_FLAC_TO_MP3, &CPlenvov10Dlg::OnConversionType4},
    {WM_CONV_OGG_TO_WAV, &CPlenvov10Dlg::OnConversionType6},
    {WM_CONV_OGG_TO_MP3, &CPlenvov10Dlg::OnConversionType7},
    {WM_CONV_WAV_TO_OGG, &CPlenvov10Dlg::OnConversionType8},
    {WM_CONV_FLAC_TO_OGG, &CPlenvov10Dlg::OnConversionType9},
    {WM_CONV_APE_TO_WAV, &CPlenvov10Dlg::OnConversionType11},
    {WM_CONV_APE_TO_MP3, &CPlenvov10Dlg::OnConversionType10},
    {WM_CONV_WAV_TO_APE, &CPlenvov10Dlg::OnConversionType12},
    {WM_CONV_APE_TO_OGG, &CPlenvov10Dlg::OnConversionType13},
    {WM_CONV_AAC_TO_WAV, &CPlenvov10Dlg::OnConversionType14},
    {WM_CONV_WAV_TO_AAC, &CPlenvov10Dlg::OnConversionType15},
    {WM_CONV_FLAC_TO_AAC, &CPlenvov10Dlg::OnConversionType16},
    {WM_CONV_APE_TO_AAC, &CPlenvov10Dlg::OnConversionType17},
    {WM_CONV_AAC_TO_AAC, &CPlenvov10Dlg::OnConversionType18},
    {WM_CONV_ALAC_TO_WAV, &CPlenvov10Dlg::OnConversionType19},
    {WM_CONV_WAV_TO_ALAC, &CPlenvov10Dlg::OnConversionType20},
    // Sent by a worker when it gave up on the open file; it arrives queued and is
    // never dropped, whatever the window is busy with.
    {WM_CLOSE_FILE, &CPlenvov10Dlg::OnCloseFile},
};

} // namespace

CPlenvov10Dlg::AppMessageHandler CPlenvov10Dlg::FindAppMessageHandler(unsigned message)
{
    for (const AppMessageEntry& e : kAppMessages) {
        if (e.message == message)
            return e.handler;
    }
    return nullptr;
}

LRESULT CPlenvov10Dlg::OnAppMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    if (m_bClosing)
        return 0;
    if (AppMessageHandler handler = FindAppMessageHandler(message))
        return (this->*handler)(wParam, lParam);
    return WindowBase::OnAppMessage(message, wParam, lParam);
}

// Each forwarder runs its conversion driver and returns when it has ended.
LRESULT CPlenvov10Dlg::OnConversionType0(WPARAM, LPARAM) { ConvertWavToMp3(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType0FromMp3(WPARAM, LPARAM) { ConvertMp3ToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType2(WPARAM, LPARAM) { ConvertWavToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType3(WPARAM, LPARAM) { ConvertWavToFlac(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType4(WPARAM, LPARAM) { ConvertFlacToMp3(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType5(WPARAM, LPARAM) { ConvertFlacToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType6(WPARAM, LPARAM) { ConvertOggToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType7(WPARAM, LPARAM) { ConvertOggToMp3(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType8(WPARAM, LPARAM) { ConvertWavToOgg(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType9(WPARAM, LPARAM) { ConvertFlacToOgg(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType10(WPARAM, LPARAM) { ConvertApeToMp3(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType11(WPARAM, LPARAM) { ConvertApeToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType12(WPARAM, LPARAM) { ConvertWavToApe(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType13(WPARAM, LPARAM) { ConvertApeToOgg(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType14(WPARAM, LPARAM) { ConvertAacToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType15(WPARAM, LPARAM) { ConvertWavToAac(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType16(WPARAM, LPARAM) { ConvertFlacToAac(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType17(WPARAM, LPARAM) { ConvertApeToAac(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType18(WPARAM, LPARAM) { ConvertAacToAac(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType19(WPARAM, LPARAM) { ConvertAlacToWav(); return 0; }
LRESULT CPlenvov10Dlg::OnConversionType20(WPARAM, LPARAM) { ConvertWavToAlac(); return 0; }
