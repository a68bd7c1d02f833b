#pragma once
// String ids of the codecs' messages: the program's one table of ids.
#include "base/string_ids.h"

namespace plenvo::codecs {
namespace csid = plenvo::sid;
} // namespace plenvo::codecs
