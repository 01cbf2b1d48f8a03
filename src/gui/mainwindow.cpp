#include "gui/mainwindow.h"

#include "animation/animationbuttons.h"

#include "gui/consolefonts.h"
#include "console/faderbank.h"
#include "gui/faderpanel.h"
#include "console/lampbank.h"
#include "core/deskgeometry.h"
#include "gui/pictures/pictures.h"
#include "animation/sequenceplayer.h"
#include "gui/settingsdialog.h"
#include "settings/settingsstore.h"
#include "temperature/temperaturemonitor.h"
#include "gui/widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace jdl {

const QString MainWindow::kTitle = QStringLiteral("Jeu de lumière commandé par le port USB - Vextronia");

namespace {

constexpr int kTwips = 15;   // twips per pixel at 96 dpi

QRect twips(int left, int top, int width, int height)
{
    return QRect(left / kTwips, top / kTwips, width / kTwips, height / kTwips);
}

// The strip over the panel's bottom bar: no picture, it only gives
// the panel its ordinary pointer back when the pointer passes over it.
class Strip : public QWidget
{
public:
    Strip(std::function<void()> onMove, QWidget *parent) : QWidget(parent), m_onMove(std::move(onMove))
    {
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_onMove();
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<void()> m_onMove;
};

// The temperature warning banner across the fader panel: a click hides it.
class Banner : public QLabel
{
public:
    Banner(std::function<void()> onClick, QWidget *parent) : QLabel(parent), m_onClick(std::move(onClick)) {}

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onClick();
        event->accept();
    }

private:
    std::function<void()> m_onClick;
};

// The fader group selector. A mouse click on it selects the group
// once, when the button is released, whether or not the click moved it;
// moves made without the mouse (keys, wheel) are reported by valueChanged.
class GroupSlider : public QSlider
{
public:
    GroupSlider(std::function<void(int)> onClick, QWidget *parent)
        : QSlider(Qt::Horizontal, parent), m_onClick(std::move(onClick))
    {
    }
    // A mouse button is down on the slider: its moves wait for the release.
    bool clickUnderway() const { return m_pressed != Qt::NoButton; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const bool first = !clickUnderway();
        if (first)
            m_pressed = event->button();   // before the press moves the slider
        QSlider::mousePressEvent(event);
        if (first && !event->isAccepted())
            m_pressed = Qt::NoButton;   // a button the slider does not use
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QSlider::mouseReleaseEvent(event);
        if (event->button() != m_pressed)
            return;
        m_pressed = Qt::NoButton;
        m_onClick(value());
    }

private:
    std::function<void(int)> m_onClick;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

} // namespace

MainWindow::MainWindow(Console &console, QWidget *parent)
    : QMainWindow(parent)
    , m_console(console)
{
    setWindowTitle(kTitle);
    auto *central = new QWidget(this);
    central->setFixedSize(kClientWidth, kClientHeight);
    central->setObjectName(QStringLiteral("Form1"));
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x2D, 0x31));
    pal.setColor(QPalette::WindowText, QColor(0xE8, 0xE4, 0xDA));
    central->setPalette(pal);
    central->setFont(deskFont());   // the controls keep the sizes of a small-font desk
    setCentralWidget(central);

    buildMenu();
    buildBand(central);
    buildCover(central);
    buildPanel(central);

    m_status = new StatusBarView(console.panels(), central);
    m_status->setGeometry(twips(0, 7365, 10425, 345));
    m_status->setAutoFillBackground(true);
    m_status->setPalette(QApplication::palette());

    m_settingsDialog = new SettingsDialog(console.settings(), this);
    m_settingsDialog->setSaveFunction([this](QString *error) { return m_console.saveSettings(error); });

    wire();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu()
{
    QMenu *fichier = menuBar()->addMenu(QStringLiteral("Fichier"));
    fichier->setObjectName(QStringLiteral("n_fichier"));
    m_nParam = fichier->addAction(QStringLiteral("Paramètres"));
    m_nParam->setObjectName(QStringLiteral("n_param"));
    m_nAPropos = fichier->addAction(QStringLiteral("à propos de ..."));
    m_nAPropos->setObjectName(QStringLiteral("n_a_propos"));
    m_nQuit = fichier->addAction(QStringLiteral("Quitter"));
    m_nQuit->setObjectName(QStringLiteral("n_quit"));
    m_boardMenu = menuBar()->addMenu(QStringLiteral("Carte"));
    m_boardMenu->setObjectName(QStringLiteral("n_carte"));
}

