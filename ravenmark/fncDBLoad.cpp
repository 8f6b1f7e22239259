#include "ravenmark/fncDBLoad.h"

namespace rk {

bool LoadQuoteFile(bool)
{
    return false;
}

} // namespace rk
