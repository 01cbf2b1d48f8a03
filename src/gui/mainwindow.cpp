#include "gui/mainwindow.h"

#include "core/deskgeometry.h"
#include "gui/consolefonts.h"
#include "gui/faderpanel.h"
#include "gui/pictures/pictures.h"
#include "gui/settingsdialog.h"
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

using desk::toPixels;   // the window is laid out in desk units, like the panel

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

MainWindow::MainWindow(ConsoleBackend &console, QWidget *parent)
    : QMainWindow(parent)
    , m_console(console)
{
    setWindowTitle(kTitle);
    auto *central = new QWidget(this);
    central->setFixedSize(kClientWidth, kClientHeight);
    central->setObjectName(QStringLiteral("desk"));
    central->setAutoFillBackground(true);
    QPalette pal = central->palette();
    pal.setColor(QPalette::Window, QColor(0x2B, 0x2D, 0x31));
    pal.setColor(QPalette::WindowText, QColor(0xE8, 0xE4, 0xDA));
    central->setPalette(pal);
    central->setFont(deskFont());   // the widgets keep the sizes of a small-font desk
    setCentralWidget(central);

    buildMenu();
    buildBand(central);
    buildCover(central);
    buildPanel(central);

    m_status = new StatusBarView(console, central);
    m_status->setGeometry(toPixels(0, 7365, 10425, 345));
    m_status->setAutoFillBackground(true);
    m_status->setPalette(QApplication::palette());

    m_settingsDialog = new SettingsDialog(console, this);
    m_settingsDialog->setSaveFunction([this](QString *error) { return m_console.saveSettings(error); });

    wire();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("Fichier"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_settingsAction = fileMenu->addAction(QStringLiteral("Paramètres"));
    m_settingsAction->setObjectName(QStringLiteral("settingsAction"));
    m_aboutAction = fileMenu->addAction(QStringLiteral("à propos de ..."));
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    m_quitAction = fileMenu->addAction(QStringLiteral("Quitter"));
    m_quitAction->setObjectName(QStringLiteral("quitAction"));
    m_boardMenu = menuBar()->addMenu(QStringLiteral("Carte"));
    m_boardMenu->setObjectName(QStringLiteral("boardMenu"));
}

void MainWindow::buildPanel(QWidget *central)
{
    m_faderPanel = new FaderPanel(m_console, central);
    m_faderPanel->setObjectName(QStringLiteral("faderPanel"));
    m_faderPanel->move(0, toPixels(330));
    m_faderPanel->setDesk(QPixmap::fromImage(storedPicture(StoredPicture::Desk, devicePixelRatioF())));
    const qreal dpr = devicePixelRatioF();
    const QPixmap storedKnob = QPixmap::fromImage(storedPicture(StoredPicture::Knob, dpr));
    m_faderPanel->setKnobPixmaps(storedKnob,
                                 loadPicture(m_console.programFolder(), QStringLiteral("bout_off.dib"), dpr).value_or(storedKnob),
                                 loadPicture(m_console.programFolder(), QStringLiteral("bout_on.dib"), dpr).value_or(storedKnob));
    QWidget *panel = m_faderPanel->surface();

    m_pointerStrip = new Strip([this] { m_console.restorePointer(); }, panel);
    m_pointerStrip->setObjectName(QStringLiteral("pointerStrip"));
    m_pointerStrip->setGeometry(toPixels(1140, 3900, 9165, 1215));

    m_masterSwitch = new PictureControl(panel);
    m_masterSwitch->setObjectName(QStringLiteral("masterSwitch"));
    m_masterSwitch->setGeometry(toPixels(150, 4020, 945, 960));
    m_masterSwitch->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Switch, dpr)));
    m_masterSwitch->setCursor(Qt::PointingHandCursor);
    m_masterSwitch->setToolTip(QStringLiteral("Marche / arrêt de la console"));

    m_auxLever = new PictureControl(panel);
    m_auxLever->setObjectName(QStringLiteral("auxLever"));
    m_auxLever->setGeometry(toPixels(1410, 4320, 180, 345));
    m_auxLever->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_auxLever->setCursor(Qt::PointingHandCursor);

    m_tableLever = new PictureControl(panel);
    m_tableLever->setObjectName(QStringLiteral("tableLever"));
    m_tableLever->setGeometry(toPixels(9240, 4350, 180, 345));
    m_tableLever->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_tableLever->setCursor(Qt::PointingHandCursor);

    m_powerLight = new PictureControl(panel);
    m_powerLight->setObjectName(QStringLiteral("powerLight"));
    m_powerLight->setGeometry(toPixels(9870, 3990, 405, 390));
    m_powerLight->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Indicator, dpr)));
    m_powerLight->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_temperatureBanner = new Banner([this] { m_console.hideBanner(); }, panel);
    m_temperatureBanner->setObjectName(QStringLiteral("temperatureBanner"));
    m_temperatureBanner->setGeometry(toPixels(660, 120, 9315, 360));
    m_temperatureBanner->setFont(bannerFont());
    m_temperatureBanner->setAutoFillBackground(true);
    QPalette pal = m_temperatureBanner->palette();
    pal.setColor(QPalette::Window, QColor(255, 255, 128));
    pal.setColor(QPalette::WindowText, Qt::black);
    m_temperatureBanner->setPalette(pal);
    m_temperatureBanner->setAlignment(Qt::AlignCenter);
    m_temperatureBanner->hide();
}

