#pragma once

#include <QGroupBox>
#include <QWidget>
#include <array>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QSlider;
class QDoubleSpinBox;
class QSpinBox;
class QTimer;
class QHBoxLayout;

namespace jdl {

class MainWindow;
class SimulatedBoard;
class SimulatedBoardRack;

// One virtual board's area of the "Carte virtuelle" window: what the board
// does (its eight outputs, the last byte, the reports per second), what it
// answers (firmware version, temperature), and its own plug and unplug
// buttons. Lamps repaint at the screen's pace at most, however fast reports
// arrive, and only while the area is shown.
class VirtualBoardArea : public QGroupBox
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 16;

    explicit VirtualBoardArea(SimulatedBoard &board, QWidget *parent = nullptr);

    SimulatedBoard &board() const { return m_board; }
    // Plugs the board unless a real board with the same ids is present;
    // returns false (and says why in refusal()) when it refuses.
    bool plugBoard();
    void unplugBoard();
    QString refusal() const;
    bool lampLit(int channel) const;
    QString byteText() const;
    QPushButton *plugButton() const { return m_plug; }
    QPushButton *unplugButton() const { return m_unplug; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void showTemperature(int tenths);

    SimulatedBoard &m_board;
    std::array<QLabel *, 8> m_lamps{};
    QLabel *m_byte = nullptr;
    QLabel *m_rate = nullptr;
    QLabel *m_state = nullptr;
    QSpinBox *m_version = nullptr;
    QSlider *m_tempSlider = nullptr;
    QDoubleSpinBox *m_tempSpin = nullptr;
    QPushButton *m_plug = nullptr;
    QPushButton *m_unplug = nullptr;
    QTimer *m_refresh = nullptr;
    quint8 m_shown = 0;
    bool m_shownOnce = false;
    quint64 m_lastCount = 0;
    qint64 m_lastCountTime = 0;
};

// The virtual boards' window "Carte virtuelle": one area per virtual board
// of the rack, side by side, and "Ajouter une carte virtuelle" to add another
// one (another serial number), up to the rack's limit. The entry in the
// "Carte" menu plugs the first board and shows the window; unticked (or the
// window closed) it unplugs them all.
class VirtualBoardWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = VirtualBoardArea::kRefreshMs;

    explicit VirtualBoardWindow(SimulatedBoardRack &rack, QWidget *parent = nullptr);

    // Adds the entry "Carte virtuelle" to the window's "Carte" menu.
    static VirtualBoardWindow *install(MainWindow &window, SimulatedBoardRack &rack);

    // The first board's area, as the window had it with one board.
    bool plugBoard() { return area(0)->plugBoard(); }
    void unplugBoard() { area(0)->unplugBoard(); }
    QString refusal() const { return area(0)->refusal(); }
    bool lampLit(int channel) const { return area(0)->lampLit(channel); }
    QString byteText() const { return area(0)->byteText(); }
    QAction *action() const { return m_action; }

    int areaCount() const { return int(m_areas.size()); }
    VirtualBoardArea *area(int index) const { return m_areas.at(size_t(index)); }
    // "Ajouter une carte virtuelle": a new board, unplugged, in an area of
    // its own; null (and the button disabled) once the rack is full.
    VirtualBoardArea *addBoard();
    QPushButton *addButton() const { return m_add; }
    void unplugAll();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addArea(SimulatedBoard *board);

    SimulatedBoardRack &m_rack;
    QAction *m_action = nullptr;
    QHBoxLayout *m_areasRow = nullptr;
    std::vector<VirtualBoardArea *> m_areas;
    QPushButton *m_add = nullptr;
};

} // namespace jdl
