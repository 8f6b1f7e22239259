#include "tests/support/RefusedTransactions.h"
#include "platform/Database.h"
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace testsupport {

namespace {
int refuseTransactions(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_TRANSACTION ? SQLITE_DENY : SQLITE_OK;
}
} // namespace

// Setting or clearing the authoriser expires the connection's prepared statements,
// so a begin it prepared before is judged again.
RefusedTransactions::RefusedTransactions(plat::Database& db) : db_(db)
{
    sqlite3_set_authorizer(db_.raw().getHandle(), &refuseTransactions, nullptr);
}

RefusedTransactions::~RefusedTransactions()
{
    if (db_.isOpen()) sqlite3_set_authorizer(db_.raw().getHandle(), nullptr, nullptr);
}

} // namespace testsupport
