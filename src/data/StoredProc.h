#pragma once

#include "data/Connection.h"
#include "data/Param.h"

#include <QObject>
#include <QString>

namespace qv {

// A stored procedure called as CALL name($1, ..., $n). Its parameter list is
// declared by the program or fetched from the server (refreshParams());
// either way "@RETURN_VALUE" comes first and reads 0 after a call. Inputs
// are set by "@Name" without regard to case; inputs left unset go as NULL.
// After execProc() the input-output and output parameters hold what the
// procedure answered; reading a NULL one as text or a number raises.
class StoredProc : public QObject {
    Q_OBJECT
public:
    explicit StoredProc(Connection *connection, const QString &procName = {}, QObject *parent = nullptr);

    void setProcName(const QString &name);
    const QString &procName() const { return procName_; }

    ParamList &params() { return params_; }
    const ParamList &params() const { return params_; }
    Param &param(QStringView name) { return params_.byName(name); }

    // A declared parameter, after the ones already there.
    Param &addParam(const QString &name, DataType type, ParamDirection direction = ParamDirection::Input,
                    int size = 0);
    // Leaves only "@RETURN_VALUE".
    void clearParams();
    // The list as the server declares the procedure (names, modes, types),
    // all values unset. Raises when there is no such procedure, or several.
    void refreshParams();

    void execProc();
    // A call holds no cursor, so there is nothing to release; values stay
    // until they are set again.
    void close() {}

private:
    QByteArray callName() const;

    Connection *connection_;
    QString procName_;
    ParamList params_;
};

}  // namespace qv
