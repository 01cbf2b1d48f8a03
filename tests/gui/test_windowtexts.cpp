// The main window as a user reads it, on a private X server at the
// window's own size: the menu bar's corner whatever texts come and in
// whatever order. A screenshot of the window is left in the build folder.
#include "support/privateserver.h"
#include "support/privatexserver.h"
#include "support/windowfixture.h"
#include "support/windowtexts.h"

#include "backend/dmxsettings.h"
#include "gui/application.h"
#include "gui/consolefonts.h"
#include "gui/documentwindow.h"
#include "gui/editormenu.h"
#include "gui/settingsdialog.h"
#include "gui/platform.h"
#include "gui/widgets.h"

#include "core/textnumbers.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QTreeView>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QTcpServer>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

std::string g_noServer;
const QString kDesktopFamily = QStringLiteral("DejaVu Serif");

quint16 portNobodyListensOn()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// The corner shows its text whole, right of the menus and inside the bar,
// every part of the links said (whole or in a shorter form).
void checkCorner(MainWindow &window, int parts)
{
    QMenuBar *bar = window.menuBar();
    LinkStatusView *links = window.linkStatusView();
    QVERIFY(links->isVisible());
    const QString shown = links->text();
    QVERIFY2(links->width() >= links->sizeHint().width(),
             qPrintable(QStringLiteral("« %1 » is cut: %2 < %3").arg(shown).arg(links->width()).arg(links->sizeHint().width())));
    QVERIFY2(links->geometry().right() < bar->width(), qPrintable(shown));
    int menusEnd = 0;
    for (QAction *menu : bar->actions())
        menusEnd = qMax(menusEnd, bar->actionGeometry(menu).right());
    QVERIFY2(links->geometry().left() > menusEnd, qPrintable(QStringLiteral("« %1 » over the menus").arg(shown)));
    // No menu is pushed out of the bar into its extension.
    for (QAction *menu : bar->actions())
        QVERIFY2(bar->actionGeometry(menu).right() < links->geometry().left(), qPrintable(menu->text()));
    QCOMPARE(links->shownParts().size(), parts);
    QCOMPARE(shown.isEmpty(), parts == 0);
    jdl::test::checkTextsWhole(&window);
}

// Stops the test at the first stage whose corner is wrong.
#define CHECK_CORNER(window, parts)          \
    do {                                     \
        checkCorner(window, parts);          \
        if (QTest::currentTestFailed())      \
            return;                          \
    } while (false)

} // namespace

class TestWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cornerFollowsItsTexts();
    void numbersAreFrenchUnderAnyLocale();
    void deskKeepsItsFaceEditorsFollowTheDesktop();
};

void TestWindowTexts::init()
{
    if (!g_noServer.empty())
        JDL_SERVER_UNAVAILABLE(QString::fromStdString(g_noServer));
}

void TestWindowTexts::cornerFollowsItsTexts()
{
    WindowFixture f;
    QVERIFY(f.start());
    MainWindow &w = *f.window;
    QCOMPARE(w.centralWidget()->width(), MainWindow::kClientWidth);
    LinkStatusView *links = w.linkStatusView();
    CHECK_CORNER(w, 0);

    // A short text first: the sound.
    QString error;
    QVERIFY(!f.console->sound()->playSoundFile(f.file(QStringLiteral("absent.wav")), &error));
    QTRY_COMPARE(links->shownParts().size(), 1);
    QVERIFY(links->text().startsWith(QStringLiteral("Son : ")));
    CHECK_CORNER(w, 1);
    const int shortWidth = links->width();

    // A longer one beside it: OLA, where no olad listens.
    const quint16 nobody = portNobodyListensOn();
    QVERIFY(nobody != 0);
    DmxSettings dmx = f.console->dmx()->dmxSettings();
    dmx.outputOn = true;
    dmx.olaPort = nobody;
    QVERIFY(f.console->dmx()->apply(dmx).isEmpty());
    QTRY_COMPARE(links->shownParts().size(), 2);
    QVERIFY(links->text().contains(QStringLiteral("OLA : ")));
    CHECK_CORNER(w, 2);
    QVERIFY(links->width() > shortWidth);

    // The longest: a notice after both, too long for the room with them as
    // they are. Shorter forms, never a cut; the tooltip keeps it all.
    const QString news = QStringLiteral("Contrôleur MIDI débranché : Launchpad Mini MK3 MIDI 1 (ALSA) ; flash relâché");
    links->showNotice(news);
    CHECK_CORNER(w, 3);
    QVERIFY(w.grab().save(QStringLiteral("corner-under-xvfb.png")));   // left in the build folder
    QVERIFY(links->toolTip().contains(news));
    QVERIFY(links->toolTip().contains(f.console->dmx()->dmxStatusText()));
    QVERIFY(links->toolTip().contains(f.console->sound()->soundStatus()));

    // Then short again, in the other order: the corner shrinks to its text.
    links->showNotice(QStringLiteral("MIDI"));
    CHECK_CORNER(w, 3);
    f.console->sound()->stopSound();
    QTRY_COMPARE(links->shownParts().size(), 2);
    CHECK_CORNER(w, 2);
    dmx.outputOn = false;
    QVERIFY(f.console->dmx()->apply(dmx).isEmpty());
    QTRY_COMPARE(links->shownParts().size(), 1);
    CHECK_CORNER(w, 1);
    QCOMPARE(links->text(), QStringLiteral("MIDI"));
}

