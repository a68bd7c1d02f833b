#pragma once
// Which job a batch run starts: the operation (normalize, test, convert), the
// batch's file type and, for converting, the output type choose one one-shot
// timer of the main window and the step it runs. Every other combination starts
// nothing.
#include <optional>

namespace plenvo {

enum BatchOperation : int {
    kBatchNormalize = 0,
    kBatchTest = 1,
    kBatchConvert = 2,
};

// The steps, one per row of the table (named as the main window's methods).
enum class BatchStepId {
    NormalizeMp3,
    NormalizeWav,
    NormalizeApe,
    NormalizeFlac,
    NormalizeOgg,
    NormalizeM4a,
    TestWav,
    TestMp3,
    TestFlac,
    TestApe,
    TestOgg,
    TestM4a,
    ConvertMp3,
    ConvertWav,
    ConvertWavToFlac,
    ConvertWavToOgg,
    ConvertWavToApe,
    ConvertWavToAac,
    ConvertFlacToWav,
    ConvertFlacToMp3,
    ConvertFlacToOgg,
    ConvertFlacToAac,
    ConvertOggToWav,
    ConvertOggToMp3,
    ConvertApeToWav,
    ConvertApeToMp3,
    ConvertApeToOgg,
    ConvertApeToAac,
    ConvertM4aToWav,
    ConvertAacToAac,
};
inline constexpr int kBatchStepCount = int(BatchStepId::ConvertAacToAac) + 1;

struct BatchJob {
    unsigned timerId;     // the main window's one-shot timer (armed for 100 ms)
    BatchStepId step;
    int operation;        // BatchOperation
    bool refreshList;     // the batch window rebuilds its rows after the step
};

// The job of (operation, batch type, output type); none outside the table. The
// output type counts only when converting.
std::optional<BatchJob> FindBatchJob(int operation, int batchType, int outputType);
// The job a timer id starts; none for any other id.
std::optional<BatchJob> BatchJobForTimer(unsigned timerId);
// The job of a step.
const BatchJob& BatchJobOf(BatchStepId step);

// The texts of an operation (string ids).
struct BatchOperationTexts {
    int caption;       // window caption: "Batch Normalizing..."
    int action;        // "Normalization of the File:"
    int wait;          // wait text while running
    int paused;        // wait text while paused
    int listCaption;   // "The list of processing contains:"
    int cancelled;     // bar text after a stop
    int doneCaption;   // summary caption: "Normalized:"
};
// Texts of an operation; an operation outside 0..2 gets those of converting
// (the program's "otherwise").
const BatchOperationTexts& BatchTextsOf(int operation);

} // namespace plenvo
