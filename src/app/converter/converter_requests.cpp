/*
 * Connects the main window's state with the conversion engine. The converter window calls in first
 * to form the output paths and to store the chosen destination in one of the main window's
 * m_strOut members. RunConverterRoute later finds the route, stops playback, gathers source,
 * destination and settings into a request and runs it. A finished conversion goes through Finish,
 * which carries out the closing steps in the order the result asks for; other outcomes just close
 * the converting window.
 */
#include "app/converter/converter_requests.h"

#include <QComboBox>
#include <QFileInfo>

#include "app/converter/converter_targets.h"
#include "app/jobs/dialog_job_host.h"
#include "app/main_dialog.h"
#include "app/services/output_names.h"
#include "codecs/common/acm_state.h"
#include "platform/system/profile.h"
#include "tags/tag_store.h"

using namespace plenvo;
using converter::ConversionRoute;
using converter::DestinationMember;

namespace {

// Returns a reference so that StoreDestination's write and DestinationOf's read go through the
// same mapping and cannot disagree.
QString& MemberOf(CPlenvov10Dlg& dlg, DestinationMember member)
{
    switch (member) {
    case DestinationMember::OutMp3: return dlg.m_strOutMp3;
    case DestinationMember::OutWav: return dlg.m_strOutWav;
    case DestinationMember::OutFlac: return dlg.m_strOutFlac;
    case DestinationMember::OutOgg: return dlg.m_strOutOgg;
    case DestinationMember::OutApe: return dlg.m_strOutApe;
    case DestinationMember::OutAac: return dlg.m_strOutAac;
    }
    // Reached only by a value outside the cases above, which is treated as WAV.
    return dlg.m_strOutWav;
}

void Explore(CPlenvov10Dlg& dlg, const QString& folder)
{
    if (!folder.isEmpty())
        dlg.OpenFolder(folder);
}

// The result added to the file list, selected, and opened by timer 47 once the
// converting window has closed.
void ReopenByTimer(CPlenvov10Dlg& dlg, const QString& path)
{
    // Both folders are taken from the open source file, not from the result, so the list is filled
    // with the source's folder.
    dlg.m_strOutputFolder = FolderOfPath(dlg.m_strOpenPath);
    dlg.m_strPatchFolder = dlg.m_strOutputFolder;
    if (dlg.m_comboFile) {
        dlg.m_comboFile->clear();
        dlg.FillFileCombo(dlg.m_strPatchFolder);
        // The result is added last with its full path, which is why the last index selects it.
        dlg.m_comboFile->addItem(path);
        dlg.m_comboFile->setCurrentIndex(dlg.m_comboFile->count() - 1);
    }
    dlg.setFocus(Qt::OtherFocusReason);
    dlg.m_bOpenResult = 1;
    dlg.SetTimer(TIMER_REOPEN_AFTER_CONVERT, 100);
}

// Runs the steps that follow a successful conversion. doneBeforeTopUp is tested first and wins
// over exploreBeforeDone; with neither set, the folder is opened after the done message. Closing
// the source and reopening the result come last in each case.
void Finish(CPlenvov10Dlg& dlg, DialogJobHost& host, const converter::Finishing& f)
{
    const auto progress = dlg.GetConvertProgressWnd();
    const auto topUp = [&] {
        if (!f.topUp)
            return;
        host.ConverterSavePosition();
        // Sends one step for each percent still lacking: from 97 it sends three, from 100 none.
        // The loop counts for itself and does not read m_nConvertPercent again.
        for (int pos = dlg.m_nConvertPercent; pos < 100; ++pos)
            SendAppMessage(progress, WM_CONV_STEP);
    };
    const auto notify = [&] {
        if (f.notify)
            dlg.PlayNotifySound();
    };
    const auto done = [&] { SendAppMessage(progress, WM_CONV_DONE); };
    if (f.doneBeforeTopUp) {
        done();
        topUp();
        notify();
        Explore(dlg, f.exploreFolder);
    } else if (f.exploreBeforeDone) {
        topUp();
        notify();
        Explore(dlg, f.exploreFolder);
        done();
    } else {
        topUp();
        notify();
        done();
        Explore(dlg, f.exploreFolder);
    }
    // The source is closed before any reopening, so that the close cannot hit the newly opened
    // result.
    if (f.closeSource)
        dlg.OnCloseFile(0, 0);
    if (f.reopen && !f.reopenPath.isEmpty()) {
        if (f.reopenKind == converter::ReopenKind::AtOnce)
            dlg.LoadFile(f.reopenPath);
        else
            ReopenByTimer(dlg, f.reopenPath);
    }
}

} // namespace

// Gives each output format a path beside the open file, differing only in its ending:
// "/m/song.flac" leads to "/m/song.mp3", "/m/song.ogg" and so on. The AAC ending also depends on
// the extension setting and the source type.
void RebuildOutputPaths(CPlenvov10Dlg& dlg)
{
    const QString& source = dlg.m_strOpenPath;
    dlg.m_strOutWav = ReplaceExtension(source, QStringLiteral(".wav"));
    dlg.m_strOutMp3 = ReplaceExtension(source, QStringLiteral(".mp3"));
    dlg.m_strOutFlac = ReplaceExtension(source, QStringLiteral(".flac"));
    dlg.m_strOutOgg = ReplaceExtension(source, QStringLiteral(".ogg"));
    dlg.m_strOutApe = ReplaceExtension(source, QStringLiteral(".ape"));
    dlg.m_strOutAac = ReplaceExtension(source, AacOutputExtension(dlg.m_encoder.m_aac.m_nAacExtensionCode,
                                                                  dlg.m_nFileType));
}