void MainWindow::buildBand(QWidget *central)
{
    auto button = [central](const QString &name, const QString &caption, QRect geometry) {
        auto *b = new QPushButton(caption, central);
        b->setObjectName(name);
        b->setGeometry(geometry);
        return b;
    };
    m_versionButton = button(QStringLiteral("versionButton"), QStringLiteral("Version PIC"), toPixels(90, 6900, 1665, 345));
    m_temperatureButton = button(QStringLiteral("temperatureButton"), QStringLiteral("Température"), toPixels(1770, 6900, 1665, 345));
    m_lampTestButton = button(QStringLiteral("lampTestButton"), QStringLiteral("Test lampes"), toPixels(3450, 6900, 1665, 345));

    auto *groupCaption = new QLabel(QStringLiteral("Sélection multiple"), central);
    groupCaption->setGeometry(toPixels(150, 5640, 1230, 195));
    groupCaption->setObjectName(QStringLiteral("groupSelectorCaption"));
    m_groupSelector = new GroupSlider([this](int position) { m_console.selectFaderGroup(position); }, central);
    m_groupSelector->setObjectName(QStringLiteral("groupSelector"));
    m_groupSelector->setGeometry(toPixels(150, 5880, 1425, 285));
    m_groupSelector->setRange(0, 3);
    m_groupSelector->setPageStep(1);
    m_groupSelector->setTickPosition(QSlider::TicksBelow);
    m_groupSelector->setToolTip(QStringLiteral("Sélection multiple des faders"));

    auto *pauseCaption = new QLabel(QStringLiteral("Vitesse Séquence"), central);
    pauseCaption->setGeometry(toPixels(120, 6210, 1290, 195));
    pauseCaption->setObjectName(QStringLiteral("sequencePauseCaption"));
    m_sequencePause = new QSlider(Qt::Horizontal, central);
    m_sequencePause->setObjectName(QStringLiteral("sequencePause"));
    m_sequencePause->setGeometry(toPixels(150, 6450, 1545, 225));
    m_sequencePause->setRange(ConsoleBackend::kMinSequencePause, ConsoleBackend::kMaxSequencePause);
    m_sequencePause->setValue(ConsoleBackend::kStartSequencePause);
    m_sequencePause->setToolTip(QStringLiteral("Réglage vitesse de la séquence"));

    const QString folder = m_console.programFolder();
    const QPixmap storedFace = QPixmap::fromImage(storedPicture(StoredPicture::ButtonFace, devicePixelRatioF()));
    m_faceIdle = loadPicture(folder, QStringLiteral("bouton1.dib"), devicePixelRatioF()).value_or(storedFace);
    m_faceActive = loadPicture(folder, QStringLiteral("bouton2.dib"), devicePixelRatioF()).value_or(m_faceIdle);
    for (int i = 0; i < ConsoleBackend::kAnimationButtonCount; ++i) {
        auto *b = new FaceButton(central);
        b->setObjectName(QStringLiteral("animationButton%1").arg(i));
        b->setText(ConsoleBackend::animationButtonCaption(i));
        b->setGeometry(toPixels(ConsoleBackend::animationButtonArea(i)));
        b->setFace(storedFace);   // the face it was created with
        m_animationButtons[static_cast<size_t>(i)] = b;
    }
}

void MainWindow::buildCover(QWidget *central)
{
    m_cover = new QWidget(central);
    m_cover->setObjectName(QStringLiteral("cover"));
    m_cover->setAutoFillBackground(true);
    m_cover->setGeometry(0, toPixels(5490), toPixels(10455), CoverSlide::kFullHeight / CoverSlide::kUnitsPerPixel);
    m_auxPlate = new PictureControl(m_cover);
    m_auxPlate->setObjectName(QStringLiteral("auxPlate"));
    m_auxPlate->setGeometry(toPixels(0, 0, 10365, 1785));
    m_auxPlate->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Plate, devicePixelRatioF())));
    m_auxPlate->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_cover->raise();
}

