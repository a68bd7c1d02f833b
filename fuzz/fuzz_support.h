// What the fuzz targets share: a private scratch folder per process, the input
// written to a file there (the entry points read files), hosts that never stop
// or pause, and the oracle check that ends the run on a broken rule.
#pragma once

#include "codecs/common/flac_ogg_codec.h"
#include "base/job_host.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace plenvo::fuzz {

// The process's scratch folder (a Qt core application exists after this).
QString ScratchDir();
// One run's input: the scratch folder emptied, the bytes written to
// <scratch>/<name>, and the last byte as a knob that picks a target's settings
// (so the fuzzer reaches all of them).
struct Input {
    QString path;
    QByteArray bytes;
    uint8_t knob = 0;
};
Input TakeInput(const QString& name, const uint8_t* data, size_t size);
QByteArray ReadWhole(const QString& path);

// Reports a broken rule of the target and aborts, so that the fuzzer keeps the input.
[[noreturn]] void OracleFailed(const char* target, const char* rule, const QString& detail = {});

// Hosts that never stop, pause or show progress.
using QuietEngineHost = plenvo::JobHost;
using QuietCodecHost = plenvo::JobHost;

// Little-endian reads of the input, bounded.
uint32_t Le32(const uint8_t* p);
uint16_t Le16(const uint8_t* p);

} // namespace plenvo::fuzz

#define FUZZ_ORACLE(target, cond, ...)                                            \
    do {                                                                          \
        if (!(cond))                                                              \
            ::plenvo::fuzz::OracleFailed(target, #cond __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
