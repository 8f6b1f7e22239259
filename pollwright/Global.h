#pragma once
// Values the quote component shares between a pass and the alert windows it opens.
#include "platform/Database.h"
#include <QString>
#include <memory>

namespace pollwright {

// The database connection of the pass that is running (empty between passes).
extern std::shared_ptr<plat::Database> gDB;
// The text of the last alert; an alert window reads it while it loads.
extern QString gAlertMessage;

} // namespace pollwright
