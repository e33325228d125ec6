#pragma once

#include "statements/StatementDocument.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QPrintPreviewDialog;

namespace qv {

class Connection;
class Query;

// The statement module: created once at program start (after the main
// window), it produces the loan statement of one account for a period, shown
// in a preview from which it can be printed, or written to a PDF file. Both
// read the statement from frepLoanStatement_Header and
// frepLoanStatement_Lines on the working connection. One statement at a time,
// from the user-interface thread; each operation leaves the two queries
// closed after producing a document.
class TdmPrint : public QObject {
    Q_OBJECT
public:
    // On the system module's working connection (TdmConnect::instance()),
    // taken when the first statement is read.
    explicit TdmPrint(QObject *parent = nullptr);
    TdmPrint(Connection *connection, QObject *parent);
    ~TdmPrint() override;

    // The module of the running program (the one created last and still
    // alive); raises qv::Error when there is none.
    static TdmPrint &instance();

    // Previews the statement (maximised, zoomed to the page width, printing
    // from the preview). False, after the error box "Could Not Load
    // Statement Data", when the period has no lines or the data cannot be
    // read.
    bool fncPrint_LoanStatement(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate);
    // Writes the statement to sPDFFileName (a full path) without any dialog.
    // Empty on success; "Could Not Load Statement Data" when the period has
    // no lines (no file is written); "PDF not Generated: " and the reason
    // when the file cannot be written. An error while reading the data is
    // raised to the caller.
    QString fncPrint_LoanStatement_PDF(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate,
                                       const QString &sPDFFileName);
    void prcCloseStatementData();

    // The first half of the PDF operation: the statement's data, read and
    // then closed; nothing when the period has no lines (the queries stay
    // open then, as the PDF operation leaves them). Read errors are raised.
    std::optional<StatementData> fncLoadStatementData(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate);
    // The second half: the PDF of data read before; the text the PDF
    // operation answers. Safe on a worker thread.
    static QString fncWriteStatementPdf(const StatementData &data, const TLetterhead &letterhead,
                                        const QString &sPDFFileName);

    Query *qryLoanStatement_Header();
    Query *qryLoanStatement_Lines();

    // Time spent opening the two queries since the module was created (the
    // database's share of a batch, for the benchmark).
    qint64 readNanoseconds() const { return readNs_; }

    const TLetterhead &letterhead() const { return letterhead_; }
    void setLetterhead(const TLetterhead &letterhead) { letterhead_ = letterhead; }

signals:
    // The preview is about to run modally (tests close it from here).
    void previewOpened(QPrintPreviewDialog *dialog);

private:
    void build();
    // Closes both queries and opens them for the account and period.
    void prcOpenStatementData(qint64 idLoan, const QDate &dFromDate, const QDate &dToDate);
    bool fncHasLines();
    StatementData fncStatementData();

    QPointer<Connection> connection_;
    Query *qryHeader_ = nullptr;
    Query *qryLines_ = nullptr;
    TLetterhead letterhead_;
    qint64 readNs_ = 0;
};

}  // namespace qv
