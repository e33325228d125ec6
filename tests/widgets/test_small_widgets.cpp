// The named colours, the read-only look, the caption panel and the lamp.
#include "WidgetTestSupport.h"

#include "widgets/AppStyle.h"
#include "widgets/CaptionPanel.h"
#include "widgets/FieldEditors.h"
#include "widgets/Lamp.h"
#include "widgets/LaidOutText.h"
#include "widgets/Lookup.h"
#include "widgets/NamedColors.h"
#include "widgets/ReadOnlyLook.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

using namespace qv;
using namespace qv::test;

// Fixed colours must match their listed RGB values and report no palette role. System colours must
// read their group and role from whichever palette is passed, or from the application palette when
// none is given.
TEST(NamedColors, FixedColoursAreTheClassicValuesAndSystemOnesFollowThePalette)
{
    struct Fixed {
        NamedColor color;
        QRgb rgb;
    };
    const Fixed fixed[] = {{clMaroon, 0x800000}, {clGreen, 0x008000}, {clPurple, 0x800080},
                           {clTeal, 0x008080},   {clRed, 0xFF0000},   {clBlue, 0x0000FF}};
    for (const Fixed &f : fixed) {
        // Masking with 0xFFFFFF drops the alpha byte, so only red, green and blue are compared
        // against the table.
        EXPECT_EQ(namedColor(f.color).rgb() & 0xFFFFFF, f.rgb) << f.color;
        // A NoRole source means the colour is a constant and is not looked up in any palette.
        EXPECT_EQ(namedColorSource(f.color).role, QPalette::NoRole);
    }
    struct System {
        NamedColor color;
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    // Each system colour is paired with the group and role it must read; clGrayText is the one
    // taken from the Disabled group, the rest from Active.
    const System system[] = {{clGrayText, QPalette::Disabled, QPalette::WindowText},
                             {clHotLight, QPalette::Active, QPalette::Link},
                             {clHighlight, QPalette::Active, QPalette::Highlight},
                             {cl3DLight, QPalette::Active, QPalette::Midlight},
                             {clWindow, QPalette::Active, QPalette::Base},
                             {clWindowText, QPalette::Active, QPalette::Text}};
    // Each role gets its own colour: n = 0 gives (10, 50, 90), n = 1 gives (30, 50, 90), up to n =
    // 5 giving (110, 50, 90). A colour read from the wrong role therefore shows up as a wrong red
    // value.
    QPalette custom;
    int n = 0;
    for (const System &s : system)
        custom.setColor(s.group, s.role, QColor(10 + 20 * n++, 50, 90));
    // The counter is reset so the second loop rebuilds the same colour sequence, in the same
    // order, as the expected values.
    n = 0;
    for (const System &s : system) {
        EXPECT_EQ(namedColor(s.color, custom), QColor(10 + 20 * n++, 50, 90)) << s.color;
        // With no palette argument, namedColor must agree with the application palette for the
        // same group and role.
        EXPECT_EQ(namedColor(s.color), QApplication::palette().color(s.group, s.role)) << s.color;
    }
}

namespace {

// The look on and off again, with the box's own read-only state.
template <typename Box> void expectReadOnlyLookToggles(Box *box)
{
    // The helper runs for several box types, so the class name is attached to any failure to show
    // which box broke.
    SCOPED_TRACE(box->metaObject()->className());
    // Turning the look on must do two things together: set the box read-only, and give it clBlue
    // text on a cl3DLight base. Turning it off must restore editing and the clWindowText on
    // clWindow colours.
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

// Spin and date boxes must take the same read-only look as text boxes.
TEST(ReadOnlyLook, DateAndNumberBoxesTakeTheLookToo)
{
    QSpinBox spin;
    DateEdit date(false);
    expectReadOnlyLookToggles(&spin);
    expectReadOnlyLookToggles(&date);
}

// The calendar popup must not exist before the first press, and it must forward exactly one
// calendarClicked per click on every later popup.
TEST(DateEdit, TheCalendarIsMadeWhenItFirstPopsUpAndPassesOnItsClicks)
{
    DateEdit date(false);
    date.setDateValue(QDate(2026, 3, 10));
    date.resize(140, date.sizeHint().height());
    date.show();
    // Finding no QCalendarWidget child before any press shows that the calendar is created lazily.
    EXPECT_EQ(date.findChild<QCalendarWidget *>(), nullptr);
    QSignalSpy clicked(&date, &DateEdit::calendarClicked);
    // The press lands 4 pixels inside the right edge at mid-height, where the drop-down arrow
    // sits.
    const QPoint arrow(date.width() - 4, date.height() / 2);
    // The loop pops the calendar up twice. If clicks were forwarded once more on each popup, the
    // second emit would raise the count to 3 instead of 2.
    for (int popup = 0; popup < 2; ++popup) {
        QTest::mousePress(&date, Qt::LeftButton, {}, arrow);
        auto *calendar = date.findChild<QCalendarWidget *>();
        ASSERT_NE(calendar, nullptr);
        // The calendar opens on the date the box already holds.
        EXPECT_EQ(calendar->selectedDate(), QDate(2026, 3, 10));
        emit calendar->clicked(QDate(2026, 3, 10));  // once for each click, however often it popped up
        ASSERT_EQ(clicked.count(), popup + 1);
        EXPECT_EQ(clicked.back().at(0).toDate(), QDate(2026, 3, 10));
        // Hiding the popup's window lets the next press open it again.
        calendar->window()->hide();
    }
}

// An empty box's calendar opens on the program's today: the source
// installed (the server's date once signed in), else the workstation's date.
TEST(DateEdit, AnEmptyBoxStartsFromTheTodayOfItsSource)
{
    // There are three sources: one that returns a fixed server day, one that throws, and an empty
    // function. The last two must both fall back to the workstation's current date.
    const QDate serverDay(2031, 5, 6);
    const struct {
        const char *name;
        std::function<QDate()> source;
        QDate expected;
    } cases[] = {
        {"server", [serverDay] { return serverDay; }, serverDay},
        {"failing", []() -> QDate { throw std::runtime_error("no link"); }, QDate::currentDate()},
        {"none", {}, QDate::currentDate()},
    };
    for (const auto &c : cases) {
        // The today source is static and shared by every DateEdit, so it is reset after the loop
        // to keep it from leaking into other tests.
        DateEdit::setTodaySource(c.source);
        DateEdit date(false);
        // Clearing the box forces the popup to choose a start date of its own.
        date.clear();
        ASSERT_TRUE(date.isEmpty()) << c.name;
        date.resize(140, date.sizeHint().height());
        date.show();
        // Pressing the arrow on an empty box gives it the source's today as its value, which is
        // what the check below reads.
        QTest::mousePress(&date, Qt::LeftButton, {}, QPoint(date.width() - 4, date.height() / 2));
        EXPECT_EQ(date.value().date(), c.expected) << c.name;
        // The calendar is hidden only if the press actually created one.
        if (auto *calendar = date.findChild<QCalendarWidget *>())
            calendar->window()->hide();
    }
    // The source is reset to none for the tests that follow.
    DateEdit::setTodaySource({});
}

// A date typed as it is written lands as written: with or without its
// separators, into a filled box or an empty one, and a press on a part
// readies that part to be typed over.
TEST(DateEdit, ADateTypedAsWrittenLandsAsWritten)
{
    // Today is fixed so that whatever the box fills in for an empty value is the same on every
    // run.
    DateEdit::setTodaySource([] { return QDate(2026, 12, 13); });
    const struct {
        const char *name;
        bool empty;
        const char *typed;
        QDate expected;
    } cases[] = {
        {"filled, with separators", false, "2027-11-05", QDate(2027, 11, 5)},
        {"filled, digits only", false, "20271105", QDate(2027, 11, 5)},
        {"empty, with separators", true, "2027-11-05", QDate(2027, 11, 5)},
        {"empty, digits only", true, "20271105", QDate(2027, 11, 5)},
        {"one-digit month and day", false, "2027-3-4", QDate(2027, 3, 4)},
    };
    // Each case starts a fresh box, either filled or empty, focuses it, selects the year part and
    // types the whole date.
    for (const auto &c : cases) {
        DateEdit date(false);
        if (c.empty)
            date.clear();
        else
            date.setDateValue(QDate(2026, 12, 13));
        showAt(&date, 160, date.sizeHint().height());
        date.setFocus();
        // Selecting the year part first makes the typed text start at the beginning of the date.
        date.setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(&date, QString::fromLatin1(c.typed));
        // The shown text is printed on failure so a wrongly placed digit can be seen.
        EXPECT_EQ(date.value().date(), c.expected) << c.name << ": " << qPrintable(date.text());
    }
    // a press on the month, then the month typed
    DateEdit date(false);
    date.setDateValue(QDate(2026, 12, 13));
    showAt(&date, 160, date.sizeHint().height());
    // The press below goes to the inner line edit, which is where the text is laid out.
    auto *text = date.findChild<QLineEdit *>();
    // When the box shows year-month-day, the width of "2026-1" plus two pixels lands between the
    // month's two digits of "2026-12-13".
    QTest::mouseClick(text, Qt::LeftButton, {},
                      QPoint(text->fontMetrics().horizontalAdvance(QStringLiteral("2026-1")) + 2, text->height() / 2));
    // Queued events are processed so the press has selected the month before any typing starts.
    settle();
    QTest::keyClicks(&date, QStringLiteral("03"));
    // Only the month may change: typing "03" turns 2026-12-13 into 2026-03-13.
    EXPECT_EQ(date.value().date(), QDate(2026, 3, 13)) << qPrintable(date.text());
    DateEdit::setTodaySource({});
}

// A read-only box shows what it holds: an empty one stays empty whatever is
// pressed or typed on it.
TEST(DateEdit, AReadOnlyEmptyBoxStaysEmpty)
{
    // A source is installed so that a popup wrongly filling the box would produce a visible date.
    DateEdit::setTodaySource([] { return QDate(2031, 5, 6); });
    DateEdit date(false);
    date.clear();
    date.setReadOnly(true);
    date.resize(140, date.sizeHint().height());
    date.show();
    // Pressing the arrow of a read-only empty box must not fill it with today.
    QTest::mousePress(&date, Qt::LeftButton, {}, QPoint(date.width() - 4, date.height() / 2));
    EXPECT_TRUE(date.isEmpty()) << qPrintable(date.text());
    if (auto *calendar = date.findChild<QCalendarWidget *>())
        calendar->window()->hide();
    // A click near the left end followed by typing a year must leave the box empty as well.
    QTest::mouseClick(&date, Qt::LeftButton, {}, QPoint(10, date.height() / 2));
    QTest::keyClicks(&date, QStringLiteral("2027"));
    EXPECT_TRUE(date.isEmpty()) << qPrintable(date.text());
    // The source is reset so later tests start with none.
    DateEdit::setTodaySource({});
}

// Text and lookup boxes must take the look; a check box must be left exactly as it was.
TEST(ReadOnlyLook, TextAndLookupBoxesTakeTheLookOthersAreLeftAlone)
{
    QLineEdit edit;
    LookupCombo combo;
    LookupEdit pick;
    // LookupCombo and LookupEdit are passed as QLineEdit pointers, so the same helper checks them
    // as plain line edits.
    for (QLineEdit *box : std::initializer_list<QLineEdit *>{&edit, &combo, &pick})
        expectReadOnlyLookToggles(box);
    // a lookup's button is off with the look
    prcSetReadOnlyLook(&combo, true);
    // The drop-down action is found by its object name and dereferenced directly, so the combo
    // must have one.
    EXPECT_FALSE(combo.findChild<QAction *>(QStringLiteral("actDropDown"))->isEnabled());
    prcSetReadOnlyLook(&combo, false);
    EXPECT_TRUE(combo.findChild<QAction *>(QStringLiteral("actDropDown"))->isEnabled());

    // A check box keeps its palette and stays enabled, which shows the look is applied only to the
    // box types handled above.
    QCheckBox box;
    const QPalette before = box.palette();
    prcSetReadOnlyLook(&box, true);
    EXPECT_EQ(box.palette(), before);
    EXPECT_TRUE(box.isEnabled());
    // A null widget must be accepted and ignored.
    prcSetReadOnlyLook(nullptr, true);  // nothing to do, nothing breaks
}

// The caption band must show white bold text on its given colour, sit above the content, and
// follow later changes to both colour and text.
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
    // The content must start no higher than the bottom of the caption label.
    EXPECT_GE(content->y(), panel.captionLabel()->geometry().bottom());

    // The sample is taken 3 pixels inside the band's right edge at its vertical centre, a point
    // expected to show the band colour rather than text.
    const QImage image = panel.grab().toImage();
    const QRect band = panel.captionLabel()->geometry();
    EXPECT_EQ(image.pixelColor(band.right() - 3, band.center().y()), namedColor(clMaroon));
    // The white text is found with a tolerance of 10, so antialiased edges still count.
    EXPECT_TRUE(hasColorNear(image, band, QColor(Qt::white), 10));

    // The new colour and caption are set after the panel is shown; the band geometry read earlier
    // is reused to sample the repainted band.
    panel.setCaptionColor(namedColor(clHighlight));
    panel.setCaption(QStringLiteral("Deposit Accounts"));
    const QImage again = panel.grab().toImage();
    EXPECT_EQ(again.pixelColor(band.right() - 3, band.center().y()), namedColor(clHighlight));
    EXPECT_EQ(panel.captionLabel()->text(), QStringLiteral("Deposit Accounts"));
}

// An off lamp must paint red at its centre, and an on lamp green.
TEST(Lamp, ShowsGreenWhenOnAndRedWhenOff)
{
    Lamp lamp;
    showAt(&lamp, 16, 16);
    EXPECT_FALSE(lamp.isOn());
    // At a 16 by 16 size, pixel (8, 8) is the centre of the lamp.
    const auto centre = [&] { return lamp.grab().toImage().pixelColor(8, 8); };
    QColor c = centre();
    // The bounds are loose (above 150 against below 100) so shading and antialiasing do not
    // matter, only which channel dominates.
    EXPECT_GT(c.red(), 150);
    EXPECT_LT(c.green(), 100);
    lamp.setOn(true);
    c = centre();
    EXPECT_GT(c.green(), 120);
    EXPECT_LT(c.red(), 100);
}

// What a number box lets through as it is typed, for numeric(19,4), for a
// whole number and with no limit.
TEST(NumberValidator, RefusesKeystrokesPastTheColumnsDigits)
{
    // The pairs are integer digits and decimals. For numeric(19,4) that is 19 - 4 = 15 and 4; a
    // whole number is 10 and 0; -1 and -1 means no limit.
    const struct {
        int intDigits;
        int decimals;
        const char *text;
        QValidator::State state;
    } cases[] = {
        {15, 4, "", QValidator::Acceptable},
        {15, 4, "-", QValidator::Acceptable},  // the conversion tells it is no number
        {15, 4, "123456789012345", QValidator::Acceptable},
        {15, 4, "1234567890123456", QValidator::Invalid},
        {15, 4, "000000000000000001", QValidator::Acceptable},  // leading zeros hold nothing
        {15, 4, "1,234.5678", QValidator::Acceptable},
        {15, 4, "1.23456", QValidator::Invalid},
        {15, 4, "1.2.3", QValidator::Invalid},
        {15, 4, "1e5", QValidator::Invalid},
        {15, 4, "-.5", QValidator::Acceptable},
        {10, 0, "12.", QValidator::Invalid},
        {10, 0, "-2147483648", QValidator::Acceptable},
        {-1, -1, "123456789012345678901234.123456789", QValidator::Acceptable},
    };
    for (const auto &c : cases) {
        NumberValidator v(c.intDigits, c.decimals);
        QString text = QString::fromLatin1(c.text);
        // The cursor is placed at the end of the text, as if the last character had just been
        // typed.
        int pos = static_cast<int>(text.size());
        EXPECT_EQ(v.validate(text, pos), c.state) << c.text << " with " << c.intDigits << "/" << c.decimals;
    }
}

// For both orientations and at both ends of the range, the slider must be lighter than the groove,
// and its outline darker than the groove.
TEST(AppStyle, ScrollBarsShowTheSliderWhereTheBaseStylePutsIt)
{
    AppStyle style;
    for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
        QScrollBar bar(orientation);
        bar.setStyle(&style);
        // The bar is 16 pixels thick and 400 long, with a range of 1000 and a page step of 100, so
        // the slider is a fraction of the groove.
        bar.resize(orientation == Qt::Vertical ? QSize(16, 400) : QSize(400, 16));
        bar.setRange(0, 1000);
        bar.setPageStep(100);
        for (const int value : {0, 1000}) {
            bar.setValue(value);
            // The option is filled by hand with the bar's own values so the style computes the
            // same rectangles it uses when painting.
            QStyleOptionSlider option;
            option.initFrom(&bar);
            option.orientation = orientation;
            option.minimum = bar.minimum();
            option.maximum = bar.maximum();
            option.sliderPosition = option.sliderValue = value;
            option.pageStep = bar.pageStep();
            option.singleStep = bar.singleStep();
            if (orientation == Qt::Horizontal)
                option.state |= QStyle::State_Horizontal;
            const QRect slider = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
            const QRect groove = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, &bar);
            ASSERT_TRUE(slider.isValid());
            const QImage shot = bar.grab().toImage();
            // the slider is lighter than the groove, and its outline darker than both
            const QPoint inside = slider.center();
            // At value 0 the slider sits at the start, so the groove sample is taken 2 pixels in
            // from the groove's far corner; at 1000 it is taken from the near corner.
            const QPoint away = value == 0 ? groove.bottomRight() - QPoint(2, 2) : groove.topLeft() + QPoint(2, 2);
            // Only the coordinate along the bar is taken from that corner; the slider centre
            // supplies the cross coordinate, so the sample lies on the groove's middle line.
            const QPoint middleOfAway = orientation == Qt::Vertical ? QPoint(inside.x(), away.y())
                                                                    : QPoint(away.x(), inside.y());
            // This guard makes sure the groove sample really falls outside the slider before the
            // two are compared.
            ASSERT_FALSE(slider.contains(middleOfAway));
            const int sliderLight = qGray(shot.pixel(inside));
            const int grooveLight = qGray(shot.pixel(middleOfAway));
            EXPECT_GT(sliderLight, grooveLight) << orientation << " " << value;
            // The edge sample lies on the slider's leading edge, on the centre line, where the
            // outline is drawn.
            const QPoint edge = orientation == Qt::Vertical ? QPoint(inside.x(), slider.top())
                                                            : QPoint(slider.left(), inside.y());
            EXPECT_LT(qGray(shot.pixel(edge)), grooveLight) << orientation << " " << value;
        }
    }
}

