#pragma once

#include "parties/PartyRegister.h"

namespace qv {

// The register of borrowers ("Borrowers").
class TfrmBorrower : public TPartyRegister {
    Q_OBJECT
public:
    explicit TfrmBorrower(QWidget *owner = nullptr);
    Query *qryBorrower() const { return list(); }
};

}  // namespace qv
