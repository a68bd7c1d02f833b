// Makes an APE file from a WAV for the end-to-end scripts (no outside tool
// writes APE): ape_fixture <wav> <ape>.
#include "codecs/common/ape_codec_test_support.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    return apecodectest::EncodeApeFixture(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