void MainWindow::wire()
{
    ConsoleBackend &c = m_console;
    connect(&c, &ConsoleBackend::pictureApplied, this, &MainWindow::applyPicture);
    connect(&c, &ConsoleBackend::stopMessage, this, [this](const QString &title, const QString &text) {
        showMessage(QMessageBox::Critical, title, text);
    });
    connect(&c, &ConsoleBackend::errorMessage, this, [this](const QString &text) {
        showMessage(QMessageBox::Warning, QStringLiteral("Jeu de lumière"), text);
    });

    connect(m_settingsAction, &QAction::triggered, this, [this] {
        m_settingsDialog->show();
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
    });
    connect(m_aboutAction, &QAction::triggered, this, [this] {
        showMessage(QMessageBox::Information, m_console.aboutTitle(), ConsoleBackend::aboutText());
    });
    // "Quitter" lets the board go, then closes the console as the close box
    // does (which lets it go once more) and so ends the program.
    connect(m_quitAction, &QAction::triggered, this, [this] {
        m_console.quit();
        close();
    });
    connect(m_settingsDialog, &SettingsDialog::applyRequested, this, [this] { m_console.applyTemperatureSettings(); });

    connect(m_masterSwitch, &PictureControl::clicked, this, [this] { m_console.toggleMasterSwitch(); });
    connect(m_auxLever, &PictureControl::clicked, this, [this] { m_console.toggleAuxLever(); });
    connect(m_tableLever, &PictureControl::clicked, this, [this] { m_console.toggleTableLever(); });
    connect(m_versionButton, &QPushButton::clicked, this, [this] { m_console.requestFirmwareVersion(); });
    connect(m_temperatureButton, &QPushButton::clicked, this, [this] { m_console.requestTemperature(); });
    connect(m_lampTestButton, &QPushButton::clicked, this, [this] { m_console.toggleLampTest(); });

    // The group selector: a mouse click runs its click handling on release
    // (GroupSlider); the user's other moves run it here; moves made by the
    // console (right clicks) only show the new position.
    connect(m_groupSelector, &QSlider::valueChanged, this, [this](int position) {
        if (static_cast<GroupSlider *>(m_groupSelector)->clickUnderway())
            return;
        if (position != m_console.groupSelection())
            m_console.selectFaderGroup(position);
    });
    connect(&c, &ConsoleBackend::groupSelectionChanged, this, [this](int position) {
        const QSignalBlocker block(m_groupSelector);
        m_groupSelector->setValue(position);
    });
    connect(m_sequencePause, &QSlider::valueChanged, this, [this](int seconds) { m_console.setSequencePause(seconds); });
    connect(&c, &ConsoleBackend::sequencePauseChanged, this, [this](int seconds) {
        const QSignalBlocker block(m_sequencePause);
        m_sequencePause->setValue(seconds);
    });

    for (int i = 0; i < ConsoleBackend::kAnimationButtonCount; ++i) {
        FaceButton *b = m_animationButtons[static_cast<size_t>(i)];
        connect(b, &FaceButton::clicked, this, [&c, i] { c.clickAnimationButton(i); });
        connect(b, &FaceButton::rightPressed, this, [&c, i] { c.rightClickAnimationButton(i); });
        connect(b, &FaceButton::hovered, this, [&c, i] { c.hoverAnimationButton(i); });
        b->setToolTip(c.animationButtonToolTip(i));
    }
    connect(&c, &ConsoleBackend::animationButtonChanged, this, &MainWindow::refreshButton);

    connect(&c, &ConsoleBackend::coverHeightChanged, this, [this](int height) {
        m_cover->resize(m_cover->width(), qRound(height / double(CoverSlide::kUnitsPerPixel)));
    });
    connect(&c, &ConsoleBackend::bannerChanged, this, [this] {
        m_temperatureBanner->setText(m_console.bannerCaption());
        m_temperatureBanner->setVisible(m_console.bannerVisible());
        m_temperatureBanner->raise();
    });
}

void MainWindow::refreshButton(int index)
{
    const ConsoleBackend &c = m_console;
    FaceButton *b = m_animationButtons[static_cast<size_t>(index)];
    b->setMarks(c.isAnimationButtonActive(index), c.isAnimationButtonUnderlined(index));
    b->setFace(c.isAnimationButtonActive(index) ? m_faceActive : m_faceIdle);
    b->setToolTip(c.animationButtonToolTip(index));
}

void MainWindow::applyPicture(PictureSlot slot, const QString &fileName)
{
    const auto pixmap = loadPicture(m_console.programFolder(), fileName, devicePixelRatioF());
    if (!pixmap)
        return;   // a missing or unreadable picture: keep the one shown
    switch (slot) {
    case PictureSlot::Desk: m_faderPanel->setDesk(*pixmap); break;
    case PictureSlot::Switch: m_masterSwitch->setPicture(*pixmap); break;
    case PictureSlot::Indicator: m_powerLight->setPicture(*pixmap); break;
    case PictureSlot::Plate: m_auxPlate->setPicture(*pixmap); break;
    case PictureSlot::AuxLever: m_auxLever->setPicture(*pixmap); break;
    case PictureSlot::TableLever: m_tableLever->setPicture(*pixmap); break;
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
    m_console.shutdown();
    m_settingsDialog->hide();
    event->accept();
}

} // namespace jdl
