#pragma once

// The workspace of the main window as the screens see it: opening screens by
// class name, the parameter lists handed to them, renaming and closing their
// tabs. The main window implements it; header only, so that the screen
// libraries depend on it without depending on the shell.
//
// A screen is a QWidget created by its registered factory with its host
// panel as owner; its window title is its own caption. Its show handler is a
// slot (or Q_INVOKABLE) `void FormShow()`, which the workspace calls once,
// when the screen has been placed in its tab with its tag (fncFormTag) and
// its parameter list (fncFormParamList) in place. Selecting its tab later
// only shows its panel again. Its close handler is closeEvent; it should
// set Qt::WA_DeleteOnClose or leave the freeing to the workspace, which
// frees the host panel and the screen with it.

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace qv {

// Type tags of workspace parameters.
inline const QString kParamInteger = QStringLiteral("Integer");    // int
inline const QString kParamLargeInt = QStringLiteral("LargeInt");  // qint64
inline const QString kParamString = QStringLiteral("String");      // QString

// One named parameter of a list.
struct TIntegratedForm_Params {
    QString cParamName;
    QString cParamType;  // kParamInteger, kParamLargeInt or kParamString
    QVariant param;
};

// One screen opened since the workspace was last emptied; its index is the
// screen's tag. A closed screen's record stays with "FREE_" before its class
// name and nothing else set.
struct TIntegratedForms {
    QString cClassName;
    QPointer<QWidget> tPanel;    // the host panel; empty once closed
    QPointer<QWidget> tSubForm;  // the screen; empty once closed
    QString sTabCaption;
    int Index_ParamArray = -1;  // its parameter list, -1 for none
};

class TWorkspace {
public:
    virtual ~TWorkspace() = default;

    // The workspace of the running program; nullptr before the main window
    // exists.
    static TWorkspace *instance() { return current_; }

    // Opens a screen of a registered class in a new tab, or with
    // bOpenExisting selects the open one of that class. Answers the screen's
    // tag (-1 when an open one has no tab). A class that is not registered
    // raises qv::Error.
    virtual int fncCreateForm_(const QString &cClassName, bool bOpenExisting,
                               const QString &sCustomTabCaption, int iParamArrayIndex) = 0;

    // Parameter lists: create one, add to it, read from it, empty it.
    virtual int fncCreateParamList() = 0;
    virtual int fncCreateParameter(int ListID, const QString &cParamName, const QString &cParamType,
                                   const QVariant &param) = 0;
    virtual bool fncGetParameter(int ListID, const QString &cParamName, const QString &cParamType,
                                 QVariant &param) const = 0;
    virtual void prcClearParamList(int ListID) = 0;

    // The parameter list of the screen with this tag; -1 when it has none.
    virtual int fncFormParamList(int FormTagNo) const = 0;

    virtual void prcUpdateTabCaption(int Index_FormArray, const QString &sTabNewCaption) = 0;
    virtual void prcCloseForm_FromTagNo(int FormTagNo) = 0;

protected:
    TWorkspace() = default;
    static void setInstance(TWorkspace *workspace) { current_ = workspace; }

private:
    static inline TWorkspace *current_ = nullptr;
};

// The tag the workspace gave a screen; -1 for a widget it did not open.
inline int fncFormTag(const QWidget *form)
{
    const QVariant tag = form ? form->property("Tag") : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

// The workspace and parameter list of a screen being shown; false when
// there is no workspace or the screen was opened without a list.
inline bool fncScreenParamList(const QWidget *form, const TWorkspace *&ws, int &listId)
{
    ws = TWorkspace::instance();
    listId = ws ? ws->fncFormParamList(fncFormTag(form)) : -1;
    return listId != -1;
}

// Readers for a screen's show handler: each keeps the field as it is when
// the list lacks the parameter or holds it under another type tag.
inline void prcReadParameter(const TWorkspace &ws, int listId, const QString &name, int &field)
{
    QVariant v;
    if (ws.fncGetParameter(listId, name, kParamInteger, v)) {
        bool ok = false;
        const int x = v.toInt(&ok);
        if (ok)
            field = x;
    }
}

inline void prcReadParameter(const TWorkspace &ws, int listId, const QString &name, qint64 &field)
{
    QVariant v;
    if (ws.fncGetParameter(listId, name, kParamLargeInt, v)) {
        bool ok = false;
        const qint64 x = v.toLongLong(&ok);
        if (ok)
            field = x;
    }
}

inline void prcReadParameter(const TWorkspace &ws, int listId, const QString &name, QString &field)
{
    QVariant v;
    if (ws.fncGetParameter(listId, name, kParamString, v))
        field = v.toString();
}

}  // namespace qv
