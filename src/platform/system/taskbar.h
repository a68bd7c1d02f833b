#pragma once
// The taskbar progress the program drives while it works. Linux desktops offer no
// common equivalent, so the one implementation does nothing.
#include <QtGlobal>
#include <memory>

namespace plenvo {

enum TBPFLAG : int {
    TBPF_NOPROGRESS = 0,
    TBPF_INDETERMINATE = 0x1,
    TBPF_NORMAL = 0x2,
    TBPF_ERROR = 0x4,
    TBPF_PAUSED = 0x8,
};

class ITaskbarList3 {
public:
    virtual ~ITaskbarList3() = default;
    virtual void SetProgressValue(quint64 completed, quint64 total) = 0;
    virtual void SetProgressState(int flags) = 0;
    virtual void AddTab() = 0;
    virtual void DeleteTab() = 0;
};

class NoTaskbarProgress final : public ITaskbarList3 {
public:
    void SetProgressValue(quint64, quint64) override {}
    void SetProgressState(int) override {}
    void AddTab() override {}
    void DeleteTab() override {}
};

std::unique_ptr<ITaskbarList3> CreateTaskbarList();

} // namespace plenvo
