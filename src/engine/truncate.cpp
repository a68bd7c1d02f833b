#include "engine/truncate.h"

#include "base/string_ids.h"
#include "base/win_error.h"

#include <algorithm>

namespace plenvo::engine {

TruncateResult TruncateToData(const TruncateInput& in)
{
    TruncateResult r;
    if (!in.lastMappingReadWrite || in.dataSize == 0 || in.file == kInvalidFile)
        return r;
    r.lengthBefore = GetFileSize64(in.file);
    const qint64 end = std::max(in.dataOffset + in.dataSize, in.keepLength);
    auto failed = [&] {
        r.status = TruncateStatus::Failed;
        r.errorCode = GetLastError();
        r.message = FileErrorMessage(sid::kChangeSize, in.path, sid::kSavingWillBeStopped, r.errorCode, 0);
        return r;
    };
    if (r.lengthBefore < 0 || in.dataOffset < 0 || in.dataSize < 0)
        return failed();
    // Only ever shorter: a data size that runs past the end of the file must not
    // lengthen it.
    if (r.lengthBefore > end && !SetEndOfFile(in.file, end))
        return failed();
    r.status = TruncateStatus::Cut;
    return r;
}

} // namespace plenvo::engine