// A tab page's frame, laid out from a small picture of it, is the frame the
// base style draws, pixel for pixel, at any size and with the tabs on any side.
TEST(AppStyle, TabPageFramesMatchTheBaseStylesPixelForPixel)
{
    // For each tab side and size, the frame is drawn by both styles onto identical images, and the
    // images must be equal.
    AppStyle style;
    // The base style is created from the style factory and owned by the test, which deletes it at
    // the end.
    QStyle *base = QStyleFactory::create(QStringLiteral("Fusion"));
    ASSERT_NE(base, nullptr);
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("One"));
    for (const QTabBar::Shape shape : {QTabBar::RoundedNorth, QTabBar::RoundedSouth, QTabBar::RoundedWest}) {
        // Besides an ordinary size, the sizes include one very narrow, one very flat, and a 14 by
        // 14 frame with almost no inside.
        for (const QSize size : {QSize(400, 300), QSize(15, 900), QSize(1200, 14), QSize(14, 14)}) {
            QStyleOptionTabWidgetFrame option;
            option.initFrom(&tabs);
            option.shape = shape;
            // With the rect at (3, 5) in an image size + (8, 10), the frame has margins of 3 left,
            // 5 right, 5 top and 5 bottom, so drawing outside the rect would show up as a
            // difference.
            option.rect = QRect(QPoint(3, 5), size);
            const auto draw = [&](QStyle *s) {
                QImage image(size + QSize(8, 10), QImage::Format_RGB32);
                // Both images start filled with the same window colour, so only what each style
                // draws can differ.
                image.fill(option.palette.window().color());
                QPainter p(&image);
                s->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, &tabs);
                return image;
            };
            const QImage ours = draw(&style);
            const QImage theirs = draw(base);
            EXPECT_EQ(ours, theirs) << "shape " << shape << " size " << size.width() << "x" << size.height();
        }
    }
    // The style created by the factory is freed here.
    delete base;
}

