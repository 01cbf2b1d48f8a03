// The animation and sequence editors as a user sees them, on a private X
// server: the menu, the grid clicked and dragged, play on the board, the
// unsaved mark and the questions, a file changed outside; every French text
// whole. A screenshot of the editor is left in the build folder.
#include "backend/documentediting.h"
#include "backend/editorplayback.h"
#include "gui/animationeditor.h"
#include "gui/editormenu.h"
#include "gui/sequenceeditor.h"
#include "support/privateserver.h"
#include "support/privatexserver.h"
#include "support/windowfixture.h"
#include "support/windowtexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

using namespace jdl;
using namespace jdl::e2e;

namespace {

std::string g_noServer;

using jdl::test::checkTextsWhole;

QToolButton *toolButton(QWidget *window, const QString &text)
{
    for (QToolButton *button : window->findChildren<QToolButton *>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

} // namespace

class TestEditorWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void menuAndChoiceDialog();
    void animationEditorAsAUserSeesIt();
    void closingAndOutsideChanges();
    void sequenceEditor();
};

void TestEditorWindows::init()
{
    if (!g_noServer.empty())
        JDL_SERVER_UNAVAILABLE(QString::fromStdString(g_noServer));
}

void TestEditorWindows::menuAndChoiceDialog()
{
    WindowFixture f;
    QVERIFY(f.start());
    QMenu *animations = nullptr;
    for (QAction *action : f.window->menuBar()->actions()) {
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Animations"))
            animations = action->menu();
    }
    QVERIFY(animations);
    QStringList entries;
    for (QAction *action : animations->actions())
        entries << action->text().remove(QLatin1Char('&'));
    QCOMPARE(entries, QStringList({QStringLiteral("Éditer une animation..."), QStringLiteral("Éditer une séquence...")}));
    animations->actions().at(0)->trigger();
    auto *dialog = f.window->findChild<AnimationChoiceDialog *>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QStringList captions;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        captions << button->text();
    for (const char *caption : {"Animation 1", "Animation 2", "Animation 3", "Animation 4", "Animation 5", "Animation 6"})
        QVERIFY(captions.contains(QString::fromLatin1(caption)));
    checkTextsWhole(dialog);
    // Its button opens that animation's editor.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Animation 5"))
            button->click();
    }
    auto *editor = f.window->findChild<AnimationEditorWindow *>();
    QVERIFY(editor);
    QCOMPARE(editor->editing().fileName(), QStringLiteral("animation5.txt"));
    QVERIFY(editor->windowTitle().startsWith(QStringLiteral("Éditeur d'animation - animation5.txt")));
    // Asked again, the same window comes forward.
    QCOMPARE(openAnimationEditor(*f.console, f.file(QStringLiteral("animation5.txt")), f.window.get()), editor);
    editor->close();
}

