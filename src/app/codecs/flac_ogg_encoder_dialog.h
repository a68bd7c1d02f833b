#pragma once
// What the main dialog's FLAC and Ogg Vorbis encoder adapters share.
#include "app/main_dialog.h"
#include "codecs/common/flac_ogg_codec.h"

namespace plenvo::codecs {

// Runs encode(request, host) with the dialog's progress: the converter's bar, or
// the batch steps, whose carried fraction (m_dPass1StepFraction) is written back.
// The source's format becomes the document's.
template <class Request, class Result>
Result RunEncoderWithDialogProgress(CPlenvov10Dlg& dlg,
                                    Result (*encode)(const Request&, FlacOggHost&),
                                    Request& request, FlacOggHost& host, bool converter,
                                    bool batch)
{
    double carry = dlg.m_dPass1StepFraction;
    if (converter) {
        request.progress.kind = CodecProgress::Kind::Converter;
        request.progress.convertStepsSent = dlg.m_nConvertPercent;
    } else if (batch) {
        request.progress.kind = CodecProgress::Kind::Batch;
        request.progress.stepsPerFile = dlg.m_dDecodeStepShare;
        request.progress.stepCarry = &carry;
    }
    Result r = encode(request, host);
    if (request.progress.kind == CodecProgress::Kind::Batch)
        dlg.m_dPass1StepFraction = carry;
    if (r.formatTag) {
        dlg.m_wFormatTag = static_cast<unsigned short>(r.formatTag);
        dlg.m_pWaveFormat = r.fmtBody;
    }
    return r;
}

} // namespace plenvo::codecs
