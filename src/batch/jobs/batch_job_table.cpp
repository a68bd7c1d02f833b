/*
 * Maps a batch's operation, file type and output type to one row of a fixed table holding the
 * timer id and step to run. The choice goes through a small switch per operation that yields a
 * step, and the step then indexes the table. The way back, from a fired timer to its job, searches
 * the same table, so both directions agree on the ids. A separate lookup gives the caption and
 * status texts of an operation.
 */
#include "batch/jobs/batch_job_table.h"

#include "base/string_ids.h"


namespace plenvo {

namespace {

using S = BatchStepId;

// Indexed by BatchStepId.
constexpr BatchJob kJobs[kBatchStepCount] = {
    {31, S::NormalizeMp3, kBatchNormalize, false},
    {32, S::NormalizeWav, kBatchNormalize, true},
    {50, S::NormalizeApe, kBatchNormalize, true},
    {38, S::NormalizeFlac, kBatchNormalize, true},
    {43, S::NormalizeOgg, kBatchNormalize, true},
    {57, S::NormalizeM4a, kBatchNormalize, true},
    {34, S::TestWav, kBatchTest, false},
    {33, S::TestMp3, kBatchTest, false},
    {37, S::TestFlac, kBatchTest, false},
    {49, S::TestApe, kBatchTest, false},
    {42, S::TestOgg, kBatchTest, false},
    {56, S::TestM4a, kBatchTest, false},
    {35, S::ConvertMp3, kBatchConvert, false},
    {36, S::ConvertWav, kBatchConvert, false},
    {40, S::ConvertWavToFlac, kBatchConvert, false},
    {45, S::ConvertWavToOgg, kBatchConvert, false},
    {52, S::ConvertWavToApe, kBatchConvert, false},
    {110, S::ConvertWavToAac, kBatchConvert, false},
    {39, S::ConvertFlacToWav, kBatchConvert, false},
    {41, S::ConvertFlacToMp3, kBatchConvert, false},
    {48, S::ConvertFlacToOgg, kBatchConvert, false},
    {59, S::ConvertFlacToAac, kBatchConvert, false},
    {44, S::ConvertOggToWav, kBatchConvert, false},
    {55, S::ConvertOggToMp3, kBatchConvert, false},
    {51, S::ConvertApeToWav, kBatchConvert, false},
    {53, S::ConvertApeToMp3, kBatchConvert, false},
    {54, S::ConvertApeToOgg, kBatchConvert, false},
    {13, S::ConvertApeToAac, kBatchConvert, false},
    {58, S::ConvertM4aToWav, kBatchConvert, false},
    {14, S::ConvertAacToAac, kBatchConvert, false},
};

// Types 0 to 4 are WAV, MP3, FLAC, Ogg and APE; 5 and 6 share the M4a step. The table lists its
// rows in another order, so a type code must never be used as a row index.
std::optional<BatchStepId> NormalizeStep(int type)
{
    switch (type) {
    case 0: return S::NormalizeWav;
    case 1: return S::NormalizeMp3;
    case 2: return S::NormalizeFlac;
    case 3: return S::NormalizeOgg;
    case 4: return S::NormalizeApe;
    case 5: case 6: return S::NormalizeM4a;
    default: return std::nullopt;
    }
}

std::optional<BatchStepId> TestStep(int type)
{
    switch (type) {
    case 0: return S::TestWav;
    case 1: return S::TestMp3;
    case 2: return S::TestFlac;
    case 3: return S::TestOgg;
    case 4: return S::TestApe;
    case 5: case 6: return S::TestM4a;
    default: return std::nullopt;
    }
}

// Both codes use the same numbering, so type 2 with out 3 is FLAC to Ogg. A pair with no step of
// its own, such as FLAC to FLAC (2, 2), falls out of the switch and gives nothing.
std::optional<BatchStepId> ConvertStep(int type, int out)
{
    const bool aacOut = out == 5 || out == 6;
    switch (type) {
    case 0:
        // WAV and MP3 output share one step, so the step alone does not tell which of the two was
        // asked for.
        if (out == 0 || out == 1) return S::ConvertWav;
        if (out == 2) return S::ConvertWavToFlac;
        if (out == 3) return S::ConvertWavToOgg;
        if (out == 4) return S::ConvertWavToApe;
        if (aacOut) return S::ConvertWavToAac;
        break;
    case 1:
        // The output type is not looked at: an MP3 batch gets this step even for a code no other
        // type accepts.
        return S::ConvertMp3;
    case 2:
        if (out == 0) return S::ConvertFlacToWav;
        if (out == 1) return S::ConvertFlacToMp3;
        if (out == 3) return S::ConvertFlacToOgg;
        if (aacOut) return S::ConvertFlacToAac;
        break;
    case 3:
        if (out == 0) return S::ConvertOggToWav;
        if (out == 1) return S::ConvertOggToMp3;
        break;
    case 4:
        if (out == 0) return S::ConvertApeToWav;
        if (out == 1) return S::ConvertApeToMp3;
        if (out == 3) return S::ConvertApeToOgg;
        if (aacOut) return S::ConvertApeToAac;
        break;
    case 5: case 6:
        if (out == 0) return S::ConvertM4aToWav;
        // Tests for 5 alone, not aacOut: an out of 6 gives no step for these types.
        if (out == 5) return S::ConvertAacToAac;
        break;
    default: break;
    }
    return std::nullopt;
}

} // namespace

// The step stays empty for an unknown operation, an unknown type or an unsupported conversion, and
// all three end as "no job". For example, operation 2 with batch type 0 and output 2 gives
// ConvertWavToFlac, whose row carries timer 40.
std::optional<BatchJob> FindBatchJob(int operation, int batchType, int outputType)
{
    std::optional<BatchStepId> step;
    switch (operation) {
    case kBatchNormalize: step = NormalizeStep(batchType); break;
    case kBatchTest: step = TestStep(batchType); break;
    case kBatchConvert: step = ConvertStep(batchType, outputType); break;
    default: break;
    }
    if (!step)
        return std::nullopt;
    return BatchJobOf(*step);
}

std::optional<BatchJob> BatchJobForTimer(unsigned timerId)
{
    // Each timer id occurs in one row only, so the first match is the only one; a new row needs an
    // id not yet used here.
    for (const BatchJob& job : kJobs) {
        if (job.timerId == timerId)
            return job;
    }
    return std::nullopt;
}

const BatchJob& BatchJobOf(BatchStepId step)
{
    // Works only while the rows stand in the order of the BatchStepId enumerators; a step inserted
    // in one place and not the other would shift every later job. There is no range check. The
    // reference points into the constant table and stays valid for the life of the program.
    return kJobs[int(step)];
}

const BatchOperationTexts& BatchTextsOf(int operation)
{
    using namespace sid;
    // The ids fill BatchOperationTexts by position, so their order must follow its fields. Being
    // static, the sets are built once and the returned references stay valid.
    static const BatchOperationTexts kNormalize{kBatchNormalizingCaption, kNormalizingAction,
                                                kNormalizingWait, kNormalizingSuspended,
                                                kProcessingListCaption, kNormalizingCanceled,
                                                kNormalizedCaption};
    static const BatchOperationTexts kTest{kBatchTestCaption, kTestAction, kTestWait,
                                           kTestSuspended, kProcessingListCaption, kTestCanceled,
                                           kTestedCaption};
    static const BatchOperationTexts kConvert{kBatchConvertingCaption, kConvertingAction,
                                              kConvertingWait, kConvertingSuspended,
                                              kConvertingListCaption, kConvertingCanceled,
                                              kConvertedCaption};
    switch (operation) {
    case kBatchNormalize: return kNormalize;
    case kBatchTest: return kTest;
    default: return kConvert;
    }
}

} // namespace plenvo