// Which captions are drawn from kept layouts and which go to the base style:
// the flags a label, button or list passes for a plain one-line caption are
// taken; anything that could come out differently is refused.
TEST(AppStyle, KeptLayoutsTakeOnlyPlainOneLineCaptions)
{
    QImage image(300, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setLayoutDirection(Qt::LeftToRight);  // as a widget's painter has it
    const QRect box(0, 0, 300, 40);
    // These are the flag sets a label and a push button pass for a plain caption.
    const int label = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight;
    const int button = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::AlignAbsolute;
    struct Case {
        const char *what;
        QString text;
        int flags;
        QRect rect;
        bool taken;
    };
    // Each case states whether drawLaidOutText is expected to draw the caption itself (true) or
    // refuse it (false).
    const Case cases[] = {
        {"a label", QStringLiteral("Maturity Date"), label, box, true},
        {"a button", QStringLiteral("Approve Trace"), button, box, true},
        {"a right-aligned amount", QStringLiteral("-35,931,401.07"), Qt::AlignRight | Qt::AlignVCenter, box, true},
        {"a mnemonic", QStringLiteral("&Cancel"), button, box, false},
        {"a tab in the text", QStringLiteral("Rate\tBase"), label, box, false},
        {"two lines", QStringLiteral("Two\nlines"), label, box, false},
        {"word wrap", QStringLiteral("Maturity Date"), label | Qt::TextWordWrap, box, false},
        {"right to left forced", QStringLiteral("Maturity Date"), Qt::AlignLeft | Qt::TextForceRightToLeft, box,
         false},
        {"a right-to-left word inside", QStringLiteral("Borrower \u05d0\u05d1 Ltd"), label, box, false},
        {"too long for its box", QStringLiteral("A caption far too long for its box"), label, QRect(0, 0, 60, 20),
         false},
        {"no text", QString(), label, box, false},
    };
    // The call's result tells whether the caption was drawn from a kept layout.
    for (const Case &c : cases)
        EXPECT_EQ(drawLaidOutText(&painter, c.rect, c.flags, c.text), c.taken) << c.what;
}

// Captions drawn from their kept layouts are the captions the base style
// draws, pixel for pixel: labels in every alignment, enabled and not, bold
// and large, buttons, boxes, tabs, a group's title, a list's current text
// and a table's header; a caption with a mnemonic, one that does not fit and
// one of two lines go to the base style and are the same too.
TEST(AppStyle, CaptionsFromKeptLayoutsMatchTheBaseStylesPixelForPixel)
{
    AppStyle style;
    QWidget page;
    auto *grid = new QGridLayout(&page);
    int row = 0;
    // The helper adds a fixed-size label in the next free grid row and returns it so the caller
    // can adjust it further.
    const auto label = [&](const QString &text, Qt::Alignment alignment, QSize size) {
        auto *l = new QLabel(text, &page);
        l->setAlignment(alignment);
        l->setFixedSize(size);
        grid->addWidget(l, row++, 0);
        return l;
    };
    // The caption mixes digits, punctuation and the descending letters g and y, so any error in
    // vertical placement changes pixels.
    const QString caption = QStringLiteral("Maturity Date (1.5%) gy");
    const Qt::Alignment alignments[] = {Qt::AlignLeft | Qt::AlignVCenter,   Qt::AlignRight | Qt::AlignVCenter,
                                        Qt::AlignHCenter | Qt::AlignVCenter, Qt::AlignLeft | Qt::AlignTop,
                                        Qt::AlignRight | Qt::AlignBottom,   Qt::AlignCenter};
    // Six alignments at four heights give 24 labels; the heights are both odd and even, which
    // changes how centring splits the spare space.
    for (const Qt::Alignment a : alignments)
        for (const int height : {15, 16, 23, 40})
            label(caption, a, QSize(221, height));
    // A disabled label checks the greyed text colour.
    label(caption, Qt::AlignLeft, QSize(230, 19))->setEnabled(false);
    QLabel *bold = label(caption, Qt::AlignCenter, QSize(300, 31));
    QFont boldFont = bold->font();
    boldFont.setBold(true);
    // The bold label's point size is multiplied by 1.5, so a larger font is covered too.
    boldFont.setPointSizeF(boldFont.pointSizeF() * 1.5);
    bold->setFont(boldFont);
    // A caption too long for its box and a two-line caption are meant to go to the base style, and
    // must still match.
    label(QStringLiteral("A caption far too long for its box"), Qt::AlignLeft | Qt::AlignVCenter, QSize(60, 20));
    label(QStringLiteral("Two\nlines"), Qt::AlignLeft | Qt::AlignTop, QSize(120, 40));
    label(QStringLiteral("-35,931,401.07"), Qt::AlignRight | Qt::AlignVCenter, QSize(150, 21));
    grid->addWidget(new QPushButton(QStringLiteral("Approve Trace"), &page), row++, 0);
    grid->addWidget(new QPushButton(QStringLiteral("&Cancel"), &page), row++, 0);
    auto *box = new QCheckBox(QStringLiteral("Pending"), &page);
    box->setChecked(true);
    grid->addWidget(box, row++, 0);
    grid->addWidget(new QRadioButton(QStringLiteral("Open Accounts"), &page), row++, 0);
    auto *group = new QGroupBox(QStringLiteral("Current Rates"), &page);
    group->setMinimumSize(200, 40);
    grid->addWidget(group, row++, 0);
    auto *tabs = new QTabWidget(&page);
    tabs->addTab(new QWidget, QStringLiteral("Account Information"));
    // The doubled ampersand shows a literal ampersand instead of marking a mnemonic.
    tabs->addTab(new QWidget, QStringLiteral("Contact && Address Details"));
    tabs->setMinimumSize(400, 60);
    grid->addWidget(tabs, row++, 0);
    auto *list = new QComboBox(&page);
    list->addItems({QStringLiteral("Debit"), QStringLiteral("Credit")});
    grid->addWidget(list, row++, 0);
    auto *table = new QTableWidget(2, 3, &page);
    table->setHorizontalHeaderLabels({QStringLiteral("Loan #"), QStringLiteral("Balance"), QStringLiteral("CCY")});
    table->setMinimumSize(330, 90);
    grid->addWidget(table, row++, 0);

    // The style is set on every child as well, because setting a widget's style does not carry
    // over to its existing children.
    page.setStyle(&style);
    for (QWidget *w : page.findChildren<QWidget *>())
        w->setStyle(&style);
    // The layout is settled once before the grabs, so both images share the same geometry.
    page.adjustSize();
    // The same widget tree is grabbed with kept layouts off and then on, so only the way text is
    // drawn can differ between the two images.
    style.setItemTextFromLayouts(false);
    const QImage theirs = page.grab().toImage();
    style.setItemTextFromLayouts(true);
    const QImage ours = page.grab().toImage();
    ASSERT_EQ(ours.size(), theirs.size());
    int differing = 0;
    QPoint first(-1, -1);
    // Every differing pixel is counted; differing++ == 0 is true only for the first one, whose
    // position goes into the failure message.
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x)
            if (ours.pixel(x, y) != theirs.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
}

