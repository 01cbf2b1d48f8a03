// Every caption of the main window and the settings dialog shows whole in
// its control, measured with the control's real font against the room its
// style leaves for text; texts longer than a status panel show whole in
// its tooltip.

#include "support/windowfixture.h"

#include "animation/animationbuttons.h"
#include "gui/settingsdialog.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"
#include "core/textnumbers.h"
#include "gui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

// The width a text needs in a font: its advance, or its ink where a glyph
// (an italic one) reaches past the advance.
int neededWidth(const QFontMetrics &metrics, const QString &text)
{
    const QRect ink = metrics.boundingRect(text);
    return qMax(metrics.horizontalAdvance(text), ink.x() + ink.width());
}

// The room a label leaves for text: its contents, less its margin and, on
// the side it is aligned to, its indent (half an "x" when it has a frame
// and no indent of its own).
QRect labelRoom(const QLabel *label)
{
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                -label->margin());
    int indent = label->indent();
    if (indent < 0)
        indent = label->frameWidth() > 0 ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    if (label->alignment() & Qt::AlignLeft)
        room.setLeft(room.left() + indent);
    if (label->alignment() & Qt::AlignRight)
        room.setRight(room.right() - indent);
    return room;
}

QRect checkBoxRoom(const QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    // Beside the indicator and the spacing that follows it.
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
}

QRect pushButtonRoom(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    // The style's margin around the caption, split between both sides.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    return contents.adjusted(margin / 2, 0, -(margin - margin / 2), 0);
}

QRect comboBoxRoom(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    // The field beside the arrow, less the pixel the label keeps each side.
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
        .adjusted(1, 0, -1, 0);
}

// The faces draw their caption inside a 3-pixel bevel.
QRect faceRoom(const FaceButton *button)
{
    return button->rect().adjusted(3, 0, -3, 0);
}

} // namespace

class TestCaptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void captionShowsWhole_data();
    void captionShowsWhole();
    void statusPanelTooltipIsTheWholeText_data();
    void statusPanelTooltipIsTheWholeText();

private:
    std::unique_ptr<WindowFixture> f;
};

void TestCaptions::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));   // "62,5 °C"
    f = std::make_unique<WindowFixture>();
    QVERIFY(f->start());
    f->window->settingsDialog()->show();
    QVERIFY(QTest::qWaitForWindowExposed(f->window->settingsDialog()));
}

void TestCaptions::cleanupTestCase()
{
    f.reset();
    QLocale::setDefault(QLocale::c());
}

void TestCaptions::captionShowsWhole_data()
{
    QTest::addColumn<bool>("inDialog");
    QTest::addColumn<QString>("name");
    // Put into the control first: a status panel's text, or the alarm
    // temperature of the banner. Empty: the control's own caption.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("italic");   // an animation button's active mark

    const auto own = [](bool dialog, const char *name) {
        QTest::addRow("%s %s", dialog ? "dialog" : "window", name) << dialog << QString::fromLatin1(name)
                                                                    << QString() << false;
    };

    for (const char *name : {"versionButton", "temperatureButton", "lampTestButton", "groupSelectorCaption", "sequencePauseCaption", "generalCaption"})
        own(false, name);
    for (int i = 0; i < AnimationButtons::kCount; ++i) {
        const QString name = QStringLiteral("animationButton%1").arg(i);
        for (bool italic : {false, true}) {
            QTest::addRow("window %s%s", qPrintable(name), italic ? " active" : "")
                << false << name << QString() << italic;
        }
    }

    const QList<QPair<int, QString>> panels = {
        {1, QStringLiteral("Connecter la carte")}, {2, QStringLiteral("****")},
        {3, QStringLiteral("Version PIC :")},      {3, QStringLiteral("Version PIC : 255.0")},
        {4, QStringLiteral("23:59:59")},           {5, QStringLiteral("Carte détectée ")},
        {5, QStringLiteral("Carte déconnectée ")}, {6, QStringLiteral("T: 6553,5°C")},
        {6, QStringLiteral("T: -12,75°C")},        {6, QStringLiteral("Enregistré ")},
        {7, QStringLiteral("T°Auto")},             {8, QStringLiteral("Surv T°")},
    };
    for (const auto &[number, text] : panels) {
        QTest::addRow("panel %d \"%s\"", number, qPrintable(text))
            << false << QStringLiteral("statusPanel%1").arg(number) << text << false;
    }

    for (const char *alarm : {"60", "62.5", "-12.75", "1234.5", "-1234.75"})
        QTest::addRow("temperatureBanner at %s", alarm) << false << QStringLiteral("temperatureBanner") << QString::fromLatin1(alarm) << false;

    for (const char *name : {"settingsFrame", "deskPictureLabel", "switchPicturesLabel", "platePictureLabel",
                             "autoMeasureBox", "alarmBox", "alarmUnitLabel", "stopBox", "stopUnitLabel",
                             "closeButton", "applyButton", "saveButton"})
        own(true, name);
    for (const QString &entry : TemperatureMonitor::intervalEntries())
        QTest::addRow("dialog intervalList \"%s\"", qPrintable(entry))
            << true << QStringLiteral("intervalList") << entry << false;
}