QString DefaultDestinationName(CPlenvov10Dlg& dlg, const ConversionRoute& route, const QString& folder)
{
    return converter::DefaultDestinationName(route, dlg.m_strOpenPath,
                                             dlg.m_encoder.m_aac.m_nAacExtensionCode, folder);
}

void StoreDestination(CPlenvov10Dlg& dlg, const ConversionRoute& route, const QString& folder,
                      const QString& name)
{
    MemberOf(dlg, route.member) = JoinFolderAndName(folder, name);
    // Some routes pass through a WAV file that belongs in the chosen folder too. It is named after
    // the source, not after the typed name: song.ape converted into "/out/" uses "/out/song.wav".
    if (route.intermediateInDestination)
        dlg.m_strOutWav = JoinFolderAndName(folder, StripFolder(ReplaceExtension(dlg.m_strOpenPath,
                                                                                 QStringLiteral(".wav"))));
}

QString DestinationOf(CPlenvov10Dlg& dlg, const ConversionRoute& route)
{
    return MemberOf(dlg, route.member);
}

converter::EstimateInputs EstimateInputsOf(CPlenvov10Dlg& dlg)
{
    converter::EstimateInputs in;
    // Zero and negative values become 0 before the cast; -1 would otherwise turn into 4294967295
    // milliseconds.
    in.durationMs = dlg.m_nDurationMs > 0 ? static_cast<quint32>(dlg.m_nDurationMs) : 0;
    const QFileInfo source(dlg.m_strOpenPath);
    // A source that is not an existing file counts as size 0.
    in.sourceFileSize = source.isFile() ? static_cast<quint64>(source.size()) : 0;
    in.chosenWavFormat = codecs::AcmState().chosenFormat;
    const EncoderSettings& s = dlg.m_encoder;
    in.wavSampleRate = s.m_nWaveSampleRate;
    in.wavChannels = s.m_nWaveChannels;
    in.wavBits = s.m_nWaveBits;
    in.sampleRate = dlg.m_nSourceSampleRate > 0 ? static_cast<quint32>(dlg.m_nSourceSampleRate) : 0;
    in.channels = dlg.m_nChannels;
    in.bitsPerSample = dlg.m_nBitsPerSample;
    in.mp3Kbps = static_cast<int>(s.m_beConfig.bitrate);
    in.oggMethod = s.m_ogg.m_nVbrMethod;
    in.oggQuality = s.m_ogg.m_fQuality;
    in.oggNominalBitrate = s.m_ogg.m_nNominalBitrate;
    in.flacLevel = s.m_flac.m_nLevel;
    in.apeLevel = s.m_nApeLevel;
    in.aacBitrate = s.m_aac.m_nAacBitrate;
    return in;
}

// Runs one conversion from start to end and returns only when it is over. The route depends on the
// open file's type as well as on the type number.
void RunConverterRoute(CPlenvov10Dlg& dlg, int type)
{
    const auto source = static_cast<converter::SourceType>(dlg.m_nFileType);
    const ConversionRoute* route = converter::RouteOfType(type, source);
    const auto progress = dlg.GetConvertProgressWnd();
    if (!route) {
        // Without a route nothing can run, so the converting window is told to close instead of
        // waiting for progress.
        SendAppMessage(progress, WM_CONV_CLOSE);
        return;
    }

    // Preparation: nothing of the window's own work may hold the source.
    dlg.StopProgress();
    dlg.StopPlayback();
    dlg.m_bPlayStarted = 0;
    // This decoder uses the working copy, so its former content is cleared before the run.
    if (route->decoder == converter::Decoder::WorkingCopy)
        dlg.TruncateWorkingFile();

    tags::TagStore store;
    converter::ConversionRequest request;
    request.conversionType = type;
    request.source.path = dlg.m_strOpenPath;
    request.source.type = source;
    request.source.workingCopyPath = dlg.g_pszWorkingPath;
    request.source.durationMs = dlg.m_nDurationMs > 0 ? static_cast<quint32>(dlg.m_nDurationMs) : 0;
    request.source.aacInMp4 = dlg.m_bAacInMp4 != 0;
    request.destination = DestinationOf(dlg, *route);
    request.settings.encoder = dlg.m_encoder;
    request.settings.chosenWavFormat = codecs::AcmState().chosenFormat;
    if (Profile* profile = dlg.GetApp())
        request.settings.lameProfileSampleRate = profile->GetProfileInt(QStringLiteral("Lame"),
                                                                        QStringLiteral("SampleRate"), 0);
    // The request holds only a pointer, so the store has to live until RunConversion has returned.
    request.tags = &store;
    // Passed as a function so that the flag is read afresh at each call; the plain values around
    // it are fixed when the request is filled.
    request.workerBusy = [&dlg] { return dlg.g_bWorkerBusy.load() != 0; };
    request.batchRunning = dlg.m_bJobRunning != 0;
    request.beep = dlg.m_bBeep != 0;
    request.exploreWhenDone = dlg.m_bExploreWhenDone != 0;
    request.openWhenDone = dlg.m_bOpenWhenDone != 0;

    DialogJobHost host(dlg);
    const converter::ConversionResult result = converter::RunConversion(request, &host);
    if (result.outcome == converter::ConversionOutcome::Done) {
        Finish(dlg, host, result.finishing);
    } else {
        // Only a failure has a message to show; another outcome that is not Done closes the window
        // without one.
        if (result.outcome == converter::ConversionOutcome::Failed)
            ShowUserMessage(dlg, result.message);
        // Abandon: the converting window ends; nothing was reported done.
        SendAppMessage(progress, WM_CONV_CLOSE);
        dlg.SetStatusText(1, QString());
    }
    // Done, failed and abandoned runs all come through here, after their closing messages have
    // been sent.
    dlg.ClearRequestsAtOperationEnd();
}
