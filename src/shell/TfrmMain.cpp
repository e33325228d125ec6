#include "shell/TfrmMain.h"

#include "common/Settings.h"
#include "common/VersionInfo.h"

#include <QLabel>
#include <QStatusBar>
#include <QVector>

#include <libpq-fe.h>

namespace qv {

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent), lblDatabase_(new QLabel(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("QuorVane %1").arg(QStringLiteral(QV_VERSION_TEXT)));
    lblDatabase_->setObjectName(QStringLiteral("lblDatabase"));
    lblDatabase_->setAlignment(Qt::AlignCenter);
    lblDatabase_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setCentralWidget(lblDatabase_);
    resize(900, 600);
}

void TfrmMain::probeDatabase()
{
    const DbSettings settings = DbSettings::load();
    const auto params = settings.connectionParameters();
    QVector<const char *> keys, values;
    for (const auto &[k, v] : params) {
        keys.append(k.constData());
        values.append(v.constData());
    }
    keys.append(nullptr);
    values.append(nullptr);

    PGconn *conn = PQconnectdbParams(keys.constData(), values.constData(), 0);
    if (PQstatus(conn) == CONNECTION_OK) {
        PGresult *res = PQexec(conn, "select current_database(), version()");
        const QString db = QString::fromUtf8(PQgetvalue(res, 0, 0));
        const QString version = QString::fromUtf8(PQgetvalue(res, 0, 1));
        PQclear(res);
        lblDatabase_->setText(tr("Connected to database \"%1\" on %2\n%3")
                                  .arg(db, settings.host, version));
        statusBar()->showMessage(settings.describe());
    } else {
        lblDatabase_->setText(tr("Could not connect to the database on %1:\n%2")
                                  .arg(settings.describe(),
                                       QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
    }
    PQfinish(conn);
}

}  // namespace qv