void MainWindow::buildPanel(QWidget *central)
{
    m_faderPanel = new FaderPanel(m_console.faders(), m_console.lamps(), central);
    m_faderPanel->setObjectName(QStringLiteral("Picture11"));
    m_faderPanel->move(0, 330 / kTwips);
    m_faderPanel->setDesk(QPixmap::fromImage(storedPicture(StoredPicture::Desk, devicePixelRatioF())));
    const qreal dpr = devicePixelRatioF();
    const QPixmap storedKnob = QPixmap::fromImage(storedPicture(StoredPicture::Knob, dpr));
    m_faderPanel->setKnobPixmaps(storedKnob,
                                 loadPicture(m_console.programFolder(), QStringLiteral("bout_off.dib"), dpr).value_or(storedKnob),
                                 loadPicture(m_console.programFolder(), QStringLiteral("bout_on.dib"), dpr).value_or(storedKnob));
    QWidget *panel = m_faderPanel->surface();

    m_image4 = new Strip([this] { m_console.restorePointer(); }, panel);
    m_image4->setObjectName(QStringLiteral("Image4"));
    m_image4->setGeometry(twips(1140, 3900, 9165, 1215));

    m_inter = new PictureControl(panel);
    m_inter->setObjectName(QStringLiteral("inter"));
    m_inter->setGeometry(twips(150, 4020, 945, 960));
    m_inter->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Switch, dpr)));
    m_inter->setCursor(Qt::PointingHandCursor);
    m_inter->setToolTip(QStringLiteral("Marche / arrêt de la console"));

    m_image2 = new PictureControl(panel);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image2->setGeometry(twips(1410, 4320, 180, 345));
    m_image2->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_image2->setCursor(Qt::PointingHandCursor);

    m_image3 = new PictureControl(panel);
    m_image3->setObjectName(QStringLiteral("Image3"));
    m_image3->setGeometry(twips(9240, 4350, 180, 345));
    m_image3->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_image3->setCursor(Qt::PointingHandCursor);

    m_voyant = new PictureControl(panel);
    m_voyant->setObjectName(QStringLiteral("voyant"));
    m_voyant->setGeometry(twips(9870, 3990, 405, 390));
    m_voyant->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Indicator, dpr)));
    m_voyant->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_seuil1 = new Banner([this] { m_console.monitor().hideBanner(); }, panel);
    m_seuil1->setObjectName(QStringLiteral("seuil1"));
    m_seuil1->setGeometry(twips(660, 120, 9315, 360));
    m_seuil1->setFont(bannerFont());
    m_seuil1->setAutoFillBackground(true);
    QPalette pal = m_seuil1->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 128));
    pal.setColor(QPalette::WindowText, Qt::black);
    m_seuil1->setPalette(pal);
    m_seuil1->setAlignment(Qt::AlignCenter);
    m_seuil1->hide();
}

