#pragma once

#include <QWidget>
#include <array>

class QAction;
class QLabel;
class QPushButton;
class QSlider;
class QDoubleSpinBox;
class QSpinBox;
class QTimer;

namespace jdl {

class MainWindow;
class SimulatedBoard;

// The virtual board's window "Carte virtuelle": what the simulated board
// does (its eight outputs, the last byte, the reports per second) and what it
// answers (firmware version, temperature). Lamps repaint at the screen's
// pace at most, however fast reports arrive.
class VirtualBoardWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 16;

    explicit VirtualBoardWindow(SimulatedBoard &board, QWidget *parent = nullptr);

    // Adds the entry "Carte virtuelle" to the window's "Carte" menu.
    static VirtualBoardWindow *install(MainWindow &window, SimulatedBoard &board);

    // Plugs the board unless a real board with the same ids is present;
    // returns false (and says why in refusal()) when it refuses.
    bool plugBoard();
    void unplugBoard();
    QString refusal() const;
    QAction *action() const { return m_action; }
    bool lampLit(int channel) const;
    QString byteText() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void showTemperature(int tenths);

    SimulatedBoard &m_board;
    QAction *m_action = nullptr;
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

} // namespace jdl
