// The animation and sequence editors as a user sees them, on a private X
// server: the menu, the grid clicked and dragged, play on the board, the
// unsaved mark and the questions, a file changed outside; every French text
// whole. A screenshot of the editor is left in the build folder.
#include "backend/documentediting.h"
#include "backend/editorplayback.h"
#include "gui/animationeditor.h"
#include "gui/application.h"
#include "gui/palettecolours.h"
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
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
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

// The rows of ink (pixels unlike the background) in area of image.
int inkRows(const QImage &image, const QRect &area, const QColor &background)
{
    int rows = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (contrastRatio(image.pixelColor(x, y), background) > 1.5) {
                ++rows;
                break;
            }
        }
    }
    return rows;
}

// The colour of area that stands out most from background: the letters'.
QColor inkOf(const QImage &image, const QRect &area, const QColor &background)
{
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (contrastRatio(c, background) > contrastRatio(best, background))
                best = c;
        }
    }
    return best;
}

QPalette darkPalette()
{
    QPalette dark;
    const QColor window(0x2B, 0x2B, 0x2B), base(0x1E, 0x1E, 0x1E), text(0xE6, 0xE6, 0xE6);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::AlternateBase, window);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, window);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::Highlight, QColor(0x3D, 0x6F, 0xB4));
        dark.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x55, 0x55, 0x55));
    return dark;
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
    void keptVersionIsNotAskedAgain_data();
    void keptVersionIsNotAskedAgain();
    void drawnSmallerWithoutWarnings();
    void darkThemeReadsWell();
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

void TestEditorWindows::keptVersionIsNotAskedAgain_data()
{
    // "Garder cette version", or "Recharger" failing on the unreadable file
    // (said in a box): either way the editor keeps its lines.
    QTest::addColumn<bool>("reload");
    QTest::newRow("Garder cette version") << false;
    QTest::newRow("Recharger, unreadable") << true;
}

// A file replaced by a link leading out of the program folder, answered
// once: the window asks no more each time it gets the focus, and Ctrl+S
// then reaches the editor.
void TestEditorWindows::keptVersionIsNotAskedAgain()
{
    QFETCH(bool, reload);
    WindowFixture f;
    QVERIFY(f.start());
    const QString path = f.file(QStringLiteral("animation3.txt"));
    auto *editor = qobject_cast<AnimationEditorWindow *>(openAnimationEditor(*f.console, path, f.window.get()));
    QVERIFY(editor);
    const QByteArray lines = editor->model().bytes();
    QStringList asked;
    editor->setAsker([&](DocumentWindow::Question q, const QString &text) {
        asked << text;
        if (q != DocumentWindow::Question::ReloadChanged)
            return DocumentWindow::Answer::Cancel;
        return reload ? DocumentWindow::Answer::Yes : DocumentWindow::Answer::No;
    });
    // The boxes the editor shows on its own are read and closed.
    QStringList boxes;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, editor, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->accept();
        }
    });
    answer.start();
    QTemporaryDir outside;
    const QString elsewhere = QDir(outside.path()).filePath(QStringLiteral("ailleurs.txt"));
    writeLines(elsewhere, {QStringLiteral("255"), QStringLiteral("END")});
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(elsewhere, path));

    editor->activateWindow();   // asked as it gets the focus
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY(!asked.first().contains(QStringLiteral("Vos modifications seront perdues")));
    if (reload) {
        QTRY_COMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("Le fichier n'a pas pu être relu.")), qPrintable(boxes.first()));
    }
    QCOMPARE(editor->model().bytes(), lines);
    QVERIFY(!editor->isWindowModified());
    // The focus goes and comes back: not asked again.
    for (int i = 0; i < 2; ++i) {
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor));
    }
    QTest::qWait(100);
    QCOMPARE(asked.size(), 1);
    // Ctrl+S goes to the editor: the save is refused through the link, and
    // said in the editor's own box.
    const qsizetype before = boxes.size();
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(boxes.size(), before + 1);
    answer.stop();
    QVERIFY2(boxes.last().startsWith(QStringLiteral("Le fichier n'a pas été enregistré.")), qPrintable(boxes.last()));
    QCOMPARE(asked.size(), 1);
    QVERIFY(QFileInfo(path).isSymLink());
    editor->closeWithoutQuestion();
}

// The grid's header writes each lamp's value smaller than its number, and
// the editor opens and paints without a word from the toolkit.
void TestEditorWindows::drawnSmallerWithoutWarnings()
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings << text;
    });
    WindowFixture f;
    QVERIFY(f.start());
    auto *editor = qobject_cast<AnimationEditorWindow *>(
        openAnimationEditor(*f.console, f.file(QStringLiteral("animation1.txt")), f.window.get()));
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto *header = editor->findChild<QWidget *>(QStringLiteral("gridHeader"));
    QVERIFY(header);
    const QImage shot = header->grab().toImage();
    qInstallMessageHandler(previous);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // Column 1: "1" over "128".
    const qreal ratio = shot.devicePixelRatio();
    const QRect column(qRound(AnimationGrid::kNumberWidth * ratio), 0, qRound(AnimationGrid::kCellSize * ratio),
                       shot.height());
    const QColor background = header->palette().color(QPalette::Window);
    const int number = inkRows(shot, column.adjusted(0, 0, 0, -shot.height() / 2), background);
    const int value = inkRows(shot, column.adjusted(0, shot.height() / 2, 0, 0), background);
    QVERIFY2(number > 0 && value > 0 && value < number, qPrintable(QStringLiteral("%1 %2").arg(number).arg(value)));
    editor->close();
}

