/*
 * Exposes the C++ decompressor and compressor as plain C functions working on opaque handles. Each
 * handle is a heap object that holds its implementation by value; the create functions allocate it
 * and the matching destroy function frees it. The calls in between check their pointers to the
 * extent shown here, convert UTF-8 paths to QString and pass the implementation's result code back
 * unchanged. No state is shared between handles at this level.
 */
#include "platform/ape/ape_library.h"

#include "platform/ape/ape_compressor.h"
#include "platform/ape/ape_decompressor.h"

#include <QString>

#include <new>

// Completes the type the header only forward-declares, so it has to stay in the global namespace
// under this name.
struct ApeDecompressor {
    plenvo::ape::Decompressor impl;
};

struct ApeCompressor {
    plenvo::ape::Compressor impl;
};

namespace {

void setError(int* pErrorCode, int value)
{
    if (pErrorCode)
        *pErrorCode = value;
}

} // namespace

extern "C" {

APE_DECOMPRESS_HANDLE c_APEDecompress_CreateW(const char* pFilename, int* pErrorCode)
{
    // Success is stored first; each failure path below overwrites it.
    setError(pErrorCode, APE_ERROR_SUCCESS);
    if (!pFilename || !*pFilename) {
        setError(pErrorCode, APE_ERROR_BAD_PARAMETER);
        return nullptr;
    }
    auto* handle = new (std::nothrow) ApeDecompressor;
    if (!handle) {
        setError(pErrorCode, APE_ERROR_INSUFFICIENT_MEMORY);
        return nullptr;
    }
    const int rc = handle->impl.open(QString::fromUtf8(pFilename));
    if (rc != APE_ERROR_SUCCESS) {
        // The caller gets null and so has nothing to destroy; the half-opened object must be freed
        // here.
        delete handle;
        setError(pErrorCode, rc);
        return nullptr;
    }
    return handle;
}

int64_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE hAPEDecompress, int nField, int64_t, int64_t)
{
    return hAPEDecompress ? hAPEDecompress->impl.info(nField) : -1;
}

int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE hAPEDecompress, char* pBuffer, int64_t nBlocks,
                            int64_t* pBlocksRetrieved)
{
    if (!hAPEDecompress) {
        // The count is cleared too, so a caller that looks only at it sees no blocks instead of a
        // stale value.
        if (pBlocksRetrieved)
            *pBlocksRetrieved = 0;
        return APE_ERROR_BAD_PARAMETER;
    }
    return hAPEDecompress->impl.getData(pBuffer, nBlocks, pBlocksRetrieved);
}

void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE hAPEDecompress)
{
    delete hAPEDecompress;
}

APE_COMPRESS_HANDLE c_APECompress_Create(int* pErrorCode)
{
    auto* handle = new (std::nothrow) ApeCompressor;
    setError(pErrorCode, handle ? APE_ERROR_SUCCESS : APE_ERROR_INSUFFICIENT_MEMORY);
    return handle;
}

int c_APECompress_StartW(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename,
                         const WAVEFORMATEX* pwfeInput, int64_t nMaxAudioBytes, int nCompressionLevel,
                         const void* pHeaderData, int64_t nHeaderBytes)
{
    if (!hAPECompress || !pOutputFilename || !pwfeInput)
        return APE_ERROR_BAD_PARAMETER;
    return hAPECompress->impl.start(QString::fromUtf8(pOutputFilename), *pwfeInput, nMaxAudioBytes,
                                    nCompressionLevel, pHeaderData, nHeaderBytes);
}

int c_APECompress_SetAroundData(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pFront,
                                int64_t nFrontBytes, const unsigned char* pBack, int64_t nBackBytes)
{
    // Null is accepted with a count of 0, but null with 4 bytes gives APE_ERROR_BAD_PARAMETER.
    // Negative counts must stop here, because QByteArray takes a negative size to mean a
    // null-terminated string.
    if (!hAPECompress || nFrontBytes < 0 || nBackBytes < 0 || (nFrontBytes > 0 && !pFront)
        || (nBackBytes > 0 && !pBack))
        return APE_ERROR_BAD_PARAMETER;
    // These constructors copy the bytes, so the caller may release both buffers after the call.
    hAPECompress->impl.setAround(QByteArray(reinterpret_cast<const char*>(pFront), qsizetype(nFrontBytes)),
                                 QByteArray(reinterpret_cast<const char*>(pBack), qsizetype(nBackBytes)));
    return APE_ERROR_SUCCESS;
}

int c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pData, int64_t nBytes)
{
    if (!hAPECompress)
        return APE_ERROR_BAD_PARAMETER;
    return hAPECompress->impl.addData(pData, nBytes);
}

int c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pTerminatingData,
                         int64_t nTerminatingBytes, int64_t /*nWAVTerminatingBytes*/)
{
    if (!hAPECompress)
        return APE_ERROR_BAD_PARAMETER;
    // The last parameter is unnamed and has no effect on the result.
    return hAPECompress->impl.finish(pTerminatingData, nTerminatingBytes);
}

void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress)
{
    // Deleting null does nothing, so no check is needed.
    delete hAPECompress;
}

} // extern "C"
