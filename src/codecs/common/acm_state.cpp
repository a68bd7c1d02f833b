/*
 * Holds the single conversion state, built on first use, and fills its source part from a raw
 * format body.
 */
#include "codecs/common/acm_state.h"

namespace plenvo::codecs {

AcmConversionState& AcmState()
{
    static AcmConversionState state;
    return state;
}

bool RegisterAcmSourceFormat(const QByteArray& fmtBody)
{
    AcmConversionState& s = AcmState();
    s.sourceFormat = fmtBody;
    s.formatDetails = acm::ACMFORMATDETAILS{};
    s.formatDetails.cbwfx = uint32_t(fmtBody.size());
    const auto wfx = acm::WAVEFORMATEX::fromBytes(
        reinterpret_cast<const uint8_t*>(fmtBody.constData()), size_t(fmtBody.size()));
    // Set before the parse is judged, so a malformed body still leaves its tag: bytes 0x11 0x00
    // give 0x0011.
    if (fmtBody.size() >= 2)
        s.formatDetails.dwFormatTag = uint8_t(fmtBody[0]) | (uint32_t(uint8_t(fmtBody[1])) << 8);
    if (!wfx)
        return false;
    s.formatDetails.pwfx = *wfx;
    s.formatDetails.dwFormatTag = wfx->wFormatTag;
    return true;
}

} // namespace plenvo::codecs
