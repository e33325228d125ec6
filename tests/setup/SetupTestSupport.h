#pragma once

#include "ShellTestSupport.h"

#include <QDialog>
#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace qv {
class LookupCombo;
}  // namespace qv

namespace qv::test {

inline const QString kAdminPassword = QStringLiteral("Adm1n-pass");

// A test with its own database, signed in through the login as "admin"
// (every right), with scripted boxes.
class SetupTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Ends the running program and signs in again; false when the login
    // did not get through to the main window.
    bool signIn(const QString &user, const QString &password);
    TfrmMain &frm() { return su->frmMain(); }

    // Clicks an item of the navigation pane (answering the access code
    // first when asked to) and answers the screen of the selected tab.
    QWidget *openFromNav(const char *item, bool accessCode = false);
    QWidget *currentScreen();
    int tabCount();

    PgSession &sql() { return db.session(); }
    QString scalar(const QString &query) { return sql().scalar(query); }

    TestDatabase db;
    std::unique_ptr<StartUp> su;
    ScriptedDialogs *dialogs = nullptr;
};

template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << "no " << name;
    return w;
}

// Runs action; the modal dialog it brings up is handed to step, which must
// leave it closed. Answers whether a dialog came up.
bool withModal(const std::function<void()> &action, const std::function<void(QDialog &)> &step);

// Types into a line edit of a dialog as a user would (replacing its text).
void typeInto(QWidget *editor, const QString &text);
// Types into a lookup combo and takes the row the drop-down shows.
void pick(LookupCombo *lookup, const QString &typed);
void press(QDialog &dialog, const char *button);
void settle();

}  // namespace qv::test
