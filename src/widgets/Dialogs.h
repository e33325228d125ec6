#pragma once

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace qv {

enum class BoxKind { Information, Error, Warning, Confirmation };
enum class BoxButtons { Ok, YesCancel };
enum class BoxAnswer { Ok, Yes, Cancel };

// Every box the screens show goes through this service, so tests can replace
// it with a scripted one. Install one per process with Dialogs::install; the
// default is the Qt implementation.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box. An empty caption takes the kind's own ("Information", …).
    virtual BoxAnswer message(BoxKind kind, const QString &caption, const QString &text,
                              BoxButtons buttons) = 0;
    // A modal input box; nullopt when cancelled. A masked one shows "*" for
    // each character typed.
    virtual std::optional<QString> input(const QString &caption, const QString &prompt,
                                         const QString &defaultText, bool masked) = 0;

    void info(const QString &text) { message(BoxKind::Information, {}, text, BoxButtons::Ok); }
    void error(const QString &text) { message(BoxKind::Error, {}, text, BoxButtons::Ok); }
    void warning(const QString &text) { message(BoxKind::Warning, {}, text, BoxButtons::Ok); }
    // A confirmation-type box with a single OK button (validation messages).
    void confirmOk(const QString &text) { message(BoxKind::Confirmation, {}, text, BoxButtons::Ok); }
    // Yes and Cancel; true on Yes.
    bool confirmYes(const QString &text)
    {
        return message(BoxKind::Confirmation, {}, text, BoxButtons::YesCancel) == BoxAnswer::Yes;
    }
    // The classic input box: the default comes back on Cancel.
    QString inputBox(const QString &caption, const QString &prompt, const QString &defaultText)
    {
        return input(caption, prompt, defaultText, false).value_or(defaultText);
    }

    static Dialogs &instance();
    static void install(std::unique_ptr<Dialogs> dialogs);
    static QString defaultCaption(BoxKind kind);
};

// The masked input box: the text entered on OK, the default on Cancel.
QString fncInputPassword(const QString &caption, const QString &prompt, const QString &defaultText);

// Boxes on Qt's message boxes and input dialog, over the active window.
class QtDialogs : public Dialogs {
public:
    BoxAnswer message(BoxKind kind, const QString &caption, const QString &text,
                      BoxButtons buttons) override;
    std::optional<QString> input(const QString &caption, const QString &prompt,
                                 const QString &defaultText, bool masked) override;
};

// For tests: records every box and answers from a queue. An OK-only box needs
// no answer; a question or input box with nothing queued throws, so a test
// never hangs on a box it did not expect.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        BoxKind kind;
        QString caption;
        QString text;
        bool isInput = false;
        bool masked = false;
    };
    // nullopt as an input answer means Cancel.
    using Answer = std::variant<BoxAnswer, std::optional<QString>>;

    BoxAnswer message(BoxKind kind, const QString &caption, const QString &text,
                      BoxButtons buttons) override;
    std::optional<QString> input(const QString &caption, const QString &prompt,
                                 const QString &defaultText, bool masked) override;

    void answer(BoxAnswer a) { answers_.emplace_back(a); }
    void answerInput(std::optional<QString> text) { answers_.emplace_back(std::move(text)); }

    const std::vector<Shown> &shown() const { return shown_; }
    // The texts of the boxes shown so far, in order (input boxes give their prompt).
    QStringList texts() const;
    void clear() { shown_.clear(); answers_.clear(); }
    std::size_t pendingAnswers() const { return answers_.size(); }

    // Installs a fresh scripted service and returns it (owned by Dialogs).
    static ScriptedDialogs &installNew();

private:
    std::vector<Shown> shown_;
    std::deque<Answer> answers_;
};

}  // namespace qv
