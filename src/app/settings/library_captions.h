#pragma once
// Tab captions of the encoder pages, naming the libraries that really encode.
#include <QString>

namespace plenvo::settings_ui {

QString Mp3PageCaption();
QString FlacPageCaption();
QString OggPageCaption();
QString ApePageCaption();
QString AacPageCaption();
QString AlacPageCaption();
QString WavPageCaption();

} // namespace plenvo::settings_ui
