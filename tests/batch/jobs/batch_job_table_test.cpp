// The job table: which timer and step each (operation, batch type, output type)
// starts, and the pairs that start nothing.
#include "batch/jobs/batch_job_table.h"

#include <gtest/gtest.h>

using namespace plenvo;

namespace {

// The first three fields go to FindBatchJob in this order. Values such as op -1 or 3, type 7 and
// out -1 probe its bounds.
struct Row {
    int op, type, out;
    int timer; // 0: nothing armed
};

// Several rows may share one timer: {0, 5, 0} and {0, 6, 9} both expect 57, so the lookup maps
// many triples to one step.
const Row kRows[] = {
    // normalize: output type never counts
    {0, 0, -1, 32}, {0, 1, 3, 31}, {0, 2, 0, 38}, {0, 3, 0, 43}, {0, 4, 0, 50},
    {0, 5, 0, 57}, {0, 6, 9, 57},
    // test: armed whatever output type is stored
    {1, 0, -1, 34}, {1, 1, 0, 33}, {1, 2, 0, 37}, {1, 3, 0, 42}, {1, 4, 0, 49},
    {1, 5, 0, 56}, {1, 6, 0, 56},
    // convert
    {2, 1, 0, 35}, {2, 1, 1, 35}, {2, 0, 0, 36}, {2, 0, 1, 36}, {2, 0, 2, 40},
    {2, 0, 3, 45}, {2, 0, 4, 52}, {2, 0, 5, 110}, {2, 0, 6, 110},
    {2, 2, 0, 39}, {2, 2, 1, 41}, {2, 2, 3, 48}, {2, 2, 5, 59}, {2, 2, 6, 59},
    {2, 3, 0, 44}, {2, 3, 1, 55},
    {2, 4, 0, 51}, {2, 4, 1, 53}, {2, 4, 3, 54}, {2, 4, 5, 13}, {2, 4, 6, 13},
    {2, 5, 0, 58}, {2, 6, 0, 58}, {2, 5, 5, 14}, {2, 6, 5, 14},
    // refusals
    {2, 2, 2, 0}, {2, 2, 4, 0}, {2, 3, 2, 0}, {2, 3, 3, 0}, {2, 3, 4, 0}, {2, 3, 5, 0},
    {2, 4, 2, 0}, {2, 4, 4, 0}, {2, 5, 1, 0}, {2, 5, 2, 0}, {2, 5, 3, 0}, {2, 5, 4, 0},
    {2, 5, 6, 0}, {2, 6, 6, 0}, {2, 0, -1, 0}, {2, 0, 7, 0},
    {3, 0, 0, 0}, {-1, 0, 0, 0}, {0, 7, 0, 0}, {1, -1, 0, 0},
};

} // namespace

TEST(BatchJobTable, EveryPairArmsItsTimerOrNothing)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(testing::Message() << r.op << "/" << r.type << "/" << r.out);
        const std::optional<BatchJob> job = FindBatchJob(r.op, r.type, r.out);
        // A refusal must be an empty optional, not a job with timer 0. The continue keeps these
        // rows away from the ASSERT below, which would end the test.
        if (r.timer == 0) {
            EXPECT_FALSE(job.has_value());
            continue;
        }
        ASSERT_TRUE(job.has_value());
        EXPECT_EQ(job->timerId, unsigned(r.timer));
        EXPECT_EQ(job->operation, r.op);
    }
}

// Uniqueness is shown by the round trip: if two steps shared a timer, BatchJobForTimer could
// return just one of them, and the other would fail the step comparison.
TEST(BatchJobTable, TimersAreUniqueAndLeadBackToTheirStep)
{
    // Casting each index to BatchStepId relies on the ids running from 0 without gaps. Entry i
    // must also carry step i, so enum and table have to change together.
    for (int i = 0; i < kBatchStepCount; ++i) {
        const BatchJob& job = BatchJobOf(BatchStepId(i));
        EXPECT_EQ(int(job.step), i);
        const std::optional<BatchJob> back = BatchJobForTimer(job.timerId);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->step, job.step);
        // The batch window rebuilds its rows after every normalization but MP3's.
        EXPECT_EQ(job.refreshList, job.operation == kBatchNormalize && job.step != BatchStepId::NormalizeMp3);
    }
    // Ids that belong to no step must give an empty result.
    EXPECT_FALSE(BatchJobForTimer(1).has_value());
    EXPECT_FALSE(BatchJobForTimer(10).has_value());
}

TEST(BatchJobTable, OperationTexts)
{
    EXPECT_EQ(BatchTextsOf(kBatchNormalize).caption, 123);
    EXPECT_EQ(BatchTextsOf(kBatchNormalize).cancelled, 418);
    EXPECT_EQ(BatchTextsOf(kBatchTest).caption, 122);
    EXPECT_EQ(BatchTextsOf(kBatchTest).wait, 408);
    // This 110 is a listCaption value, unrelated to the timer 110 in kRows.
    EXPECT_EQ(BatchTextsOf(kBatchConvert).listCaption, 110);
    EXPECT_EQ(BatchTextsOf(kBatchConvert).doneCaption, 636);
    EXPECT_EQ(BatchTextsOf(kBatchTest).listCaption, 411);
}
