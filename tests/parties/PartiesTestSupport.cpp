/*
 * Shared fixture and helpers for the party tests. SetUp loads the demo seed, adds a user with all
 * rights and runs StartUp with a scripted login, failing if the program ended; TearDown destroys
 * StartUp. Screen helpers find the active screen through the main form's tab bar, whose tab data
 * indexes IntegratedForms. Lookup helpers drive LookupEdit and LookupCombo from the keyboard as a
 * user would. Each UI step ends with settle, so queued events and deferred deletions run before
 * the next check.
 */
#include "PartiesTestSupport.h"

#include "data/Dataset.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTabBar>
#include <QTest>

namespace qv::test {

void settle()
{
    // Deferred deletes are flushed separately, so widgets closed by the last step are gone before
    // anything checks them.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PartiesTest::SetUp()
{
    // Each test gets fresh shell state. Boxes raised during login are cleared at the end of SetUp,
    // so a test sees only its own boxes.
    dialogs = &freshShellState();
    db.session().script(QStringLiteral("db/seed/demo.sql"));
    addUser(db.session(), TestUser{QStringLiteral("party_tester"), QStringLiteral("secret-1"), true, allRights()});
    startUp = std::make_unique<StartUp>();
    startUp->run({login(QStringLiteral("party_tester"), QStringLiteral("secret-1"))});
    // If start-up ended, for example because the login failed, the texts of the boxes it showed
    // become the failure message.
    ASSERT_FALSE(startUp->ended) << boxTexts(*dialogs).join(u'|').toStdString();
    dialogs->clear();
}

void PartiesTest::TearDown()
{
    // StartUp is destroyed first, and then settle runs the deletions this queues.
    startUp.reset();
    settle();
}

QWidget *PartiesTest::clickNav(const char *item)
{
    auto *b = frm().findChild<QPushButton *>(QString::fromLatin1(item));
    EXPECT_NE(b, nullptr) << item;
    if (!b)
        return nullptr;
    // A programmatic click still works on a hidden button, so the test checks visibility on its
    // own.
    EXPECT_FALSE(b->isHidden()) << item;
    b->click();
    settle();
    return currentScreen();
}

QWidget *PartiesTest::currentScreen()
{
    QTabBar *tabs = frm().tabBar();
    if (tabs->currentIndex() < 0)
        return nullptr;
    // Tab data holds an index into IntegratedForms, not the tab's position; an index of -1 means
    // no tab is open.
    const int tag = tabs->tabData(tabs->currentIndex()).toInt();
    return frm().IntegratedForms().at(static_cast<std::size_t>(tag)).tSubForm.data();
}

QString PartiesTest::currentTabText()
{
    return frm().tabBar()->tabText(frm().tabBar()->currentIndex());
}

QStringList PartiesTest::tabTexts()
{
    QStringList out;
    for (int i = 0; i < frm().tabBar()->count(); ++i)
        out << frm().tabBar()->tabText(i);
    return out;
}

void PartiesTest::click(QWidget *screen, const char *button)
{
    auto *b = child<QPushButton>(screen, button);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
    settle();
}

QString PartiesTest::idOf(const QString &table, const QString &codeColumn, const QString &code)
{
    // Builds the key column from the table name. For example, "mtblBorrower" drops 4 characters to
    // give idBorrower, and "tblSysCurrency" drops 6 to give idCurrency.
    const QString key = table.startsWith(QLatin1String("mtbl")) ? QStringLiteral("id") + table.mid(4)
                                                               : QStringLiteral("id") + table.mid(6);
    return scalar(QStringLiteral("select %1 from %2 where %3 = $1").arg(key, table, codeColumn), {code});
}

void pick(LookupControl *box, const QString &code)
{
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(code.isEmpty());
    box->setFocus();
    box->selectAll();  // typing replaces what the box shows
    if (auto *edit = qobject_cast<LookupEdit *>(box)) {
        // The first character opens the pick dialog. The rest goes into its search box, and the
        // row found must carry the code before OK is pressed.
        QTest::keyClick(box, code.at(0).toLatin1());
        settle();
        PickDialog *dialog = edit->pickDialog();
        ASSERT_NE(dialog, nullptr) << box->objectName().toStdString();
        QTest::keyClicks(dialog->searchEdit(), code.mid(1));
        ASSERT_EQ(box->list()->currentRow().asString(box->codeField()), code) << box->objectName().toStdString();
        dialog->accept();
        settle();
    } else if (auto *combo = qobject_cast<LookupCombo *>(box)) {
        // A combo takes the whole code in the box; the drop-down must be open, and Enter
        // (closeDropDown(true)) takes its row.
        QTest::keyClicks(box, code);
        settle();
        ASSERT_TRUE(combo->isDroppedDown()) << box->objectName().toStdString();
        ASSERT_EQ(box->list()->currentRow().asString(box->codeField()), code) << box->objectName().toStdString();
        combo->closeDropDown(true);
        settle();
    }
    ASSERT_EQ(box->text(), code);
}

void typeNoPick(LookupControl *box, const QString &text)
{
    ASSERT_NE(box, nullptr);
    box->setFocus();
    for (const QChar c : text) {
        // After each keystroke, any dialog or drop-down it opened is cancelled, so the text stays
        // typed but not picked.
        QTest::keyClick(box, c.toLatin1());
        settle();
        if (auto *edit = qobject_cast<LookupEdit *>(box)) {
            if (edit->pickDialog())
                edit->pickDialog()->reject();
        } else if (auto *combo = qobject_cast<LookupCombo *>(box)) {
            combo->closeDropDown(false);
        }
        settle();
    }
}

void clearLookup(LookupControl *box)
{
    ASSERT_NE(box, nullptr);
    // Ctrl+Delete is the clear key for a lookup.
    QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier);
    settle();
}

}  // namespace qv::test
