#pragma once

#include "ShellTestSupport.h"

#include "widgets/Lookup.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

// The demo book in a database of its own, and the program signed in on it
// as a user with every right.
class PartiesTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    TfrmMain &frm() { return startUp->frmMain(); }
    TdmConnect &dm() { return startUp->dmConnect(); }
    QString scalar(const QString &sql, const QStringList &params = {}) { return db.session().scalar(sql, params); }
    void exec(const QString &sql, const QStringList &params = {}) { db.session().exec(sql, params); }

    // Clicks an item of the navigation pane; the screen it opened (or
    // re-activated), by the tab now selected.
    QWidget *clickNav(const char *item);
    QWidget *currentScreen();
    QString currentTabText();
    QStringList tabTexts();

    template <typename T> T *child(QWidget *screen, const char *name)
    {
        T *w = screen ? screen->findChild<T *>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(QWidget *screen, const char *button);
    QString idOf(const QString &table, const QString &codeColumn, const QString &code);

    TestDatabase db;
    ScriptedDialogs *dialogs = nullptr;
    std::unique_ptr<StartUp> startUp;
};

// Picks the row with this code in a lookup as a user would: typing it,
// then OK in the pick dialog or Enter in the drop-down.
void pick(LookupControl *box, const QString &code);
// Types a text into a lookup that is no pick: each dialog or drop-down the
// typing opens is cancelled.
void typeNoPick(LookupControl *box, const QString &text);
// Empties a lookup with the clear key.
void clearLookup(LookupControl *box);
void settle();

}  // namespace qv::test
