#include "animationfakes.h"
#include "animation/sequenceplayer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace jdl;
using jdl::testing::Desk;
using Driver = LampDriver::Driver;

class TestAnimationButtons : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_desk = std::make_unique<Desk>(); }

    void captionsAndPlaces();
    void toolTips();
    void clickStartsAndStops();
    void onlyOneButtonIsActive();
    void rightClick_data();
    void rightClick();
    void consoleOff_data();
    void consoleOff();
    void marksSurviveSwitchingOff();
    void userAnimationFileIsReadOnStartAndStop();
    void missingAnimationFileKeepsTableAndSaysSo();
    void sequenceButtonCancelled();
    void sequenceButtonWhileActiveStillPlays();
    void unreadableSequenceFileIsNotPlayed();
    void editButtonOpensTheSample();
    void openingWithoutApplicationSaysSo_data();
    void openingWithoutApplicationSaysSo();
    void cycleSaved();
    void cycleSaveCancelled();
    void cycleSaveFailureIsReported();

private:
    std::unique_ptr<Desk> m_desk;
};

void TestAnimationButtons::captionsAndPlaces()
{
    const struct { int index; const char *caption; int left; int top; } rows[] = {
        {0, "Animation 1", 5190, 5640}, {1, "Animation 2", 5190, 6090},
        {2, "Animation 3", 5190, 6510}, {3, "Intérieur -> Extérieur", 6870, 5640},
        {4, "Extérieur -> Intérieur", 6870, 6090}, {5, "Aléatoire", 8550, 6510},
        {6, "Chennillard", 8550, 5640}, {7, "Double Chennillard", 8550, 6090},
        {8, "Aller simple", 8550, 6900}, {9, "Lancer  Séquence", 3390, 5640},
        {10, "Création  Séquence", 3390, 6090}, {11, "Enregistre cycle", 1680, 5640},
        {12, "Animation 4", 5190, 6900}, {13, "Animation 5", 6870, 6510},
        {14, "Animation 6", 6870, 6900},
    };
    for (const auto &row : rows) {
        QCOMPARE(AnimationButtons::caption(row.index), QString::fromUtf8(row.caption));
        QCOMPARE(AnimationButtons::left(row.index), row.left);
        QCOMPARE(AnimationButtons::top(row.index), row.top);
        QVERIFY(!m_desk->buttons.isActive(row.index));
        QCOMPARE(AnimationButtons::area(row.index), QRect(row.left, row.top, 1665, 345));
    }
}

void TestAnimationButtons::toolTips()
{
    AnimationButtons &b = m_desk->buttons;
    const QString stop = QStringLiteral("Click droit pour arrêter");
    const QString edit = QStringLiteral("Click droit pour éditer");
    QSignalSpy changed(&b, &AnimationButtons::buttonChanged);
    for (int i = 0; i < AnimationButtons::kCount; ++i) {
        QCOMPARE(b.toolTip(i), i >= 9 && i <= 11 ? stop : QString());
        b.hover(i);
    }
    for (int i = 0; i < AnimationButtons::kCount; ++i) {
        const bool editable = i <= 2 || i >= 12;
        QCOMPARE(b.toolTip(i), editable ? edit : i >= 9 ? stop : QString());
    }
    QCOMPARE(changed.size(), 6);
}

void TestAnimationButtons::clickStartsAndStops()
{
    Desk &d = *m_desk;
    d.driver.enableFlasher();   // console just switched on
    QSignalSpy changed(&d.buttons, &AnimationButtons::buttonChanged);

    d.buttons.click(AnimationButtons::Chase);
    QCOMPARE(d.buttons.currentAnimation(), 6);
    QVERIFY(d.buttons.isActive(6));
    QCOMPARE(d.driver.driver(), Driver::Player);
    QCOMPARE(changed.takeFirst().at(0).toInt(), 6);

    d.buttons.click(AnimationButtons::Chase);
    QVERIFY(!d.buttons.isActive(6));
    QCOMPARE(d.driver.driver(), Driver::Flasher);

    d.buttons.click(AnimationButtons::Chase);   // and again
    QCOMPARE(d.activeButton(), 6);
    QCOMPARE(d.driver.driver(), Driver::Player);
}