void MainWindow::buildBand(QWidget *central)
{
    auto button = [central](const QString &name, const QString &caption, QRect geometry) {
        auto *b = new QPushButton(caption, central);
        b->setObjectName(name);
        b->setGeometry(geometry);
        return b;
    };
    m_btVersion = button(QStringLiteral("bt_version"), QStringLiteral("Version PIC"), twips(90, 6900, 1665, 345));
    m_command1 = button(QStringLiteral("Command1"), QStringLiteral("Température"), twips(1770, 6900, 1665, 345));
    m_command2 = button(QStringLiteral("Command2"), QStringLiteral("Test lampes"), twips(3450, 6900, 1665, 345));

    auto *label0 = new QLabel(QStringLiteral("Sélection multiple"), central);
    label0->setGeometry(twips(150, 5640, 1230, 195));
    label0->setObjectName(QStringLiteral("Label1_0"));
    m_slider1 = new GroupSlider([this](int position) { m_console.faders().selectFaderGroup(position); }, central);
    m_slider1->setObjectName(QStringLiteral("Slider1"));
    m_slider1->setGeometry(twips(150, 5880, 1425, 285));
    m_slider1->setRange(0, 3);
    m_slider1->setPageStep(1);
    m_slider1->setTickPosition(QSlider::TicksBelow);
    m_slider1->setToolTip(QStringLiteral("Sélection multiple des faders"));

    auto *label1 = new QLabel(QStringLiteral("Vitesse Séquence"), central);
    label1->setGeometry(twips(120, 6210, 1290, 195));
    label1->setObjectName(QStringLiteral("Label1_1"));
    m_slider2 = new QSlider(Qt::Horizontal, central);
    m_slider2->setObjectName(QStringLiteral("Slider2"));
    m_slider2->setGeometry(twips(150, 6450, 1545, 225));
    m_slider2->setRange(SequencePlayer::kMinPauseSeconds, SequencePlayer::kMaxPauseSeconds);
    m_slider2->setValue(SequencePlayer::kStartPauseSeconds);
    m_slider2->setToolTip(QStringLiteral("Réglage vitesse de la séquence"));

    const QString folder = m_console.programFolder();
    const QPixmap storedFace = QPixmap::fromImage(storedPicture(StoredPicture::ButtonFace, devicePixelRatioF()));
    m_faceIdle = loadPicture(folder, QStringLiteral("bouton1.dib"), devicePixelRatioF()).value_or(storedFace);
    m_faceActive = loadPicture(folder, QStringLiteral("bouton2.dib"), devicePixelRatioF()).value_or(m_faceIdle);
    for (int i = 0; i < AnimationButtons::kCount; ++i) {
        auto *b = new FaceButton(central);
        b->setObjectName(QStringLiteral("Command11_%1").arg(i));
        b->setText(AnimationButtons::caption(i));
        b->setGeometry(desk::toPixels(AnimationButtons::area(i)));
        b->setFace(storedFace);   // the face it was created with
        m_command11[static_cast<size_t>(i)] = b;
    }
}

void MainWindow::buildCover(QWidget *central)
{
    m_cache = new QWidget(central);
    m_cache->setObjectName(QStringLiteral("cache"));
    m_cache->setAutoFillBackground(true);
    m_cache->setGeometry(0, 5490 / kTwips, 10455 / kTwips, CoverSlide::kFullHeight / kTwips);
    m_auxiliaires = new PictureControl(m_cache);
    m_auxiliaires->setObjectName(QStringLiteral("auxiliaires"));
    m_auxiliaires->setGeometry(twips(0, 0, 10365, 1785));
    m_auxiliaires->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Plate, devicePixelRatioF())));
    m_auxiliaires->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cache->raise();
}

