#include "platform/system/taskbar.h"

namespace plenvo {

std::unique_ptr<ITaskbarList3> CreateTaskbarList()
{
    return std::make_unique<NoTaskbarProgress>();
}

} // namespace plenvo
