// Stops, failures, a full disk and kills at every stage of WAV, MP3 and APE runs.
#include "fault_harness.h"

namespace plenvo::batch::test {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Formats, Faults,
    ::testing::Values(FormatCase{"wav peak", &MakeWavHook, "wav", false},
                      FormatCase{"wav average", &MakeWavHook, "wav", true},
                      FormatCase{"mp3", &MakeMp3Hook, "mp3", true},
                      FormatCase{"ape peak", [] { return MakeApeHook(); }, "ape", false},
                      FormatCase{"ape average", [] { return MakeApeHook(); }, "ape", true}),
    [](const auto& info) { return plenvo::test::CaseName(info.param.name); });

} // namespace
} // namespace plenvo::batch::test
