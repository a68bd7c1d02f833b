// The main dialog's APE encoders: thin adapters over codecs/encoders/ape_encoder.
#include "app/main_dialog.h"
#include "app/main_dialog_ids.h"
#include "app/jobs/dialog_job_host.h"
#include "app/save/save_tags.h"
#include "base/string_ids.h"
#include "codecs/encoders/ape_encoder.h"
#include "engine/wav16_copy.h"
#include "engine/wav_file.h"
#include "platform/system/file_io.h"
#include "platform/system/file_ops.h"
#include "ui/message_box.h"
#include "base/string_table.h"

#include <QFileInfo>

using namespace plenvo;
using namespace plenvo::codecs;

namespace {

// Mode 0 counts as batch only while normalizing a batch, modes 2 and 4 at any time. The answer
// decides whether progress goes to the batch bar.
bool IsBatchMode(int mode, const CPlenvov10Dlg& dlg)
{
    return (mode == 0 && dlg.m_bBatchNormalizing) || mode == 2 || mode == 4;
}

} // namespace

int CPlenvov10Dlg::InitWaveFormat(WAVEFORMATEX* format, int sampleRate, int bits, int channels)
{
    return InitApeWaveFormat(format, quint32(sampleRate), bits, channels);
}

short CPlenvov10Dlg::EncodeWavToApe(bool forConverter)
{
    QString inputPath;
    // Modes 0 and 2 encode the temporary WAV. In the other modes a WAV document is read from
    // m_strFileName, and any other type from its decoded m_strOutWav.
    if (m_nModeCode == 0 || m_nModeCode == 2)
        inputPath = m_strTempWav;
    else
        inputPath = m_nFileType != FILE_TYPE_WAV ? m_strOutWav : m_strFileName;

    // Batch runs keep their file-error messages to themselves; the library's
    // failures are shown in every mode.
    const bool quiet = m_nModeCode == 2 || m_nModeCode == 4 || m_bBatchNormalizing;
    auto report = [this, quiet](const ApeEncodeResult& r) {
        if (quiet && !r.isLibraryFailure())
            return;
        ShowUserMessage(*this, r.message);
    };

    DialogJobHost host(*this);
    // 32-bit data is encoded from its 16-bit copy.
    QString copyPath;
    {
        // The copy reads through this handle, so it must stay open during ConvertWavTo16Bit. The
        // enclosing block closes it before the encoder opens its input.
        ScopedFile probe(OpenRead(inputPath));
        if (probe.isValid()) {
            const engine::WavOpenInfo wav = engine::AnalyzeWavFile(probe.get());
            if (wav.status == engine::WavOpenStatus::Ok && wav.bitsPerSample == 32) {
                m_pFmodSound = nullptr;
                engine::Wav16CopyInput copy;
                copy.source = probe.get();
                copy.format.channels = wav.channels;
                copy.format.bitsPerSample = 32;
                copy.format.formatTag = wav.formatTag;
                copy.sampleRate = wav.sampleRate;
                // The copy is asked for beside the input, so /music/a.wav leads to
                // /music/32_24.wav. The path actually used comes back in outputPath.
                copy.wantedPath = QFileInfo(inputPath).absolutePath() + QStringLiteral("/32_24.wav");
                const bool batch = IsBatchMode(m_nModeCode, *this);
                copy.progress = batch ? ProgressTarget::Batch : ProgressTarget::None;
                copy.stepsPerFile = m_dDecodeStepShare;
                // Passed by address, so the copy and the encode after it add to the same fraction
                // and no part of a step is lost between them.
                copy.stepCarry = &m_dPass1StepFraction;
                const engine::Wav16CopyResult made = engine::ConvertWavTo16Bit(copy, &host);
                if (made.code != 0) {
                    // A stop returns 2 without a message, unlike a failure, which returns 1. The
                    // application exits from here only in mode -1.
                    if (made.outcome == engine::CopyOutcome::Stopped) {
                        if (m_bJobRunning)
                            FlushBatchProgress();
                        if (m_bExitRequested && m_nModeCode == -1)
                            ExitApplication();
                        return 2;
                    }
                    if (!quiet)
                        ShowUserMessage(*this, FileTextMessage(sid::kCannotBeOpened, inputPath));
                    return 1;
                }
                copyPath = made.outputPath;
            }
        }
    }

    ApeEncodeInput in;
    in.inputPath = copyPath.isEmpty() ? inputPath : copyPath;
    // Messages name the file that was asked for, not the short-lived 16-bit copy.
    in.reportedPath = inputPath;
    in.outputPath = m_strOutApe;
    in.compressionLevel = m_nApeFileLevel;
    in.refuseShortFile = true;
    // The converter bar is used only in mode -1. When neither branch applies, the request keeps
    // its default progress target.
    if (forConverter && m_nModeCode == -1) {
        in.progress = ProgressTarget::Converter;
        // The bar's position is the number of steps the driver sent before.
        in.convertStepsSent = m_nConvertPercent;
    } else if (IsBatchMode(m_nModeCode, *this)) {
        in.progress = ProgressTarget::Batch;
        in.stepsPerFile = m_dDecodeStepShare;
        in.stepCarry = &m_dPass1StepFraction;
    }
    in.batchNormalization = m_nModeCode == 0 && m_bBatchNormalizing;

    const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
    // Removed before the outcome is looked at, so the copy goes after success, stop and failure
    // alike.
    if (!copyPath.isEmpty())
        RemoveFile(copyPath);

    switch (r.outcome) {
    case ApeEncodeOutcome::Done:
        return 0;
    // The file is complete, yet 2 is returned as for a stop, so that the caller does not go on to
    // the next one.
    case ApeEncodeOutcome::DoneAfterStopNotice:
        return 2;
    case ApeEncodeOutcome::Stopped:
        if (m_bExitRequested && m_nModeCode == -1)
            ExitApplication();
        return 2;
    case ApeEncodeOutcome::Failed:
        break;
    }
    report(r);
    return 1;
}

int CPlenvov10Dlg::SaveApeFile()
{
    ApeEncodeInput in;
    // The samples come from the working file, while the result and the messages use the document's
    // own path.
    in.inputPath = m_strFileName;
    in.reportedPath = m_strOpenPath;
    // The library writes a temporary beside the document and puts it in place
    // only when the encode completed: the document is never deleted first.
    in.outputPath = m_strOpenPath;
    in.compressionLevel = m_nApeFileLevel;
    in.refuseShortFile = false;
    // The document's tags as Save read them, written with the stream.
    const tags::TagBlocks around = TakeTagBlocks(m_pSaveTags.get());
    in.id3Front = around.front;
    // The order matters: an ID3v1 tag has to be the last 128 bytes of a file, so the APEv2 block
    // goes before it.
    in.id3Back = around.apeV2 + around.id3v1;

    DialogJobHost host(*this);
    const ApeEncodeResult r = EncodeWavFileToApe(in, &host);
    // Success is 1 here, the reverse of EncodeWavToApe, which returns 0. A stop returns 0 without
    // a message.
    if (r.ok())
        return 1;
    if (r.outcome == ApeEncodeOutcome::Stopped) {
        if (m_bExitRequested)
            ExitApplication();
        return 0;
    }
    ShowUserMessage(*this, r.message);
    return 0;
}
