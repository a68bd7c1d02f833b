#pragma once
// The maker's web address: the ENCODER comment of every FLAC and Ogg Vorbis file
// we write names it, and the home page opens it unless the settings name another.

// A build setting: -DPLENVO_MAKER_WEB_ADDRESS="\"https://...\"".
#ifndef PLENVO_MAKER_WEB_ADDRESS
#define PLENVO_MAKER_WEB_ADDRESS "https://www.plenvo.example"
#endif

namespace plenvo {

inline constexpr char kMakerWebAddress[] = PLENVO_MAKER_WEB_ADDRESS;

} // namespace plenvo
