// Stops, failures, a full disk and kills at every stage of FLAC, Ogg Vorbis,
// AAC and ALAC runs.
#include "fault_harness.h"

namespace plenvo::batch::test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Codecs, Faults,
    ::testing::Values(FormatCase{"flac peak", [] { return MakeFlacHook(); }, "flac", false},
                      FormatCase{"flac average", [] { return MakeFlacHook(); }, "flac", true},
                      FormatCase{"ogg peak", [] { return MakeOggHook(); }, "ogg", false},
                      FormatCase{"ogg average", [] { return MakeOggHook(); }, "ogg", true},
                      FormatCase{"aac mp4", [] { return MakeM4aHook(); }, "m4a", false, nullptr, true},
                      // The raw decoder needs more than a few frames to lock on.
                      FormatCase{"aac adts", [] { return MakeM4aHook(); }, "aac", true, nullptr, false, 0.6},
                      FormatCase{"alac", [] { return MakeM4aHook(); }, "m4a", false, "alac"}),
    [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