// On a dark theme the editors' marks read at 4.5:1 or more, and a lamp off
// looks off; the desk keeps its own look.
void TestEditorWindows::darkThemeReadsWell()
{
    WindowFixture f;
    QVERIFY(f.start());
    const QColor deskBefore = f.window->centralWidget()->palette().color(QPalette::Window);
    const QString sequencePath = f.file(QStringLiteral("sombre.txt"));
    writeLines(sequencePath, {QStringLiteral(";commentaire"), QStringLiteral("Chennillard"), QStringLiteral("cycle_1"),
                              QStringLiteral("Chenillard"), QStringLiteral("END"), QStringLiteral("Aléatoire")});
    auto *sequence = qobject_cast<SequenceEditorWindow *>(openSequenceEditor(*f.console, sequencePath, f.window.get()));
    QVERIFY(sequence);
    sequence->setPalette(darkPalette());
    QListWidget *list = sequence->list();
    QTRY_COMPARE(list->palette().color(QPalette::Base), darkPalette().color(QPalette::Base));
    const QColor base = list->palette().color(QPalette::Base);
    QTRY_VERIFY(contrastRatio(list->item(0)->foreground().color(), base) >= 4.5);
    for (int row : {0, 2, 3, 4, 5}) {
        const double ratio = contrastRatio(list->item(row)->foreground().color(), base);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(list->item(row)->text()).arg(ratio)));
    }
    // The step after END: never played, and said so.
    QVERIFY(sequence->model().isAfterEnd(5));
    QVERIFY(!sequence->model().isAfterEnd(4));
    QVERIFY(list->item(5)->text().contains(QStringLiteral("après END : jamais joué")));
    QVERIFY(!list->item(3)->text().contains(QStringLiteral("jamais joué")));
    checkTextsWhole(sequence);
    QVERIFY(sequence->grab().save(QStringLiteral("sequence-dark-under-xvfb.png")));
    sequence->close();

    const QString animationPath = f.file(QStringLiteral("animation6.txt"));
    writeLines(animationPath, {QStringLiteral("128"), QStringLiteral("rouge"), QStringLiteral("END"), QStringLiteral("1")});
    auto *editor = qobject_cast<AnimationEditorWindow *>(openAnimationEditor(*f.console, animationPath, f.window.get()));
    QVERIFY(editor);
    editor->setPalette(darkPalette());
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    AnimationGrid *grid = editor->grid();
    grid->selectRow(3);   // away from the rows looked at
    const QImage shot = grid->grab().toImage();
    QVERIFY(editor->grab().save(QStringLiteral("animation-dark-under-xvfb.png")));
    const qreal ratio = shot.devicePixelRatio();
    const auto scaled = [ratio](const QRect &r) {
        return QRect(qRound(r.left() * ratio), qRound(r.top() * ratio), qRound(r.width() * ratio), qRound(r.height() * ratio));
    };
    const QColor gridBase = grid->palette().color(QPalette::Base);
    const QColor lit = shot.pixelColor(scaled(AnimationGrid::cellRect(0, 0)).center());
    const QColor unlit = shot.pixelColor(scaled(AnimationGrid::cellRect(0, 1)).center());
    QVERIFY2(contrastRatio(unlit, gridBase) < 1.6, qPrintable(unlit.name()));   // close to the background
    QVERIFY2(lit.red() > 180 && lit.green() < 80, qPrintable(lit.name()));
    // END's words begin at the value column, the other notes after it.
    const int valueLeft = AnimationGrid::kNumberWidth + 8 * AnimationGrid::kCellSize + 8;
    const auto rowText = [&](int row) {
        const int left = row == 2 ? valueLeft : valueLeft + AnimationGrid::kValueWidth + 2;
        return scaled(QRect(left, row * AnimationGrid::kRowHeight, grid->width() - left, AnimationGrid::kRowHeight));
    };
    for (int row : {1, 2, 3}) {   // a line that is no number, END, after END
        const double seen = contrastRatio(inkOf(shot, rowText(row), gridBase), gridBase);
        QVERIFY2(seen >= 4.5, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(seen)));
    }
    QCOMPARE(f.window->centralWidget()->palette().color(QPalette::Window), deskBefore);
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
        configureApplication(app);   // the console's own face, in pixels
        TestEditorWindows test;
        result = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return result;
}

#include "test_editorwindows.moc"
