#pragma once

#include <QObject>

namespace qv {

// The statement module. Created at program start after the main window; it
// receives the statement document and its data when statements are built.
class TdmPrint : public QObject {
    Q_OBJECT
public:
    explicit TdmPrint(QObject *parent = nullptr);
};

}  // namespace qv
