#include "codecs/decoders/acm_working_copy.h"

#include "engine/wav_file.h"
#include "platform/system/file_ops.h"
#include "base/string_ids.h"
#include "base/win_error.h"

#include <algorithm>
#include <exception>

namespace plenvo::codecs {

using namespace plenvo::acm;

std::unique_ptr<AcmWorkingCopyJob> AcmWorkingCopyJob::Prepare(const AcmWorkingCopyInput& in,
                                                              AcmPrepareResult& r)
{
    r = AcmPrepareResult{};
    const auto source = WAVEFORMATEX::fromBytes(reinterpret_cast<const uint8_t*>(in.sourceFormat.constData()),
                                                size_t(in.sourceFormat.size()));
    ACMFORMATTAGDETAILS tag;
    tag.dwFormatTag = in.sourceFormat.size() >= 2
        ? uint8_t(in.sourceFormat[0]) | (uint32_t(uint8_t(in.sourceFormat[1])) << 8)
        : 0;
    if (acmFormatTagDetails(tag, ACM_FORMATTAGDETAILSF_FORMATTAG) != MMSYSERR_NOERROR) {
        r.status = AcmPrepareStatus::NoCodec;
        r.message = FileTextMessage(sid::kCannotBeOpened, in.openPath);
        r.message.icon = UserMessage::Icon::Information;
        return nullptr;
    }
    r.formatTagName = tag.szFormatTag;
    if (!source)
        return nullptr;
    const std::optional<WAVEFORMATEX> suggested =
        SuggestAcmPcmFormat(*source, uint32_t(in.sourceFormat.size()));
    if (!suggested)
        return nullptr;
    const WAVEFORMATEX pcm = *suggested;
    r.pcmFormat = pcm;

    std::unique_ptr<AcmWorkingCopyJob> job(new AcmWorkingCopyJob);
    job->m_pcm = pcm;
    job->m_dataOffset = in.dataOffset;
    job->m_dataSize = in.dataSize;
    job->m_workingPath = in.workingPath;
    const AcmSetupStatus setup = job->m_stream.Open(*source, pcm, quint64(std::max<qint64>(in.dataSize, 0)));
    if (setup == AcmSetupStatus::StreamOpenFailed) {
        r.status = AcmPrepareStatus::StreamOpenFailed;
        r.message = AcmStreamOpenMessage();
        return nullptr;
    }
    if (setup != AcmSetupStatus::Ok)
        return nullptr;

    // The working copy, created anew; never through a link at its name.
    job->m_out.reset(CreateAlways(in.workingPath, kOpenNoFollow));
    if (!job->m_out.isValid()) {
        r.status = AcmPrepareStatus::CannotCreate;
        r.message = FileTextMessage(sid::kCannotBeCreated, in.workingPath, GetLastError());
        return nullptr;
    }
    if (!WriteAll(job->m_out.get(), MakeAcmPcmHeader(pcm))) {
        job->Abandon();
        r.status = AcmPrepareStatus::HeaderWriteFailed;
        r.message = WriteErrorMessage(in.fileName);
        return nullptr;
    }
    r.status = AcmPrepareStatus::Ok;
    return job;
}

AcmWorkingCopyJob::~AcmWorkingCopyJob()
{
    Release();
}

void AcmWorkingCopyJob::Release()
{
    m_stream.Close();
    m_out.reset();
    m_view.reset();
    m_mapping.Close();
}

void AcmWorkingCopyJob::Abandon()
{
    const bool created = m_out.isValid();
    Release();
    if (created)
        RemoveFile(m_workingPath);
}

UserMessage AcmWorkingCopyJob::MapSource(FileHandle source, const QString& fileName)
{
    m_view.reset();
    if (!m_mapping.Create(source, false))
        return MappingObjectMessage(GetLastError());
    m_view = m_mapping.MapView(0);
    if (!m_view.isValid()) {
        const uint32_t code = GetLastError();
        m_mapping.Close();
        return FileErrorMessage(sid::kCreateMappingImpossible, fileName, sid::kTestWillBeStopped, code, 5);
    }
    m_sourceFrames = engine::LocateWavChunks(source, m_view.size()).factFrames;
    return {};
}

AcmWorkingCopyOutcome AcmWorkingCopyJob::Run()
{
    AcmWorkingCopyOutcome o;
    auto fail = [&](UserMessage m) {
        Abandon();
        o.ok = false;
        o.message = std::move(m);
        return o;
    };
    if (!m_view.isValid() || !m_out.isValid())
        return fail(WriteErrorMessage(m_workingPath));
    // Never past the mapped file.
    const qint64 mapped = m_view.size();
    const qint64 offset = std::clamp<qint64>(m_dataOffset, 0, mapped);
    const qint64 size = std::clamp<qint64>(m_dataSize, 0, mapped - offset);
    AcmLoopResult loop;
    try {
        AcmLoopOptions options;
        options.sourceFrames = m_sourceFrames;
        loop = m_stream.Run(m_view.data() + offset, quint64(size), m_out.get(), options, nullptr);
    } catch (const std::exception&) {
        loop.status = AcmLoopStatus::ConvertFailed;
    }
    if (loop.status != AcmLoopStatus::Done)
        return fail(WriteErrorMessage(m_workingPath));
    if (!CompleteAcmWavHeader(m_out.get(), 40, loop.bytesWritten))
        return fail(SeekErrorMessage(m_workingPath));
    o.ok = true;
    o.bytesWritten = loop.bytesWritten;
    o.durationMs = AcmDurationMs(loop.bytesWritten, m_pcm);
    Release();
    return o;
}

} // namespace plenvo::codecs
