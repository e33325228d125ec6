// The named colours, the read-only look, the caption panel and the lamp.
#include "WidgetTestSupport.h"

#include "widgets/CaptionPanel.h"
#include "widgets/Lamp.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/FieldEditors.h"
#include "widgets/ReadOnlyLook.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>

using namespace qv;
using namespace qv::test;

TEST(NamedColors, FixedColoursAreTheClassicValuesAndSystemOnesFollowThePalette)
{
    struct Fixed {
        NamedColor color;
        QRgb rgb;
    };
    const Fixed fixed[] = {{clMaroon, 0x800000}, {clGreen, 0x008000}, {clPurple, 0x800080},
                           {clTeal, 0x008080},   {clRed, 0xFF0000},   {clBlue, 0x0000FF}};
    for (const Fixed &f : fixed) {
        EXPECT_EQ(namedColor(f.color).rgb() & 0xFFFFFF, f.rgb) << f.color;
        EXPECT_EQ(namedColorSource(f.color).role, QPalette::NoRole);
    }
    struct System {
        NamedColor color;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    const System system[] = {{clGrayText, QPalette::Disabled, QPalette::WindowText},
                             {clHotLight, QPalette::Active, QPalette::Link},
                             {clHighlight, QPalette::Active, QPalette::Highlight},
                             {cl3DLight, QPalette::Active, QPalette::Midlight},
                             {clWindow, QPalette::Active, QPalette::Base},
                             {clWindowText, QPalette::Active, QPalette::Text}};
    QPalette custom;
    int n = 0;
    for (const System &s : system)
        custom.setColor(s.group, s.role, QColor(10 + 20 * n++, 50, 90));
    n = 0;
    for (const System &s : system) {
        EXPECT_EQ(namedColor(s.color, custom), QColor(10 + 20 * n++, 50, 90)) << s.color;
        EXPECT_EQ(namedColor(s.color), QApplication::palette().color(s.group, s.role)) << s.color;
    }
}

namespace {

// The look on and off again, with the box's own read-only state.
template <typename Box> void expectReadOnlyLookToggles(Box *box)
{
    SCOPED_TRACE(box->metaObject()->className());
    prcSetReadOnlyLook(box, true);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), namedColor(clBlue));
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Base), namedColor(cl3DLight));
    prcSetReadOnlyLook(box, false);
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), namedColor(clWindowText));
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Base), namedColor(clWindow));
}

}  // namespace

TEST(ReadOnlyLook, DateAndNumberBoxesTakeTheLookToo)
{
    QSpinBox spin;
    DateEdit date(false);
    expectReadOnlyLookToggles(&spin);
    expectReadOnlyLookToggles(&date);
}

TEST(ReadOnlyLook, TextAndLookupBoxesTakeTheLookOthersAreLeftAlone)
{
    QLineEdit edit;
    LookupCombo combo;
    LookupEdit pick;
    for (QLineEdit *box : std::initializer_list<QLineEdit *>{&edit, &combo, &pick})
        expectReadOnlyLookToggles(box);
    // a lookup's button is off with the look
    prcSetReadOnlyLook(&combo, true);
    EXPECT_FALSE(combo.findChild<QAction *>(QStringLiteral("actDropDown"))->isEnabled());
    prcSetReadOnlyLook(&combo, false);
    EXPECT_TRUE(combo.findChild<QAction *>(QStringLiteral("actDropDown"))->isEnabled());

    QCheckBox box;
    const QPalette before = box.palette();
    prcSetReadOnlyLook(&box, true);
    EXPECT_EQ(box.palette(), before);
    EXPECT_TRUE(box.isEnabled());
    prcSetReadOnlyLook(nullptr, true);  // nothing to do, nothing breaks
}

TEST(CaptionPanel, BandShowsTheCaptionWhiteAndBoldOnItsColour)
{
    CaptionPanel panel(QStringLiteral("Loan Accounts"), namedColor(clMaroon));
    auto *content = new QLabel(QStringLiteral("content"));
    panel.setWidget(content);
    showAt(&panel, 300, 120);
    EXPECT_EQ(panel.caption(), QStringLiteral("Loan Accounts"));
    EXPECT_TRUE(panel.captionLabel()->font().bold());
    EXPECT_EQ(panel.captionTextColor(), QColor(Qt::white));
    EXPECT_EQ(content->parentWidget(), &panel);
    EXPECT_GE(content->y(), panel.captionLabel()->geometry().bottom());

    const QImage image = panel.grab().toImage();
    const QRect band = panel.captionLabel()->geometry();
    EXPECT_EQ(image.pixelColor(band.right() - 3, band.center().y()), namedColor(clMaroon));
    EXPECT_TRUE(hasColorNear(image, band, QColor(Qt::white), 10));

    panel.setCaptionColor(namedColor(clHighlight));
    panel.setCaption(QStringLiteral("Deposit Accounts"));
    const QImage again = panel.grab().toImage();
    EXPECT_EQ(again.pixelColor(band.right() - 3, band.center().y()), namedColor(clHighlight));
    EXPECT_EQ(panel.captionLabel()->text(), QStringLiteral("Deposit Accounts"));
}

TEST(Lamp, ShowsGreenWhenOnAndRedWhenOff)
{
    Lamp lamp;
    showAt(&lamp, 16, 16);
    EXPECT_FALSE(lamp.isOn());
    const auto centre = [&] { return lamp.grab().toImage().pixelColor(8, 8); };
    QColor c = centre();
    EXPECT_GT(c.red(), 150);
    EXPECT_LT(c.green(), 100);
    lamp.setOn(true);
    c = centre();
    EXPECT_GT(c.green(), 120);
    EXPECT_LT(c.red(), 100);
}
