#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace jdl {

class MainWindow;
class RemoteService;

// "Télécommande...": turns the web remote and OSC on, chooses each one's
// network interface (this computer alone until the user picks another) and
// port, says that OSC has no pairing and lists the hosts allowed to drive
// it, shows what runs every time it opens, shows the page's address with its pairing token as a QR code,
// lists the connected phones with a button to cut each, and draws a new
// token (which cuts them all). A thin view over RemoteService.
class RemoteDialog : public QDialog
{
    Q_OBJECT
public:
    RemoteDialog(RemoteService &service, QWidget *parent = nullptr);

    // Adds "Télécommande..." to the window's "Fichier" menu.
    static RemoteDialog *install(MainWindow &window, RemoteService &service);

    // The QR code of text, one square per module, scale pixels each with a
    // margin of four modules; a null image when it cannot be made.
    static QImage qrCode(const QByteArray &text, int scale);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // The choices as the service has them now: what runs.
    void showChoices();
    void fillNetworks(QComboBox *box, const QString &chosen);
    void showOscExposure();
    void applyChoices();
    void say(const QStringList &problems);

    RemoteService &m_service;
    QCheckBox *m_webOn = nullptr;
    QComboBox *m_interface = nullptr;
    QSpinBox *m_webPort = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_qr = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_cut = nullptr;
    QListWidget *m_pages = nullptr;
    QCheckBox *m_oscOn = nullptr;
    QComboBox *m_oscInterface = nullptr;
    QLabel *m_oscExposure = nullptr;
    QLineEdit *m_oscAllowed = nullptr;
    QLabel *m_oscAllowedMeaning = nullptr;
    QSpinBox *m_oscPort = nullptr;
    QLineEdit *m_oscTargets = nullptr;
    QLabel *m_oscCounts = nullptr;
    QLabel *m_problems = nullptr;
};

} // namespace jdl
