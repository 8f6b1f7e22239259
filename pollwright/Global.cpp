/*
 * Defines the pass's shared connection and alert text, each starting empty.
 */
#include "pollwright/Global.h"

namespace pollwright {

std::shared_ptr<plat::Database> gDB;
QString gAlertMessage;

} // namespace pollwright
