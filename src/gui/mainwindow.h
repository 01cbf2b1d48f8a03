#pragma once

#include "backend/console.h"

#include <QMainWindow>
#include <QMessageBox>
#include <array>

class QAction;
class QLabel;
class QPushButton;
class QSlider;

namespace jdl {

class FaceButton;
class FaderPanel;
class PictureControl;
class SettingsDialog;
class StatusBarView;

// The main window Form1: a view over the Console. It places every control,
// forwards the operator's actions and shows the console's state.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static const QString kTitle;
    static constexpr int kClientWidth = 695;    // 10425 twips
    static constexpr int kClientHeight = 514;   // 7710 twips

    explicit MainWindow(Console &console, QWidget *parent = nullptr);
    ~MainWindow() override;

    Console &console() { return m_console; }
    FaderPanel *faderPanel() const { return m_faderPanel; }
    PictureControl *switchControl() const { return m_inter; }
    PictureControl *indicator() const { return m_voyant; }
    PictureControl *auxLever() const { return m_image2; }
    PictureControl *tableLever() const { return m_image3; }
    QWidget *strip() const { return m_image4; }
    QLabel *banner() const { return m_seuil1; }
    QWidget *cover() const { return m_cache; }
    PictureControl *plate() const { return m_auxiliaires; }
    FaceButton *animationButton(int index) const { return m_command11[static_cast<size_t>(index)]; }
    QPushButton *versionButton() const { return m_btVersion; }
    QPushButton *temperatureButton() const { return m_command1; }
    QPushButton *lampTestButton() const { return m_command2; }
    QSlider *groupSlider() const { return m_slider1; }
    QSlider *speedSlider() const { return m_slider2; }
    StatusBarView *statusView() const { return m_status; }
    SettingsDialog *settingsDialog() const { return m_settingsDialog; }
    QAction *paramAction() const { return m_nParam; }
    QAction *aboutAction() const { return m_nAPropos; }
    QAction *quitAction() const { return m_nQuit; }
    QMenu *boardMenu() const { return m_boardMenu; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    void buildPanel(QWidget *central);
    void buildBand(QWidget *central);
    void buildCover(QWidget *central);
    void wire();
    void applyPicture(PictureSlot slot, const QString &fileName);
    void refreshButton(int index);
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);

    Console &m_console;
    FaderPanel *m_faderPanel = nullptr;
    PictureControl *m_inter = nullptr;
    PictureControl *m_voyant = nullptr;
    PictureControl *m_image2 = nullptr;
    PictureControl *m_image3 = nullptr;
    QWidget *m_image4 = nullptr;
    QLabel *m_seuil1 = nullptr;
    QWidget *m_cache = nullptr;
    PictureControl *m_auxiliaires = nullptr;
    std::array<FaceButton *, 15> m_command11{};
    QPixmap m_faceIdle;
    QPixmap m_faceActive;
    QPushButton *m_btVersion = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QSlider *m_slider1 = nullptr;
    QSlider *m_slider2 = nullptr;
    StatusBarView *m_status = nullptr;
    SettingsDialog *m_settingsDialog = nullptr;
    QAction *m_nParam = nullptr;
    QAction *m_nAPropos = nullptr;
    QAction *m_nQuit = nullptr;
    QMenu *m_boardMenu = nullptr;
};

} // namespace jdl
