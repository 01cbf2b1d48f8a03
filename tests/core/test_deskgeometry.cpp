#include <QTest>

#include "core/deskgeometry.h"

namespace desk = jdl::desk;

namespace {

const QList<int> kStartLevels = {15, 9, 9, 10, 9, 16, 11, 16, 10};

} // namespace

class TestDeskGeometry : public QObject
{
    Q_OBJECT
private slots:
    void levelForTop_data();
    void levelForTop();
    void travelGivesLevelsMinus2To20();
    void middleTopLiesInsideItsBand();
    void toPixels_data();
    void toPixels();
};

void TestDeskGeometry::levelForTop_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("level");
    QTest::newRow("centre") << 3090 << 21;
    QTest::newRow("one step above") << 2980 << 20;
    QTest::newRow("just past a step") << 2979 << 19;
    QTest::newRow("one step below") << 3200 << 20;
    QTest::newRow("lowest travel") << 3075 << 20;
    QTest::newRow("level 1") << 890 << 1;
    QTest::newRow("level 0") << 780 << 0;
    QTest::newRow("level -1") << 670 << -1;
    QTest::newRow("floor of a negative") << 669 << -2;
    QTest::newRow("highest travel") << 605 << -2;
    QTest::newRow("exactly -2") << 560 << -2;
    QTest::newRow("just under -2") << 559 << -3;
    for (int k = 0; k < desk::kFaderCount; ++k)
        QTest::addRow("start knob %d", k) << desk::kKnobStartTops[size_t(k)] << kStartLevels[k];
}

void TestDeskGeometry::levelForTop()
{
    QFETCH(int, top);
    QFETCH(int, level);
    QCOMPARE(desk::levelForTop(top), level);
}

void TestDeskGeometry::travelGivesLevelsMinus2To20()
{
    QCOMPARE(desk::kHighestKnobTop, 605);
    QCOMPARE(desk::kLowestKnobTop, 3075);
    QCOMPARE(desk::levelForTop(desk::kHighestKnobTop), -2);
    QCOMPARE(desk::levelForTop(desk::kLowestKnobTop), 20);
    for (int top = desk::kHighestKnobTop; top <= desk::kLowestKnobTop; ++top) {
        const int level = desk::levelForTop(top);
        QVERIFY2(level >= -2 && level <= 20, qPrintable(QString::number(top)));
    }
}

void TestDeskGeometry::middleTopLiesInsideItsBand()
{
    // The desk picture prints the scale at these tops: each must give its
    // level, with half a band on either side.
    for (int level = desk::kGaugeMin; level <= desk::kGaugeMax; ++level) {
        const double middle = desk::middleTopForLevel(level);
        QCOMPARE(desk::levelForTop(int(middle)), level);
        QCOMPARE(desk::levelForTop(int(middle - desk::kUnitsPerLevel / 2)), level);
        QCOMPARE(desk::levelForTop(int(middle + desk::kUnitsPerLevel / 2 - 1)), level);
    }
}

void TestDeskGeometry::toPixels_data()
{
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("the panel") << QRect(0, 0, desk::kPanelWidth, desk::kPanelHeight)
                               << QRect(0, 0, 691, 343);
    QTest::newRow("knob 0 at start") << QRect(900, 2460, 495, 315) << QRect(60, 164, 33, 21);
    QTest::newRow("parts of a pixel are dropped") << QRect(14, 29, 16, 44) << QRect(0, 1, 1, 2);
    QTest::newRow("general caption") << desk::kGeneralCaption << QRect(598, 236, 60, 15);
}

void TestDeskGeometry::toPixels()
{
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(desk::toPixels(units), pixels);
    QCOMPARE(desk::toPixels(units.x(), units.y(), units.width(), units.height()), pixels);
}

QTEST_GUILESS_MAIN(TestDeskGeometry)
#include "test_deskgeometry.moc"