void TestAnimationButtons::onlyOneButtonIsActive()
{
    Desk &d = *m_desk;
    for (int i : {3, 8, 10, 11, 5}) {
        d.buttons.click(i);
        QCOMPARE(d.activeButton(), i);
        QCOMPARE(d.buttons.currentAnimation(), i);
        QCOMPARE(d.driver.driver(), Driver::Player);
    }
}

void TestAnimationButtons::rightClick_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("stops");
    QTest::addColumn<QString>("opens");
    QTest::newRow("Animation 1 edits only") << 0 << false << "animation1.txt";
    QTest::newRow("Animation 3 edits only") << 2 << false << "animation3.txt";
    QTest::newRow("Aléatoire stops") << 5 << true << "";
    QTest::newRow("Lancer  Séquence stops") << 9 << true << "";
    QTest::newRow("Animation 4 stops and edits") << 12 << true << "animation4.txt";
    QTest::newRow("Animation 6 stops and edits") << 14 << true << "animation6.txt";
}

void TestAnimationButtons::rightClick()
{
    QFETCH(int, index);
    QFETCH(bool, stops);
    QFETCH(QString, opens);
    Desk &d = *m_desk;
    d.playSequence({"Chennillard"});
    QVERIFY(d.buttons.isUnderlined(9));
    QCOMPARE(d.activeButton(), 6);
    QVERIFY(!d.buttons.sequenceStopRequested());

    d.buttons.rightClick(index);
    QCOMPARE(d.opener.opened, opens.isEmpty() ? QStringList() : QStringList{d.path(opens)});
    QCOMPARE(d.buttons.sequenceStopRequested(), stops);
    QCOMPARE(d.buttons.isUnderlined(9), !stops);
    QCOMPARE(d.activeButton(), stops ? -1 : 6);
    QCOMPARE(d.driver.driver(), stops ? Driver::Flasher : Driver::Player);
}

void TestAnimationButtons::consoleOff_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("built-in") << 6;
    QTest::newRow("user animation") << 13;
    QTest::newRow("sequence") << 9;
    QTest::newRow("edit") << 10;
    QTest::newRow("save cycle") << 11;
}

void TestAnimationButtons::consoleOff()
{
    QFETCH(int, index);
    Desk &d = *m_desk;
    d.systemOn = false;
    d.write("animation5.txt", {"77", "END"});
    d.dialogs.cycleAnswer = d.path("Cycle_1.txt");
    d.driver.enableFlasher();

    d.buttons.click(index);
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.driver.driver(), Driver::None);
    QCOMPARE(d.buttons.currentAnimation(), index);

    // The file actions still take place.
    if (index == 13)
        QCOMPARE(d.buttons.state().animationLines[1], QStringLiteral("77"));
    if (index == 10)
        QCOMPARE(d.opener.opened, QStringList{d.path("exemple.txt")});
    if (index == 11)
        QVERIFY(QFile::exists(d.path("Cycle_1.txt")));
    if (index == 9)
        QCOMPARE(d.dialogs.sequenceCalls, 1);

    // A right click stops the player but does not bring the flasher back.
    d.driver.enablePlayer();
    d.buttons.rightClick(3);
    QCOMPARE(d.driver.driver(), Driver::None);
}

void TestAnimationButtons::marksSurviveSwitchingOff()
{
    Desk &d = *m_desk;
    d.buttons.click(AnimationButtons::InsideOut);
    d.systemOn = false;             // the switch stops both drivers itself
    d.driver.disablePlayer();

    d.buttons.click(AnimationButtons::InsideOut);   // stops: marks cleared
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.driver.driver(), Driver::None);

    d.systemOn = true;
    d.buttons.click(AnimationButtons::InsideOut);   // starts again
    QCOMPARE(d.activeButton(), 3);
    QCOMPARE(d.driver.driver(), Driver::Player);
}

