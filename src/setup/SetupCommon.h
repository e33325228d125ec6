#pragma once

#include <QString>

#include <functional>

class QBoxLayout;
class QPushButton;
class QWidget;

namespace qv {

class Connection;
class Query;

// The working connection of the running program.
Connection *fncConSystem();

// Runs a command of a screen; an error it raises ends the command and is
// shown in the error box with its own text.
void prcRunCommand(const std::function<void()> &command);

// Re-runs a query with its current parameters (opens a closed one); the
// current row goes to the first row.
void prcRerun(Query &query);

// A push button with its name and caption, added to a button bar.
QPushButton *fncAddBarButton(QWidget *owner, QBoxLayout *bar, const char *name, const QString &caption);

}  // namespace qv
