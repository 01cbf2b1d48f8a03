#pragma once

#include "gui/documentwindow.h"

#include <QWidget>
#include <memory>

class QScrollArea;

namespace jdl {

class AnimationEditing;
class ConsoleBackend;

// The grid of an animation: one row per step, the eight lamps in the desk's
// order (the first lamp is 128, as the desk shows a playing animation), the
// step's value, and the line as the file has it when it is not a number
// alone. END is drawn as a line across. A click lights or darkens a lamp, a
// drag paints the lamps it crosses; a click on the step's number selects
// rows (Shift extends).
class AnimationGrid : public QWidget
{
    Q_OBJECT
public:
    explicit AnimationGrid(AnimationEditing &model, QWidget *parent = nullptr);

    static constexpr int kRowHeight = 24;
    static constexpr int kNumberWidth = 54;
    static constexpr int kCellSize = 26;
    static constexpr int kValueWidth = 56;

    int currentRow() const { return m_current; }
    // The selected rows: first and count (at least one when there are rows).
    int selectionFirst() const;
    int selectionCount() const;
    void selectRow(int row, bool extend = false);
    void setPlayingRow(int row);

    static QRect cellRect(int row, int column);
    QSize sizeHint() const override;

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool cellAt(const QPoint &at, int *row, int *column) const;
    void modelChanged();

    AnimationEditing &m_model;
    int m_current = 0;
    int m_anchor = 0;
    int m_playing = -1;
};

// The animation editor's window: the grid, play and stop on the board, the
// capture of the desk's lamps, row edits, undo and redo, save.
class AnimationEditorWindow : public DocumentWindow
{
    Q_OBJECT
public:
    // Opens path (a file of the program folder); on failure says why in
    // *error and returns nothing.
    static AnimationEditorWindow *open(ConsoleBackend &console, const QString &path, QWidget *parent,
                                       QString *error);
    ~AnimationEditorWindow() override;

    AnimationEditing &model() { return *m_model; }
    AnimationGrid *grid() const { return m_grid; }
    QAction *playAction() const { return m_play; }
    QAction *captureAction() const { return m_capture; }

    void togglePlay();
    void capture();

protected:
    void aboutToClose() override;

private:
    AnimationEditorWindow(ConsoleBackend &console, std::unique_ptr<AnimationEditing> model, QWidget *parent);
    void refresh();
    void updatePlayState();
    QString periodText() const;

    ConsoleBackend &m_console;
    std::unique_ptr<AnimationEditing> m_model;
    AnimationGrid *m_grid = nullptr;
    QScrollArea *m_scroll = nullptr;
    QAction *m_play = nullptr;
    QAction *m_capture = nullptr;
    QAction *m_insert = nullptr;
    QAction *m_duplicate = nullptr;
    QAction *m_remove = nullptr;
    QAction *m_up = nullptr;
    QAction *m_down = nullptr;
    QAction *m_end = nullptr;
    bool m_previewing = false;   // this window's preview runs
};

} // namespace jdl
