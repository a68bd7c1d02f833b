#pragma once
// The playing channel as the timer hub sees it: state polls, position, volume and
// pause. The player provides the implementation; every call returns the player's
// result code (0 = success) like the library the program was written for.
class PlayerChannel {
public:
    virtual ~PlayerChannel() = default;
    virtual int IsPlaying(bool& playing) = 0;
    virtual int GetPaused(bool& paused) = 0;
    virtual int GetPositionMs(unsigned& positionMs) = 0;
    virtual int SetVolume(float volume) = 0;
    virtual int SetPaused(bool paused) = 0;
};
