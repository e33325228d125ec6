/*
 * Gives the statement module object the name dmPrint, by which it can be found.
 */
#include "shell/TdmPrint.h"

namespace qv {

TdmPrint::TdmPrint(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmPrint"));
}

}  // namespace qv
