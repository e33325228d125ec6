#pragma once

#include "data/Connection.h"

namespace qv {

// A transaction of a connection for the length of a scope: begun at
// construction, rolled back at the end of the scope unless commit() was
// called. A rollback that fails there is only logged, so that the error
// that is leaving the scope is the one reported.
class TransactionGuard {
public:
    explicit TransactionGuard(Connection &con);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    void commit();

private:
    Connection &con_;
    bool done_ = false;
};

}  // namespace qv