// Under an English or C locale (the test runs with LANG=C and
// LC_NUMERIC=en_US) the French interface writes its numbers in French, the
// toolkit's own widgets included.
void TestWindowTexts::numbersAreFrenchUnderAnyLocale()
{
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral("."));   // the locale the user has
    QCOMPARE(formatNumber(23.5), QStringLiteral("23,5"));
    double read = 0;
    QVERIFY(parseLocaleNumber(QStringLiteral("23,5"), &read));
    QCOMPARE(read, 23.5);
    QVERIFY(parseLocaleNumber(QStringLiteral("23.5"), &read));
    QCOMPARE(read, 23.5);

    WindowFixture f;
    QVERIFY(f.start());
    f.simulatedBoard.setTemperature(235);
    f.boardWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.boardWindow));
    bool seen = false;
    for (QDoubleSpinBox *spin : f.boardWindow->findChildren<QDoubleSpinBox *>()) {
        if (spin->suffix() == QStringLiteral(" °C")) {
            QCOMPARE(spin->text(), QStringLiteral("23,5 °C"));
            seen = true;
        }
    }
    QVERIFY(seen);

    // The files' sizes in the console's file dialogs.
    QTemporaryDir folder;
    for (const auto &[name, size] : {std::pair{"cinquante.txt", 50}, std::pair{"mille.txt", 1000},
                                     std::pair{"gros.txt", 1536}}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size);
    }
    QFileDialog dialog(nullptr, QStringLiteral("Lancer une séquence"), folder.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    showSizesInFrench(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const auto sizeOf = [view](const QString &name) {
        QAbstractItemModel *model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, 1, root).data().toString();
        }
        return QString();
    };
    QTRY_COMPARE(sizeOf(QStringLiteral("cinquante.txt")), QStringLiteral("50 octets"));
    QCOMPARE(sizeOf(QStringLiteral("mille.txt")), QStringLiteral("1000 octets"));
    QCOMPARE(sizeOf(QStringLiteral("gros.txt")), interfaceLocale().formattedDataSize(1536));
    QVERIFY2(sizeOf(QStringLiteral("gros.txt")).startsWith(QStringLiteral("1,5")), qPrintable(sizeOf(QStringLiteral("gros.txt"))));
    // Sizes, kinds and dates whole in their columns.
    QAbstractItemModel *files = view->model();
    for (int row = 0; row < files->rowCount(view->rootIndex()); ++row) {
        for (int column = 1; column < files->columnCount(view->rootIndex()); ++column) {
            const QString text = files->index(row, column, view->rootIndex()).data().toString();
            QVERIFY2(view->fontMetrics().horizontalAdvance(text) < view->columnWidth(column), qPrintable(text));
        }
    }
    dialog.close();
}

// The desktop's font (a larger serif face here, set before the console's
// set-up as the desktop sets it): the editors and dialogs take it, with
// every text whole; the desk and its settings dialog keep their drawn face.
void TestWindowTexts::deskKeepsItsFaceEditorsFollowTheDesktop()
{
    WindowFixture f;
    QVERIFY(f.start());
    MainWindow &w = *f.window;
    QCOMPARE(w.menuBar()->font(), consoleFont());
    QCOMPARE(w.centralWidget()->font(), deskFont());
    QCOMPARE(w.settingsDialog()->font().family(), deskFont().family());
    auto *editor = qobject_cast<DocumentWindow *>(
        openSequenceEditor(*f.console, f.file(QStringLiteral("exemple.txt")), &w));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QCOMPARE(editor->font().family(), kDesktopFamily);
    jdl::test::checkTextsWhole(editor);
    editor->close();
    w.aboutAction()->trigger();
    QList<QMessageBox *> boxes = WindowFixture::openBoxes(&w);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->font().family(), kDesktopFamily);
    boxes.first()->close();
}

int main(int argc, char **argv)
{
    jdl::test::PrivateXServer server;
    if (server.start(&g_noServer)) {
        qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
    }
    // A user whose locale is not French.
    qunsetenv("LC_ALL");
    qputenv("LC_NUMERIC", "en_US.UTF-8");
    qputenv("LANG", "C");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setFont(QFont(kDesktopFamily, 11));   // the desktop's
        configureApplication(app);
        TestWindowTexts test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}

#include "test_windowtexts.moc"
