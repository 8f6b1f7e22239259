#pragma once
// A connection whose transactions the engine refuses for a while: its begin, commit
// and rollback fail as not authorised, which is no busy file, the way a failure of
// the disk would make a begin fail.
namespace plat { class Database; }

namespace testsupport {

class RefusedTransactions {
public:
    explicit RefusedTransactions(plat::Database& db);
    ~RefusedTransactions();   // the connection's transactions are allowed again
    RefusedTransactions(const RefusedTransactions&) = delete;
    RefusedTransactions& operator=(const RefusedTransactions&) = delete;

private:
    plat::Database& db_;
};

} // namespace testsupport