void TestEditorWindows::animationEditorAsAUserSeesIt()
{
    WindowFixture f;
    QVERIFY(f.start());
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    const QByteArray original = [&] {
        QFile file(f.file(QStringLiteral("animation1.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    auto *editor = qobject_cast<AnimationEditorWindow *>(
        openAnimationEditor(*f.console, f.file(QStringLiteral("animation1.txt")), f.window.get()));
    QVERIFY(editor);
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    AnimationEditing &model = editor->model();
    AnimationGrid *grid = editor->grid();
    QCOMPARE(model.rowCount(), 12);   // the sample: eleven steps and END
    QCOMPARE(model.endRow(), 11);

    // A click lights a lamp: the first lamp of the desk is 128.
    const quint8 before = model.pattern(0);
    QTest::mouseClick(grid, Qt::LeftButton, {}, AnimationGrid::cellRect(0, 0).center());
    QCOMPARE(model.pattern(0), quint8(before ^ 0x80));
    QVERIFY(editor->isWindowModified());
    // A drag down the last column lights it on three rows, in one step.
    const int steps = model.undoStack().count();
    QTest::mousePress(grid, Qt::LeftButton, {}, AnimationGrid::cellRect(1, 7).center());
    for (int row = 1; row <= 3; ++row) {
        QMouseEvent move(QEvent::MouseMove, AnimationGrid::cellRect(row, 7).center(),
                         grid->mapToGlobal(AnimationGrid::cellRect(row, 7).center()), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid, &move);
    }
    QTest::mouseRelease(grid, Qt::LeftButton, {}, AnimationGrid::cellRect(3, 7).center());
    QCOMPARE(model.undoStack().count(), steps + 1);
    for (int row = 1; row <= 3; ++row)
        QVERIFY(model.isCellLit(row, 7));

    // Play from the selected row on the board.
    grid->selectRow(2);
    QToolButton *play = toolButton(editor, QStringLiteral("Lire"));
    QVERIFY(play);
    play->click();
    QVERIFY(f.console->editorPlayback().preview().isPlaying());
    QVERIFY(QTest::qWaitFor([&] { return f.board->lastOutput() == model.pattern(2)
                                         || f.console->editorPlayback().preview().playingRow() > 2; }, 3000));
    QVERIFY(toolButton(editor, QStringLiteral("Arrêter")));

    // Every text whole, and the screenshot of the screen as it stands.
    QTest::qWait(200);
    checkTextsWhole(editor);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(QStringLiteral("editor-under-xvfb.png")));
    const QPoint lit = grid->mapTo(editor->window(), AnimationGrid::cellRect(1, 7).center());
    const QPoint onScreen = editor->mapToGlobal(lit) - QGuiApplication::primaryScreen()->geometry().topLeft();
    const QColor seen = shot.pixelColor(onScreen);
    QVERIFY2(seen.red() > 180 && seen.green() < 80, qPrintable(seen.name()));

    toolButton(editor, QStringLiteral("Arrêter"))->click();
    QVERIFY(!f.console->editorPlayback().preview().isPlaying());

    // Undo everything: the file's very bytes.
    while (model.undoStack().canUndo())
        toolButton(editor, QStringLiteral("Annuler"))->click();
    QCOMPARE(model.bytes(), original);
    QVERIFY(!editor->isWindowModified());
    editor->close();
}

void TestEditorWindows::closingAndOutsideChanges()
{
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.file(QStringLiteral("animation2.txt"));
    auto *editor = qobject_cast<AnimationEditorWindow *>(openAnimationEditor(*f.console, path, f.window.get()));
    QVERIFY(editor);
    QPointer<AnimationEditorWindow> alive(editor);
    QList<DocumentWindow::Question> asked;
    DocumentWindow::Answer answer = DocumentWindow::Answer::Cancel;
    editor->setAsker([&](DocumentWindow::Question q, const QString &) { asked << q; return answer; });
    editor->model().toggleCell(0, 0);

    // Unsaved: the question, and Annuler keeps the window.
    QVERIFY(!editor->close());
    QCOMPARE(asked, QList<DocumentWindow::Question>({DocumentWindow::Question::SaveBeforeClosing}));
    QVERIFY(alive);

    // Changed outside: asked; kept, then reloaded.
    writeLines(path, {QStringLiteral("7"), QStringLiteral("END")});
    answer = DocumentWindow::Answer::No;
    editor->checkDisk();
    QCOMPARE(asked.last(), DocumentWindow::Question::ReloadChanged);
    QVERIFY(editor->model().isModified());
    // Saving over the outside change asks again.
    writeLines(path, {QStringLiteral("9"), QStringLiteral("END")});
    answer = DocumentWindow::Answer::Cancel;
    QVERIFY(!editor->save());
    QCOMPARE(asked.last(), DocumentWindow::Question::OverwriteChanged);
    answer = DocumentWindow::Answer::Yes;
    editor->checkDisk();
    QCOMPARE(editor->model().bytes(), QByteArray("9\r\nEND\r\n"));
    QVERIFY(!editor->isWindowModified());

    // Ne pas enregistrer: closed, the file as it was.
    editor->model().toggleCell(0, 0);
    answer = DocumentWindow::Answer::No;
    QVERIFY(editor->close());
    QTRY_VERIFY(!alive);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("9\r\nEND\r\n"));
}

void TestEditorWindows::sequenceEditor()
{
    WindowFixture f;
    QVERIFY(f.start());
    QVERIFY(f.plugBoard());
    QVERIFY(f.switchOnLinked());
    const QString path = f.file(QStringLiteral("seq.txt"));
    writeLines(path, {QStringLiteral(";essai"), QStringLiteral("Chennillard"), QStringLiteral("Chenillard"),
                      QStringLiteral("END")});
    auto *editor = qobject_cast<SequenceEditorWindow *>(openSequenceEditor(*f.console, path, f.window.get()));
    QVERIFY(editor);
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor));
    QListWidget *list = editor->list();
    QCOMPARE(list->count(), 4);
    QVERIFY(list->item(2)->text().contains(QStringLiteral("inconnu : une pause sans rien changer")));
    QVERIFY(editor->cycleChoice()->findText(QStringLiteral("cycle_1")) >= 0);
    f.console->show()->setSequencePause(3);
    QCOMPARE(editor->lengthText(), QStringLiteral("Un tour : 4 pauses, 12 s (la pause vide après END comprise)"));
    list->setCurrentRow(1);
    editor->animationChoice()->setCurrentText(QStringLiteral("Aller simple"));
    editor->addAnimation();
    QCOMPARE(editor->model().rowText(2), QStringLiteral("Aller simple"));
    checkTextsWhole(editor);
    // Played from the selected step.
    list->setCurrentRow(2);
    editor->playButton()->click();
    QVERIFY(f.console->editorPlayback().isSequenceRunning());
    QCOMPARE(f.console->show()->currentAnimation(), int(AnimationButtons::OneWay));
    QCOMPARE(editor->playButton()->text(), QStringLiteral("Arrêter la séquence"));
    editor->playButton()->click();
    QVERIFY(editor->save());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(";essai\r\nChennillard\r\nAller simple\r\nChenillard\r\nEND\r\n"));
    editor->close();
}

int main(int argc, char **argv)
{
    jdl::test::PrivateXServer server;
    if (server.start(&g_noServer)) {
        qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("XAUTHORITY");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestEditorWindows test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}

#include "test_editorwindows.moc"
