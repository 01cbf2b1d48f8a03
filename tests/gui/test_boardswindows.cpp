// The boards' windows: "Carte virtuelle" with a second virtual board of its
// own, and the "Cartes" dialog that lists the boards and sets their roles
// and the main board through the console.

#include "support/windowfixture.h"

#include "gui/boardsdialog.h"
#include "gui/widgets.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

class TestBoardsWindows : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        QVERIFY(f->start());
    }
    void cleanup() { f.reset(); }

    void virtualWindowAddsBoardsOfTheirOwn();
    void boardsDialogListsAndSets();

private:
    // Ticks "Carte virtuelle", adds a second board and plugs it with its
    // own button, the console on.
    bool twoVirtualBoardsPlugged();
    std::unique_ptr<WindowFixture> f;
};

bool TestBoardsWindows::twoVirtualBoardsPlugged()
{
    QTest::mouseClick(f->window->masterSwitch(), Qt::LeftButton);
    f->boardWindow->action()->trigger();
    QTest::mouseClick(f->boardWindow->addButton(), Qt::LeftButton);
    if (f->boardWindow->areaCount() != 2)
        return false;
    QTest::mouseClick(f->boardWindow->area(1)->plugButton(), Qt::LeftButton);
    return QTest::qWaitFor([this] {
        const auto boards = f->console->boards()->boards();
        return boards.size() == 2 && boards.at(1).present && boards.at(0).present;
    }, 5000);
}

void TestBoardsWindows::virtualWindowAddsBoardsOfTheirOwn()
{
    QCOMPARE(f->boardWindow->areaCount(), 1);
    QVERIFY(twoVirtualBoardsPlugged());
    VirtualBoardArea *second = f->boardWindow->area(1);
    QCOMPARE(second->board().serialNumber(), QStringLiteral("VB0002"));
    QVERIFY(second->title().contains(QStringLiteral("VB0002")));
    QVERIFY(!second->plugButton()->isEnabled());
    QVERIFY(second->unplugButton()->isEnabled());

    // Each area shows its own board: the lamp test lights both, and the
    // second one unplugged by its own button leaves the first lit.
    QTest::mouseClick(f->window->lampTestButton(), Qt::LeftButton);
    QTRY_VERIFY(f->boardWindow->lampLit(0) && second->lampLit(7));
    QTest::mouseClick(second->unplugButton(), Qt::LeftButton);
    QVERIFY(!second->board().isPlugged());
    QVERIFY(f->simulatedBoard.isPlugged());
    QTRY_VERIFY(!f->console->boards()->boards().at(1).present);
    QCOMPARE(f->panel(2), QStringLiteral(" VB0001"));

    // Up to the rack's limit, then the button gives up.
    while (f->boardWindow->areaCount() < SimulatedBoardRack::kMaxBoards)
        QVERIFY(f->boardWindow->addBoard());
    QVERIFY(!f->boardWindow->addButton()->isEnabled());
    QVERIFY(!f->boardWindow->addBoard());

    // Unticking the entry unplugs every virtual board.
    QTest::mouseClick(second->plugButton(), Qt::LeftButton);
    QVERIFY(second->board().isPlugged());
    f->boardWindow->action()->trigger();
    QVERIFY(!second->board().isPlugged());
    QVERIFY(!f->simulatedBoard.isPlugged());
}

void TestBoardsWindows::boardsDialogListsAndSets()
{
    auto *entry = f->window->findChild<QAction *>(QStringLiteral("boardsEntry"));
    QVERIFY(entry);
    QCOMPARE(entry->text().remove(QLatin1Char('&')), QStringLiteral("Cartes..."));
    QVERIFY(f->window->boardMenu()->actions().contains(entry));
    entry->trigger();
    auto *dialog = f->window->findChild<BoardsDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->table()->rowCount(), 0);
    QVERIFY(dialog->emptyNote()->isVisible());

    QVERIFY(twoVirtualBoardsPlugged());
    QTRY_COMPARE(dialog->table()->rowCount(), 2);
    QVERIFY(!dialog->emptyNote()->isVisible());
    QCOMPARE(dialog->table()->item(1, BoardsDialog::SerialColumn)->text(), QStringLiteral("VB0002"));
    QCOMPARE(dialog->table()->item(1, BoardsDialog::NameColumn)->text(), QStringLiteral("Jeu de lumiere"));
    QCOMPARE(dialog->table()->item(1, BoardsDialog::StateColumn)->text(), QStringLiteral("branchée"));
    QVERIFY(dialog->mainButton(0)->isChecked());
    QVERIFY(!dialog->mainButton(1)->isChecked());
    QCOMPARE(dialog->roleBox(1)->currentText(), QStringLiteral("Miroir"));

    // The operator's choices go to the console, and the rows follow it.
    QTest::keyClick(dialog->roleBox(1), Qt::Key_Down);
    QCOMPARE(f->console->boards()->boards().at(1).role, BoardRole::Off);
    QCOMPARE(dialog->roleBox(1)->currentText(), QStringLiteral("Éteinte"));
    QTest::mouseClick(dialog->mainButton(1), Qt::LeftButton);
    QVERIFY(f->console->boards()->boards().at(1).main);
    QCOMPARE(f->panel(2), QStringLiteral(" VB0002"));
    QVERIFY(dialog->mainButton(1)->isChecked());
    QVERIFY(!dialog->mainButton(0)->isChecked());

    // A board unplugged stays listed, as unplugged.
    QTest::mouseClick(f->boardWindow->area(1)->unplugButton(), Qt::LeftButton);
    QTRY_COMPARE(dialog->table()->item(1, BoardsDialog::StateColumn)->text(), QStringLiteral("débranchée"));
    QCOMPARE(dialog->roleBox(1)->currentText(), QStringLiteral("Éteinte"));
}

QTEST_MAIN(TestBoardsWindows)
#include "test_boardswindows.moc"
