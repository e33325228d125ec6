/*
 * Begins a transaction at construction; the destructor rolls back unless commit() ran or the
 * connection has already left the transaction.
 */
#include "data/TransactionGuard.h"

#include <QtGlobal>

#include <exception>

namespace qv {

TransactionGuard::TransactionGuard(Connection &con) : con_(con)
{
    con_.begin();
}

TransactionGuard::~TransactionGuard()
{
    if (done_ || !con_.inTransaction())
        return;
    try {
        con_.rollback();
    } catch (const std::exception &e) {
        qWarning("rollback failed: %s", e.what());
    }
}

void TransactionGuard::commit()
{
    // Set first, so a commit that throws brings no rollback after it.
    done_ = true;
    con_.commit();
}

}  // namespace qv
