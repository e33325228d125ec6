/*
 * Helpers for the mandate tests that drive the contract register and its editor through the user
 * interface, then read back the grids and the database. openRegister opens the register from its
 * navigation button and checks the tab title, and openEditor and expand act on the register it
 * returns. expand and addRow call settle() after acting so the screen has caught up before the
 * caller checks anything. shown reads the text each grid row displays, and userId looks a login up
 * in the database.
 */
#include "MandatesTestSupport.h"

#include <QTabBar>
#include <QTableView>
#include <QTest>

namespace qv::test {

TfrmMandateContract *MandatesTest::openRegister()
{
    // The register must be the selected tab, which is checked before the cast, so a wrong screen
    // shows up as a failed title and a null result.
    QWidget *s = clickNav("btnMandateContracts");
    EXPECT_EQ(currentTabText(), QStringLiteral("Mandate Contract"));
    return qobject_cast<TfrmMandateContract *>(s);
}

TfrmMandateContractAddEdit *MandatesTest::openEditor(TfrmMandateContract *reg, const char *button)
{
    click(reg, button);
    // The button opens the editor as a new tab, so the current screen is the editor and not the
    // register.
    return qobject_cast<TfrmMandateContractAddEdit *>(currentScreen());
}

void MandatesTest::expand(TfrmMandateContract *reg, const QString &contractNumber)
{
    Query *q = query(reg, "qryMandateContracts");
    // locate makes the contract the current record, so recNo below gives the grid row of its
    // expand button.
    ASSERT_TRUE(q->locate(u"cContractNumber", Value(contractNumber))) << contractNumber.toStdString();
    DataGrid *g = grid(reg, "grdMandateContracts");
    // The click lands in the centre of that row's button in the idMandateContract column.
    QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {},
                      g->buttonRect(q->recNo(), QStringLiteral("idMandateContract")).center());
    settle();
    ASSERT_TRUE(g->isExpanded());
}

Query *MandatesTest::gridSet(QWidget *screen, const char *gridName)
{
    DataGrid *g = grid(screen, gridName);
    // Returns null when the grid is missing or its dataset is not a Query, which is why addRow
    // asserts on the result.
    return g ? qobject_cast<Query *>(g->dataset()) : nullptr;
}

void MandatesTest::addRow(QWidget *screen, const char *gridName, const QList<QPair<QString, Value>> &values)
{
    Query *q = gridSet(screen, gridName);
    ASSERT_NE(q, nullptr);
    q->append();
    for (const auto &[field, value] : values)
        q->field(field).setValue(value);
    q->post();
    settle();
}

QStringList MandatesTest::shown(QWidget *screen, const char *gridName, const QString &field)
{
    QStringList out;
    DataGrid *g = grid(screen, gridName);
    const int c = g ? g->columnIndex(field) : -1;
    // A missing grid or column gives a one-item list naming the column, so a comparison fails with
    // a readable message instead of crashing.
    if (c < 0)
        return {QStringLiteral("<no column ") + field + u'>'};
    for (int r = 0; r < g->model()->rowCount(); ++r)
        out << g->model()->index(r, c).data().toString();
    return out;
}

int MandatesTest::userId(const QString &login)
{
    // Looks the login name up in tblSysUsers through a bound parameter.
    return scalar(QStringLiteral("select idUser from tblSysUsers where cUserLoginName = $1"), {login}).toInt();
}

}  // namespace qv::test
