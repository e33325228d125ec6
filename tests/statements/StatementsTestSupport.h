#pragma once

#include "PartiesTestSupport.h"
#include "PdfText.h"

#include "statements/TdmPrint.h"

#include <QTemporaryDir>

#include <memory>

namespace qv::test {

// The demo book signed in as a user with every right, with the statement
// module created as the program creates it, and a folder for the PDFs.
class StatementsTest : public PartiesTest {
public:
    void SetUp() override;
    void TearDown() override;

    qint64 loanId(const QString &cLoanNumber);
    // Answers every preview that opens by closing it; counts them.
    void closePreviews();

    std::unique_ptr<TdmPrint> dmPrint;
    QTemporaryDir out;
    int previews = 0;
    bool previewMaximised = false;
    bool previewFitsWidth = false;
    int previewPages = 0;
};

}  // namespace qv::test
