#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include "backend/consolebackend.h"
#include "gui/faderpanel.h"
#include "backend/consoleparts.h"
#include "support/devicefakes.h"
#include "support/platformfakes.h"

#include <memory>

using jdl::ConsoleBackend;
using jdl::DeskFacet;
using jdl::ConsoleParts;
using jdl::LampEngine;
using jdl::FaderBank;
using jdl::FaderPanel;
using jdl::LampBank;

namespace {

// A pointer move with no button held, through the window as the platform
// delivers it: to the widget under the pointer, then maybe to its parents.
void moveOver(QWidget *panel, QPoint pos)
{
    QTest::mouseMove(panel, pos);
}

// The colour painted at the centre of a part of the panel, as the panel
// and the widgets on it paint it.
QColor centreColour(QWidget *panel, const QRect &part)
{
    const QImage img = panel->grab(part).toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// A click on the lamp row, where lamp i lies.
void clickLamp(FaderPanel *panel, int i, Qt::MouseButton button)
{
    QWidget *row = panel->lampRow();
    QTest::mouseClick(row, button, Qt::NoModifier, row->mapFrom(panel, panel->lampRect(i).center()));
}

// The regions a widget was asked to paint.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *w) { w->installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

class TestFaderPanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layoutInPixels();
    void clickedKnobFollowsPointer();
    void movesOverKnobStopAtKnob();
    void rightClicks();
    void lampClickToggles();
    void labelsAndGaugesFollowLevels();
    void keyboardReachesKnobsAndLamps();

private:
    // The panel drives the console's façade; the test reads the façade and
    // sets the faders and lamps behind it.
    jdl::testing::RecordingHidApi m_hid;
    jdl::testing::ScriptedDialogs m_dialogs;
    jdl::testing::RecordingOpener m_opener;
    std::unique_ptr<ConsoleParts> m_parts;
    std::unique_ptr<ConsoleBackend> m_console;
    FaderBank *m_faders = nullptr;
    LampBank *m_lamps = nullptr;
    FaderPanel *m_panel = nullptr;
};

void TestFaderPanel::init()
{
    m_parts = std::make_unique<ConsoleParts>(m_hid, m_dialogs, m_opener, QString());
    m_console = std::make_unique<ConsoleBackend>(*m_parts);
    m_faders = &m_parts->faders();
    m_lamps = &m_parts->lamps();
    m_panel = new FaderPanel(*m_console->desk(), QStringLiteral("Général"));
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void TestFaderPanel::cleanup()
{
    delete m_panel;
    m_console.reset();
    m_parts.reset();
}

void TestFaderPanel::layoutInPixels()
{
    QCOMPARE(m_panel->size(), QSize(691, 343));
    QCOMPARE(m_panel->knob(0)->geometry(), QRect(60, 164, 33, 21));
    QCOMPARE(m_panel->knob(8)->geometry(), QRect(614, 128, 33, 21));
    QCOMPARE(m_panel->lampRect(0).size(), QSize(17, 7));
    QCOMPARE(m_panel->lampRect(8), QRect(598, 42, 17, 7));
    QCOMPARE(m_panel->gaugeRect(4), QRect(318, 60, 11, 165));

    m_faders->setKnobTop(5, 3075);
    QCOMPARE(m_panel->knob(5)->geometry(), QRect(412, 205, 33, 21));
}

void TestFaderPanel::clickedKnobFollowsPointer()
{
    QTest::mouseClick(m_panel->knob(2), Qt::LeftButton);
    QCOMPARE(m_console->desk()->selectedKnob(), 2);
    QCOMPARE(m_console->desk()->knobPicture(2), DeskFacet::KnobPicture::On);
    QCOMPARE(m_panel->cursor().shape(), Qt::UpArrowCursor);

    // Knob 2's column is 3150..3645 desk units, 210..243 px.
    moveOver(m_panel, QPoint(220, 100));   // above the knob: top to the pointer
    QCOMPARE(m_console->desk()->knobTop(2), 1500);
    QCOMPARE(m_panel->knob(2)->geometry().topLeft(), QPoint(210, 100));
    moveOver(m_panel, QPoint(220, 200));   // below it: bottom edge to the pointer
    QCOMPARE(m_console->desk()->knobTop(2), 2685);
    QCOMPARE(m_panel->knob(2)->y(), 179);
    QTRY_COMPARE(m_panel->levelLabel(2)->text(), QStringLiteral("17"));

    m_faders->restorePointer();
    QCOMPARE(m_panel->cursor().shape(), Qt::ArrowCursor);
}

void TestFaderPanel::movesOverKnobStopAtKnob()
{
    QSignalSpy refreshed(m_faders, &FaderBank::levelsRefreshed);
    moveOver(m_panel, m_panel->knob(0)->geometry().center());
    QCOMPARE(refreshed.count(), 0);

    // A move over a gauge reaches the panel.
    moveOver(m_panel, m_panel->gaugeRect(4).center());
    QCOMPARE(refreshed.count(), 1);
}

void TestFaderPanel::rightClicks()
{
    m_faders->selectFaderGroup(1);
    QTest::mouseClick(m_panel->knob(3), Qt::RightButton);
    QCOMPARE(m_console->desk()->selectedKnob(), 8);
    QCOMPARE(m_console->desk()->groupSelection(), 0);

    QTest::mouseClick(m_panel->knob(8), Qt::RightButton);
    QCOMPARE(m_console->desk()->selectedKnob(), 1);
    m_faders->selectFaderGroup(2);
    QTest::mouseClick(m_panel, Qt::RightButton, Qt::NoModifier, QPoint(20, 300));
    QCOMPARE(m_console->desk()->selectedKnob(), 8);
    QCOMPARE(m_console->desk()->groupSelection(), 0);
}

void TestFaderPanel::lampClickToggles()
{
    const QColor dark(0xE0, 0xE0, 0xE0);
    const QColor lit(0xFF, 0x00, 0x00);
    QCOMPARE(centreColour(m_panel, m_panel->lampRect(3)), dark);
    // The click reaches the lamp engine; the indicator repaints when the
    // engine's published state comes back, at the screen's pace.
    clickLamp(m_panel, 3, Qt::LeftButton);
    QTRY_VERIFY(m_console->desk()->isLampLit(3));
    QTRY_COMPARE(centreColour(m_panel, m_panel->lampRect(3)), lit);
    clickLamp(m_panel, 3, Qt::LeftButton);
    QTRY_VERIFY(!m_console->desk()->isLampLit(3));
    QTRY_COMPARE(centreColour(m_panel, m_panel->lampRect(3)), dark);
    clickLamp(m_panel, 3, Qt::RightButton);   // only the left button toggles
    m_parts->engine().waitUntilApplied();
    QVERIFY(!m_console->desk()->isLampLit(3));
    // A click between two lamps is the panel's: it toggles none.
    QWidget *row = m_panel->lampRow();
    const QPoint gap((m_panel->lampRect(3).right() + m_panel->lampRect(4).left()) / 2, m_panel->lampRect(3).center().y());
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->mapFrom(m_panel, gap));
    m_parts->engine().waitUntilApplied();
    for (int i = 0; i < LampBank::kCount; ++i)
        QVERIFY(!m_console->desk()->isLampLit(i));

    // Lit and darkened by the flasher or the player, every indicator, the
    // tick light too, paints the same two colours, and a change repaints
    // that indicator alone.
    LampEngine &engine = m_parts->engine();
    PaintLog painted(row);
    for (int i = 0; i < LampBank::kCount; ++i) {
        QTest::qWait(2 * FaderPanel::kFrameMs);
        painted.regions.clear();
        engine.run([this, i] { m_lamps->setLit(i, true); });
        QTRY_COMPARE(centreColour(m_panel, m_panel->lampRect(i)), lit);
        QTRY_VERIFY(!painted.regions.isEmpty());
        for (const QRegion &r : painted.regions)
            QCOMPARE(r.translated(row->pos()), QRegion(m_panel->lampRect(i)));
        engine.darkenLamps();
        QTRY_COMPARE(centreColour(m_panel, m_panel->lampRect(i)), dark);
    }
}

void TestFaderPanel::labelsAndGaugesFollowLevels()
{
    QCOMPARE(m_panel->levelLabel(0)->text(), QStringLiteral("0"));
    m_faders->setKnobTop(0, 3075);   // level 20: empty gauge
    m_faders->setKnobTop(1, 780);    // level 0: full gauge
    m_faders->setKnobTop(2, 605);    // level -2
    m_faders->refreshLevels();
    // Shown with the next frame, all three together.
    QCOMPARE(m_panel->levelLabel(0)->text(), QStringLiteral("0"));
    QTRY_COMPARE(m_panel->levelLabel(0)->text(), QStringLiteral("20"));
    QCOMPARE(m_panel->levelLabel(1)->text(), QStringLiteral("0"));
    QCOMPARE(m_panel->levelLabel(2)->text(), QStringLiteral("-2"));

    auto nearBottom = [this](int j) {
        const QImage img = m_panel->grab(m_panel->gaugeRect(j)).toImage();
        return img.pixelColor(img.width() / 2, img.height() - 4);
    };
    auto nearTop = [this](int j) {
        const QImage img = m_panel->grab(m_panel->gaugeRect(j)).toImage();
        return img.pixelColor(img.width() / 2, 4);
    };
    const QColor empty = nearBottom(0);
    const QColor bar = nearBottom(1);
    QVERIFY(empty != bar);
    QCOMPARE(nearTop(1), bar);
    QCOMPARE(nearTop(0), empty);

    // A level that changes repaints its own gauge and no other (the knob's
    // move repaints the desk it uncovers).
    QWidget *row = m_panel->gaugeRow();
    PaintLog painted(row);
    QTest::qWait(2 * FaderPanel::kFrameMs);
    painted.regions.clear();
    m_faders->setKnobTop(6, 780);
    m_faders->refreshLevels();
    QTRY_COMPARE(m_panel->levelLabel(6)->text(), QStringLiteral("0"));
    QTRY_VERIFY(!painted.regions.isEmpty());
    QRegion all;
    for (const QRegion &r : painted.regions)
        all += r.translated(row->pos());
    QVERIFY(all.contains(m_panel->gaugeRect(6)));
    for (int j = 0; j < DeskFacet::kFaderCount; ++j) {
        if (j != 6)
            QVERIFY2(!all.intersects(m_panel->gaugeRect(j)), qPrintable(QString::number(j)));
    }
    QCOMPARE(nearTop(6), bar);
}

// Tab onto a knob chooses its fader, and the focus stays on the chosen
// fader whatever clicks choose; a lamp's key toggles the lamp with Space,
// and clicks still reach the lamp through it.
void TestFaderPanel::keyboardReachesKnobsAndLamps()
{
    DeskFacet &desk = *m_console->desk();
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel));
    m_panel->knob(3)->setFocus(Qt::TabFocusReason);
    QCOMPARE(desk.selectedKnob(), 3);
    QTest::keyClick(m_panel->knob(3), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_panel->knob(4));
    QCOMPARE(desk.selectedKnob(), 4);
    QCOMPARE(desk.knobPicture(4), DeskFacet::KnobPicture::On);

    // A click on another knob, a right click (which chooses the general
    // fader): the focus follows.
    QTest::mouseClick(m_panel->knob(6), Qt::LeftButton);
    QCOMPARE(desk.selectedKnob(), 6);
    QCOMPARE(QApplication::focusWidget(), m_panel->knob(6));
    QTest::mouseClick(m_panel->knob(2), Qt::RightButton);
    QCOMPARE(desk.selectedKnob(), 8);
    QCOMPARE(QApplication::focusWidget(), m_panel->knob(8));

    // The last knob's Tab goes on to the lamps.
    QTest::keyClick(m_panel->knob(8), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_panel->lampKey(0));
    m_panel->lampKey(2)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_panel->lampKey(2), Qt::Key_Space);
    QTRY_VERIFY(desk.isLampLit(2));
    // A click where the lamp lies, through the window as a user clicks.
    QTest::mouseClick(m_panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, m_panel->lampRect(2).center());
    QTRY_VERIFY(!desk.isLampLit(2));
}

QTEST_MAIN(TestFaderPanel)
#include "test_faderpanel.moc"