void TestAnimationButtons::userAnimationFileIsReadOnStartAndStop()
{
    Desk &d = *m_desk;
    d.write("animation6.txt", {"1", "2", "3", "END"});
    d.buttons.click(AnimationButtons::Animation6);
    QVERIFY(d.buttons.isActive(14));
    QCOMPARE(d.buttons.state().animationLines[3], QStringLiteral("3"));

    d.write("animation6.txt", {"9", "END"});
    d.buttons.click(AnimationButtons::Animation6);   // stop, and read again
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.buttons.state().animationLines[1], QStringLiteral("9"));
    QCOMPARE(d.buttons.state().animationLines[2], QStringLiteral("END"));
    QCOMPARE(d.buttons.state().animationLines[3], QStringLiteral("3"));
}

void TestAnimationButtons::missingAnimationFileKeepsTableAndSaysSo()
{
    Desk &d = *m_desk;
    d.write("animation1.txt", {"42"});
    d.buttons.click(AnimationButtons::Animation1);
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    d.buttons.click(AnimationButtons::Animation2);
    QCOMPARE(d.activeButton(), 1);   // still starts: plays what the table holds
    QCOMPARE(d.buttons.state().animationLines[1], QStringLiteral("42"));
    QCOMPARE(panel.size(), 1);
    QCOMPARE(panel.at(0).at(0).toInt(), 6);
    QCOMPARE(panel.at(0).at(1).toString(), QStringLiteral("Fichier introuvable : animation2.txt"));
}

void TestAnimationButtons::sequenceButtonCancelled()
{
    Desk &d = *m_desk;
    d.buttons.click(AnimationButtons::PlaySequence);
    QCOMPARE(d.dialogs.sequenceCalls, 1);
    QCOMPARE(d.dialogs.folders, QStringList{d.folder.path()});
    QVERIFY(!d.buttons.isUnderlined(9));
    QVERIFY(!d.buttons.sequencePlayer().isRunning());
    // What the click did to the marks stays.
    QCOMPARE(d.activeButton(), 9);
    QCOMPARE(d.driver.driver(), Driver::Player);
}

void TestAnimationButtons::sequenceButtonWhileActiveStillPlays()
{
    Desk &d = *m_desk;
    d.buttons.click(AnimationButtons::PlaySequence);   // cancelled, but marked
    QCOMPARE(d.activeButton(), 9);

    d.playSequence({"pause"});
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.driver.driver(), Driver::Flasher);
    QVERIFY(d.buttons.isUnderlined(9));
    QVERIFY(d.buttons.sequencePlayer().isRunning());
    QCOMPARE(d.buttons.state().sequenceSteps[1], QStringLiteral("pause"));
}

void TestAnimationButtons::unreadableSequenceFileIsNotPlayed()
{
    Desk &d = *m_desk;
    d.buttons.state().sequenceSteps[1] = QStringLiteral("older");
    d.dialogs.sequenceAnswer = d.path("nulle-part.txt");
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    d.buttons.click(AnimationButtons::PlaySequence);
    QVERIFY(!d.buttons.isUnderlined(9));
    QVERIFY(!d.buttons.sequencePlayer().isRunning());
    QCOMPARE(d.buttons.state().sequenceSteps[1], QStringLiteral("older"));
    QCOMPARE(panel.size(), 1);
    QCOMPARE(panel.at(0).at(1).toString(), QStringLiteral("Fichier introuvable : nulle-part.txt"));
}

