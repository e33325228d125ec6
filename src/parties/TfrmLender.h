#pragma once

#include "parties/PartyRegister.h"

namespace qv {

// The register of lenders ("Lenders").
class TfrmLender : public TPartyRegister {
    Q_OBJECT
public:
    explicit TfrmLender(QWidget *owner = nullptr);
    Query *qryLender() const { return list(); }
};

}  // namespace qv