void MainWindow::wire()
{
    Console &c = m_console;
    connect(&c, &Console::pictureApplied, this, &MainWindow::applyPicture);
    connect(&c, &Console::stopMessage, this, [this](const QString &title, const QString &text) {
        showMessage(QMessageBox::Critical, title, text);
    });
    connect(&c, &Console::errorMessage, this, [this](const QString &text) {
        showMessage(QMessageBox::Warning, QStringLiteral("Jeu de lumière"), text);
    });

    connect(m_nParam, &QAction::triggered, this, [this] {
        m_settingsDialog->show();
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
    });
    connect(m_nAPropos, &QAction::triggered, this, [this] {
        showMessage(QMessageBox::Information, m_console.aboutTitle(), Console::aboutText());
    });
    // "Quitter" lets the board go, then closes the console as the close box
    // does (which lets it go once more) and so ends the program.
    connect(m_nQuit, &QAction::triggered, this, [this] {
        m_console.n_quit_Click();
        close();
    });
    connect(m_settingsDialog, &SettingsDialog::applyRequested, this, [this] { m_console.validateSettings(); });

    connect(m_inter, &PictureControl::clicked, this, [this] { m_console.inter_Click(); });
    connect(m_image2, &PictureControl::clicked, this, [this] { m_console.cover().toggleAuxLever(); });
    connect(m_image3, &PictureControl::clicked, this, [this] { m_console.Image3_Click(); });
    connect(m_btVersion, &QPushButton::clicked, this, [this] { m_console.requestFirmwareVersion(); });
    connect(m_command1, &QPushButton::clicked, this, [this] { m_console.requestTemperature(); });
    connect(m_command2, &QPushButton::clicked, this, [this] { m_console.Command2_Click(); });

    // The group selector: a mouse click runs its click handling on release
    // (GroupSlider); the user's other moves run it here; moves made by the
    // console (right clicks) only show the new position.
    connect(m_slider1, &QSlider::valueChanged, this, [this](int position) {
        if (static_cast<GroupSlider *>(m_slider1)->clickUnderway())
            return;
        if (position != m_console.faders().groupSelection())
            m_console.faders().selectFaderGroup(position);
    });
    connect(&c.faders(), &FaderBank::groupSelectionChanged, this, [this](int position) {
        const QSignalBlocker block(m_slider1);
        m_slider1->setValue(position);
    });
    connect(m_slider2, &QSlider::valueChanged, this, [this](int seconds) { m_console.sequence().setPauseSeconds(seconds); });
    connect(&c.sequence(), &SequencePlayer::pauseSecondsChanged, this, [this](int seconds) {
        const QSignalBlocker block(m_slider2);
        m_slider2->setValue(seconds);
    });

    AnimationButtons &buttons = c.buttons();
    for (int i = 0; i < AnimationButtons::kCount; ++i) {
        FaceButton *b = m_command11[static_cast<size_t>(i)];
        connect(b, &FaceButton::clicked, this, [&buttons, i] { buttons.click(i); });
        connect(b, &FaceButton::rightPressed, this, [&buttons, i] { buttons.rightClick(i); });
        connect(b, &FaceButton::hovered, this, [&buttons, i] { buttons.hover(i); });
        b->setToolTip(buttons.toolTip(i));
    }
    connect(&buttons, &AnimationButtons::buttonChanged, this, &MainWindow::refreshButton);

    connect(&c.cover(), &CoverSlide::heightChanged, this, [this](int height) {
        m_cache->resize(m_cache->width(), qRound(height / double(kTwips)));
    });
    connect(&c.monitor(), &TemperatureMonitor::bannerChanged, this, [this] {
        m_seuil1->setText(m_console.monitor().bannerCaption());
        m_seuil1->setVisible(m_console.monitor().bannerVisible());
        m_seuil1->raise();
    });
}

void MainWindow::refreshButton(int index)
{
    const AnimationButtons &buttons = m_console.buttons();
    FaceButton *b = m_command11[static_cast<size_t>(index)];
    b->setMarks(buttons.isActive(index), buttons.isUnderlined(index));
    b->setFace(buttons.isActive(index) ? m_faceActive : m_faceIdle);
    b->setToolTip(buttons.toolTip(index));
}

void MainWindow::applyPicture(PictureSlot slot, const QString &fileName)
{
    const auto pixmap = loadPicture(m_console.programFolder(), fileName, devicePixelRatioF());
    if (!pixmap)
        return;   // a missing or unreadable picture: keep the one shown
    switch (slot) {
    case PictureSlot::Desk: m_faderPanel->setDesk(*pixmap); break;
    case PictureSlot::Switch: m_inter->setPicture(*pixmap); break;
    case PictureSlot::Indicator: m_voyant->setPicture(*pixmap); break;
    case PictureSlot::Plate: m_auxiliaires->setPicture(*pixmap); break;
    case PictureSlot::AuxLever: m_image2->setPicture(*pixmap); break;
    case PictureSlot::TableLever: m_image3->setPicture(*pixmap); break;
    }
}

void MainWindow::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // Window-modal and non-blocking: the lamps' timers and the board link go
    // on being handled while the box is open.
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("message"));
    box->open();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_console.Form_Unload();
    m_settingsDialog->hide();
    event->accept();
}

} // namespace jdl