void TestCaptions::captionShowsWhole()
{
    QFETCH(bool, inDialog);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, italic);

    // The window's own controls: the dialog is a child of the window too.
    QWidget *top = inDialog ? static_cast<QWidget *>(f->window->settingsDialog()) : f->window->centralWidget();
    const QList<QWidget *> found = top->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *control = found.first();
    QVERIFY(control->isVisibleTo(top) || name == QLatin1String("temperatureBanner"));

    if (name.startsWith(QLatin1String("statusPanel"))) {
        f->parts->panels().setText(name.mid(11).toInt(), text);
    } else if (name == QLatin1String("temperatureBanner")) {
        SettingsStore &settings = f->parts->settings();
        settings.setAlarmTemperature(text);
        settings.setStopTemperature(QStringLiteral("100000"));
        settings.setAlarmEnabled(true);
        f->parts->monitor().checkThresholds(leadingNumber(text));
        QVERIFY(control->isVisible());
    }

    QString caption;
    QRect room;
    QFont font = control->font();
    bool wraps = false;
    if (auto *label = qobject_cast<QLabel *>(control)) {
        caption = label->text();
        room = labelRoom(label);
        wraps = label->wordWrap();
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        caption = box->text();
        room = checkBoxRoom(box);
    } else if (auto *button = qobject_cast<QPushButton *>(control)) {
        caption = button->text();
        room = pushButtonRoom(button);
    } else if (auto *face = qobject_cast<FaceButton *>(control)) {
        caption = face->text();
        room = faceRoom(face);
        font.setItalic(italic);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QVERIFY(combo->findText(text) >= 0);
        caption = text;
        room = comboBoxRoom(combo);
    } else if (auto *frame = qobject_cast<QGroupBox *>(control)) {
        caption = frame->title();
        room = frame->rect();
    } else {
        QFAIL("no caption to measure");
    }
    QVERIFY(!caption.isEmpty());
    if (name.startsWith(QLatin1String("statusPanel")))
        QCOMPARE(caption, text);
    if (name == QLatin1String("temperatureBanner"))
        QVERIFY2(caption.endsWith(formatNumber(leadingNumber(text)) + QStringLiteral(" °C")), qPrintable(caption));

    const QFontMetrics metrics(font);
    QSize needed(neededWidth(metrics, caption), metrics.height());
    if (wraps) {
        // A wrapped label must not push a line below its box.
        needed = metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, caption).size();
    }
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(QStringLiteral("\"%1\" in %2 (%3 px): needs %4 x %5, room %6 x %7")
                            .arg(caption, font.family())
                            .arg(font.pixelSize())
                            .arg(needed.width())
                            .arg(needed.height())
                            .arg(room.width())
                            .arg(room.height())));
}

void TestCaptions::statusPanelTooltipIsTheWholeText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("board removed") << 1 << QStringLiteral(" Connectez la carte (PIC18F4550)");
    QTest::newRow("product name") << 1 << QStringLiteral("Jeu de lumière USB - carte PIC18F4550 rév. B");
    QTest::newRow("serial number") << 2 << QStringLiteral(" JDL-0925-1234-0001");
    QTest::newRow("access refused") << 5 << QStringLiteral("Accès refusé à la carte (droits sur /dev/hidraw0) ");
    QTest::newRow("missing file") << 6 << QStringLiteral("Fichier introuvable : cycle_de_demonstration_longue.txt");
    QTest::newRow("sequence step") << 6 << QStringLiteral("Double Chennillard");
    QTest::newRow("short text") << 7 << QStringLiteral("T°Auto");
}

void TestCaptions::statusPanelTooltipIsTheWholeText()
{
    QFETCH(int, number);
    QFETCH(QString, text);

    QLabel *panel = f->window->statusView()->panel(number);
    QCOMPARE(panel, f->window->findChild<QLabel *>(QStringLiteral("statusPanel%1").arg(number)));
    f->parts->panels().setText(number, text);
    QCOMPARE(panel->text(), text);
    QCOMPARE(panel->toolTip(), text);

    // Emptied, the panel keeps no stale tooltip.
    f->parts->panels().setText(number, QString());
    QCOMPARE(panel->toolTip(), QString());
}

QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
