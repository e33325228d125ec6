#pragma once

#include "TestDatabase.h"

#include "data/Connection.h"
#include "data/Query.h"
#include "widgets/Dialogs.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

class QWidget;

namespace qv::test {

// A test with its own database, a connection through the program's data
// layer, and scripted boxes.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A query on the test connection, not yet open.
    std::unique_ptr<Query> query(const QString &sql);
    // Runs SQL on the raw session (fixtures and checks).
    QString scalar(const QString &sql);
    void exec(const QString &sql);

    // Borrowers-like list of accounts: six rows with a status, a balance, an
    // active flag and a maturity date; and a list of market segments.
    void createAccounts();
    void createSegments();

    TestDatabase db;
    std::unique_ptr<Connection> con;
    ScriptedDialogs *dialogs = nullptr;
};

// Shows a widget at a size and lets it lay out and paint.
void showAt(QWidget *widget, int width, int height);
void settle();
void click(QWidget *widget, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton);
// Whether the image holds a pixel near the colour (each channel within tolerance) in the rectangle.
bool hasColorNear(const QImage &image, const QRect &rect, const QColor &color, int tolerance = 60);

}  // namespace qv::test
