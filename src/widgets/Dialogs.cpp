/*
 * Every box goes through one process-wide Dialogs object kept in a function-local static slot.
 * instance() creates the Qt implementation on first use unless install() has already put another
 * service there. QtDialogs maps a box kind and button set onto a QMessageBox, or opens a
 * QInputDialog, over the active window. ScriptedDialogs records each box in shown_ and takes
 * answers from the front of a queue, so a test must queue its answers in the order the boxes
 * appear.
 */
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

#include <stdexcept>

namespace qv {

namespace {

std::unique_ptr<Dialogs> &slot()
{
    static std::unique_ptr<Dialogs> current;
    return current;
}

}  // namespace

Dialogs &Dialogs::instance()
{
    if (!slot())
        slot() = std::make_unique<QtDialogs>();
    return *slot();
}

// The previous service is destroyed here, so any reference taken earlier from instance() or
// installNew() no longer refers to a live object.
void Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    slot() = std::move(dialogs);
}

QString Dialogs::defaultCaption(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Information:
        return QStringLiteral("Information");
    case BoxKind::Error:
        return QStringLiteral("Error");
    case BoxKind::Warning:
        return QStringLiteral("Warning");
    case BoxKind::Confirmation:
        return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the four enumerators; the caption is then empty.
    return {};
}

QString fncInputPassword(const QString &caption, const QString &prompt, const QString &defaultText)
{
    // Cancel gives nullopt, and value_or turns it into the default text, so a caller cannot tell
    // Cancel from OK on the unchanged default.
    return Dialogs::instance().input(caption, prompt, defaultText, true).value_or(defaultText);
}

BoxAnswer QtDialogs::message(BoxKind kind, const QString &caption, const QString &text,
                             BoxButtons buttons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption.isEmpty() ? defaultCaption(kind) : caption);
    box.setText(text);
    switch (kind) {
    case BoxKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case BoxKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // Esc is mapped to Cancel, and every answer other than Yes is reported as Cancel.
    if (buttons == BoxButtons::YesCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::Cancel;
    }
    // Any other button set shows only OK and answers Ok, however the box was closed.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return BoxAnswer::Ok;
}

std::optional<QString> QtDialogs::input(const QString &caption, const QString &prompt,
                                        const QString &defaultText, bool masked)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               masked ? QLineEdit::Password : QLineEdit::Normal,
                                               defaultText, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

BoxAnswer ScriptedDialogs::message(BoxKind kind, const QString &caption, const QString &text,
                                   BoxButtons buttons)
{
    shown_.push_back({kind, caption.isEmpty() ? defaultCaption(kind) : caption, text});
    // Only an Ok at the front of the queue is consumed. For example, with [Ok, Yes] queued, info()
    // pops Ok and a following confirmYes() gets Yes; with [Yes] queued, info() leaves Yes for the
    // next question.
    if (buttons == BoxButtons::Ok) {
        // An OK-only box takes a queued Ok if the test queued one.
        if (!answers_.empty() && std::holds_alternative<BoxAnswer>(answers_.front()) &&
            std::get<BoxAnswer>(answers_.front()) == BoxAnswer::Ok)
            answers_.pop_front();
        return BoxAnswer::Ok;
    }
    if (answers_.empty() || !std::holds_alternative<BoxAnswer>(answers_.front()))
        throw std::logic_error("unexpected question box: " + text.toStdString());
    const BoxAnswer a = std::get<BoxAnswer>(answers_.front());
    answers_.pop_front();
    return a;
}

std::optional<QString> ScriptedDialogs::input(const QString &caption, const QString &prompt,
                                              const QString &, bool masked)
{
    // Input boxes are recorded as Information with the prompt as their text, so texts() lists the
    // prompt; the default text is not recorded.
    shown_.push_back({BoxKind::Information, caption, prompt, true, masked});
    // A queued BoxAnswer at the front also throws here, so message and input answers must be
    // queued in the exact order the boxes appear.
    if (answers_.empty() || !std::holds_alternative<std::optional<QString>>(answers_.front()))
        throw std::logic_error("unexpected input box: " + prompt.toStdString());
    auto a = std::get<std::optional<QString>>(answers_.front());
    answers_.pop_front();
    return a;
}

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Shown &s : shown_)
        out << s.text;
    return out;
}

ScriptedDialogs &ScriptedDialogs::installNew()
{
    auto scripted = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs &ref = *scripted;
    Dialogs::install(std::move(scripted));
    return ref;
}

}  // namespace qv
