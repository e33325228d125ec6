#pragma once

#include "PartiesTestSupport.h"

#include "data/Query.h"
#include "mandates/TfrmMandateContract.h"
#include "mandates/TfrmMandateContractAddEdit.h"
#include "widgets/DataGrid.h"

namespace qv::test {

// The demo book with the program signed in as a user with every right, and
// the mandate screens opened as credit staff open them.
class MandatesTest : public PartiesTest {
public:
    TfrmMandateContract *openRegister();
    // The editor a register command opened (the tab now selected).
    TfrmMandateContractAddEdit *openEditor(TfrmMandateContract *reg, const char *button);
    // Expands the contract with this number in the register.
    void expand(TfrmMandateContract *reg, const QString &contractNumber);

    Query *query(QWidget *screen, const char *name) { return child<Query>(screen, name); }
    DataGrid *grid(QWidget *screen, const char *name) { return child<DataGrid>(screen, name); }
    // The set a grid of the editor shows.
    Query *gridSet(QWidget *screen, const char *gridName);
    // Appends a row to the set a grid shows, as a typed row would be, and posts it.
    void addRow(QWidget *screen, const char *gridName, const QList<QPair<QString, Value>> &values);
    // Column fieldName of every row of a set, in its order, as the grid shows it.
    QStringList shown(QWidget *screen, const char *gridName, const QString &field);
    QLineEdit *edit(QWidget *s, const char *name) { return child<QLineEdit>(s, name); }
    int count(const QString &table) { return scalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    int userId(const QString &login);
    QString contractId(const QString &number)
    {
        return scalar(QStringLiteral("select idMandateContract from tblMandateContract where cContractNumber = $1"),
                      {number});
    }
};

}  // namespace qv::test