void TestAnimationButtons::editButtonOpensTheSample()
{
    Desk &d = *m_desk;
    d.buttons.click(AnimationButtons::EditSequence);
    QCOMPARE(d.opener.opened, QStringList{d.path("exemple.txt")});
    QCOMPARE(d.activeButton(), 10);
    QCOMPARE(d.driver.driver(), Driver::Player);
    d.buttons.rightClick(10);
    QCOMPARE(d.activeButton(), -1);
    QCOMPARE(d.driver.driver(), Driver::Flasher);
    QCOMPARE(d.opener.opened.size(), 1);
}

void TestAnimationButtons::openingWithoutApplicationSaysSo_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("rightClick");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Création  Séquence") << 10 << false << "exemple.txt" << false;
    QTest::newRow("edit Animation 1") << 0 << true << "animation1.txt" << false;
    QTest::newRow("edit Animation 6") << 14 << true << "animation6.txt" << false;
    QTest::newRow("an editor opens it") << 10 << false << "exemple.txt" << true;
}

void TestAnimationButtons::openingWithoutApplicationSaysSo()
{
    QFETCH(int, index);
    QFETCH(bool, rightClick);
    QFETCH(QString, file);
    QFETCH(bool, opens);
    Desk &d = *m_desk;
    d.opener.opens = opens;
    QSignalSpy errors(&d.buttons, &AnimationButtons::errorMessage);
    QSignalSpy unavailable(&d.buttons, &AnimationButtons::editorUnavailable);
    if (rightClick)
        d.buttons.rightClick(index);
    else
        d.buttons.click(index);

    QCOMPARE(d.opener.opened, QStringList{d.path(file)});
    QVERIFY(errors.isEmpty());
    if (opens) {
        QVERIFY(unavailable.isEmpty());
        return;
    }
    QCOMPARE(unavailable.size(), 1);
    QCOMPARE(unavailable.at(0).at(0).toString(), d.path(file));
}

void TestAnimationButtons::cycleSaved()
{
    Desk &d = *m_desk;
    d.faders.setKnobTop(3, 999);
    d.faders.setKnobTop(8, 3075);
    d.dialogs.cycleAnswer = d.path("mon cycle.txt");
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    QSignalSpy errors(&d.buttons, &AnimationButtons::errorMessage);
    d.buttons.click(AnimationButtons::SaveCycle);

    QCOMPARE(d.dialogs.proposedNames, QStringList{"Cycle_1.txt"});
    QFile file(d.path("mon cycle.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("2460\r\n1770\r\n1860\r\n999\r\n1860\r\n2580\r\n2070\r\n2640\r\n3075\r\n"));
    QCOMPARE(panel.size(), 1);
    QCOMPARE(panel.at(0).at(0).toInt(), 6);
    QCOMPARE(panel.at(0).at(1).toString(), QStringLiteral("Enregistré "));
    QVERIFY(errors.isEmpty());
}

void TestAnimationButtons::cycleSaveCancelled()
{
    Desk &d = *m_desk;
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    d.buttons.click(AnimationButtons::SaveCycle);
    QCOMPARE(d.dialogs.cycleCalls, 1);
    QVERIFY(panel.isEmpty());
    QCOMPARE(QDir(d.folder.path()).entryList(QDir::Files), QStringList());
}

void TestAnimationButtons::cycleSaveFailureIsReported()
{
    Desk &d = *m_desk;
    d.write("fichier", {"x"});
    d.dialogs.cycleAnswer = d.path("fichier/Cycle_1.txt");   // a file stands where a folder should
    QSignalSpy panel(&d.buttons, &AnimationButtons::panelText);
    QSignalSpy errors(&d.buttons, &AnimationButtons::errorMessage);
    d.buttons.click(AnimationButtons::SaveCycle);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("Le cycle n'a pas été enregistré.\nDossier du fichier introuvable : ")
                 + QDir::toNativeSeparators(d.path("fichier/Cycle_1.txt")));
    QVERIFY(panel.isEmpty());
}

QTEST_GUILESS_MAIN(TestAnimationButtons)
#include "test_animationbuttons.moc"
