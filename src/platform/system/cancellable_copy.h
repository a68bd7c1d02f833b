#pragma once
// A whole-file copy that a worker thread can be asked to give up between blocks.
#include <QString>

#include <atomic>
#include <cstdint>

namespace plenvo {

// The code a copy returns when it was asked to stop.
inline constexpr uint32_t ERROR_COPY_CANCELLED = 1223;

// Copies the regular file src into dst: dst is opened without following a link at
// its name and emptied first (it is a companion file the caller created). Reads in
// blocks and looks at *cancel (when given) before each one. Returns 0 when the
// whole file was copied, ERROR_COPY_CANCELLED when a stop was seen, else the error
// code of the failed step; dst then holds a part of src (the caller removes it).
uint32_t CopyFileCancellable(const QString& src, const QString& dst,
                             const std::atomic<int>* cancel = nullptr);

} // namespace plenvo
