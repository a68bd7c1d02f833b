#pragma once
// The play copy: while the open file plays, its working copy sits under a scratch
// name of our own ("temp.wav", "temp.mp3" in this process's scratch folder,
// created exclusively), so that no file of the user's that bears such a name is
// ever touched. The move is a rename; where the scratch folder lies on another
// filesystem the working copy is played where it is rather than copied.
#include <QString>

#include <cstdint>

namespace plenvo::player {

struct PlayCopy {
    QString playPath; // what is played; empty when nothing was taken
    bool moved = false; // the working copy sits at playPath
};

// Takes the working copy for playback under scratchFolder/name. False (with the
// error code) when the working copy cannot be reached.
bool TakePlayCopy(const QString& workingPath, const QString& scratchFolder, const QString& name,
                  PlayCopy* out, std::uint32_t* error);
// Puts a moved working copy back; true when nothing was moved.
bool ReturnPlayCopy(const PlayCopy& copy, const QString& workingPath, std::uint32_t* error);

} // namespace plenvo::player
