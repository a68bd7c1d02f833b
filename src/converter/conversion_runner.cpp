#include "converter/conversion_runner.h"

#include "base/string_ids.h"

namespace plenvo::converter {

UserMessage OverwriteQuestion(const QString& path)
{
    UserMessage m = FileTextMessage(sid::kExistsOverwrite, path);
    m.icon = UserMessage::Icon::Warning;
    m.yesNo = true;
    return m;
}

WorkingCopyWait WaitForWorkingCopy(const ConversionRequest& request, JobHost* host)
{
    (void)request;
    (void)host;
    WorkingCopyWait w;
    w.ready = true;
    return w;
}

Mp3EncodeResult EncodeWavFileToMp3(const Mp3EncodeRequest& request, JobHost* host)
{
    (void)request;
    (void)host;
    return {};
}

ConversionResult RunConversion(const ConversionRequest& request, JobHost* host)
{
    (void)request;
    (void)host;
    return {};
}

} // namespace plenvo::converter
