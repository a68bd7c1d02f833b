// Monkey's Audio (APE) library: the C interface the program reads and writes
// APE files through. Decoding goes through libavformat/libavcodec; the encoder
// is our own and writes file-format version 3990 at every compression level.
//
// Paths are UTF-8. Every function is safe to call with a null handle (it then
// fails or does nothing).
#pragma once

#include <stdint.h>

#include "platform/system/wave_format.h"

// The PCM input format of the encoder: the program's "fmt " record (cbSize is taken
// from its extra bytes, which the library ignores).
using WAVEFORMATEX = plenvo::WAVEFORMATEX;

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ApeDecompressor* APE_DECOMPRESS_HANDLE;
typedef struct ApeCompressor* APE_COMPRESS_HANDLE;

// Compression levels.
enum {
    APE_COMPRESSION_LEVEL_FAST = 1000,
    APE_COMPRESSION_LEVEL_NORMAL = 2000,
    APE_COMPRESSION_LEVEL_HIGH = 3000,
    APE_COMPRESSION_LEVEL_EXTRA_HIGH = 4000,
    APE_COMPRESSION_LEVEL_INSANE = 5000
};

// Info ids for c_APEDecompress_GetInfo.
enum {
    APE_INFO_COMPRESSION_LEVEL = 1001,
    APE_INFO_SAMPLE_RATE = 1003,
    APE_INFO_BITS_PER_SAMPLE = 1004,
    APE_INFO_CHANNELS = 1006,
    APE_INFO_BLOCK_ALIGN = 1007,
    APE_INFO_WAV_DATA_BYTES = 1013,
    APE_INFO_LENGTH_MS = 1017
};

// Result codes (0 is success).
enum {
    APE_ERROR_SUCCESS = 0,
    APE_ERROR_IO_READ = 1000,
    APE_ERROR_IO_WRITE = 1001,
    APE_ERROR_INVALID_INPUT_FILE = 1002,
    APE_ERROR_UNSUPPORTED_BIT_DEPTH = 1004,
    APE_ERROR_UNSUPPORTED_CHANNEL_COUNT = 1005,
    APE_ERROR_UNSUPPORTED_FORMAT = 1006,
    APE_ERROR_INVALID_CHECKSUM = 1009,
    APE_ERROR_DECOMPRESSING_FRAME = 1010,
    APE_ERROR_TRUNCATED_STREAM = 1011,
    APE_ERROR_INSUFFICIENT_MEMORY = 2000,
    APE_ERROR_TOO_MUCH_DATA = 4002,
    APE_ERROR_BAD_PARAMETER = 5000,
    APE_ERROR_BAD_STATE = 5001
};

// Header size for c_APECompress_StartW: the library makes the WAV header itself.
#define APE_CREATE_WAV_HEADER_ON_DECOMPRESSION (-1)

// --- Decoding -------------------------------------------------------------

// Opens an APE file. Returns null when the file cannot be opened or is not an
// APE file; *pErrorCode (may be null) receives the reason. A file whose header
// is valid but whose layout cannot be decoded (e.g. 32-bit, 6 channels) opens
// so that its info can be read; c_APEDecompress_GetData then fails.
APE_DECOMPRESS_HANDLE c_APEDecompress_CreateW(const char* pFilename, int* pErrorCode);

// Returns the value of an info id (APE_INFO_*); nParam1/nParam2 are unused.
// Unknown ids and a null handle give -1.
int64_t c_APEDecompress_GetInfo(APE_DECOMPRESS_HANDLE hAPEDecompress, int nField,
                                int64_t nParam1, int64_t nParam2);

// Decodes up to nBlocks blocks of interleaved PCM into pBuffer (as WAV stores it:
// 8-bit unsigned, 16/24-bit signed little-endian); *pBlocksRetrieved receives the
// count, 0 at the end. Returns 0 on success. A corrupt or truncated file returns
// a non-zero code (and 0 blocks) instead of ending early: the stream is complete
// only when every call returned 0 and the last one delivered 0 blocks.
int c_APEDecompress_GetData(APE_DECOMPRESS_HANDLE hAPEDecompress, char* pBuffer,
                            int64_t nBlocks, int64_t* pBlocksRetrieved);

void c_APEDecompress_Destroy(APE_DECOMPRESS_HANDLE hAPEDecompress);

// --- Encoding -------------------------------------------------------------

APE_COMPRESS_HANDLE c_APECompress_Create(int* pErrorCode);

// Starts writing pOutputFilename. nMaxAudioBytes bounds the PCM bytes that will
// be added (the size of the whole input WAV file will do; negative = unknown).
// pHeaderData/nHeaderBytes: the WAV header to store, or null and
// APE_CREATE_WAV_HEADER_ON_DECOMPRESSION. Returns 0 on success. The file appears
// under its name only when c_APECompress_Finish succeeds.
int c_APECompress_StartW(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename,
                         const WAVEFORMATEX* pwfeInput, int64_t nMaxAudioBytes,
                         int nCompressionLevel, const void* pHeaderData, int64_t nHeaderBytes);

// Bytes the output holds in front of and behind the APE stream (the file's
// tags), written with it; before c_APECompress_StartW. Returns 0 on success.
int c_APECompress_SetAroundData(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pFront,
                                int64_t nFrontBytes, const unsigned char* pBack, int64_t nBackBytes);

// Adds PCM bytes (any count; blocks may straddle calls). Returns 0 on success.
int c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pData,
                          int64_t nBytes);

// Encodes what is left, completes the file and puts it in place. Returns 0 on
// success; on failure nothing is left at the output path.
int c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, const unsigned char* pTerminatingData,
                         int64_t nTerminatingBytes, int64_t nWAVTerminatingBytes);

// Releases the compressor; an unfinished output is discarded.
void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress);

#ifdef __cplusplus
}
#endif
