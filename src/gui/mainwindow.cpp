#include "gui/mainwindow.h"

#include "backend/coverslide.h"
#include "backend/deskcontrols.h"
#include "core/deskgeometry.h"
#include "core/terminationsignals.h"
#include "gui/consolefonts.h"
#include "gui/dmxdialog.h"
#include "gui/documentwindow.h"
#include "gui/editormenu.h"
#include "gui/faderpanel.h"
#include "gui/heldkeys.h"
#include "gui/boardsdialog.h"
#include "gui/keyboardmap.h"
#include "gui/keyboardmapwindow.h"
#include "gui/mididialog.h"
#include "gui/audiodialog.h"
#include "gui/pictures/pictures.h"
#include "gui/settingsdialog.h"
#include "gui/widgets.h"
#include "live/controlsurface.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>

#include <algorithm>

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

// A band of white bold text across the desk's name plate, saying what
// holds the lamps (blackout, a DMX universe); top in desk units.
QLabel *makeDeskMark(const QString &text, const QString &name, const QColor &colour, int top, QWidget *panel)
{
    auto *mark = new QLabel(text, panel);
    mark->setObjectName(name);
    mark->setGeometry(toPixels(4020, top, 2550, 300));
    mark->setAlignment(Qt::AlignCenter);
    mark->setAutoFillBackground(true);
    QPalette markPalette = mark->palette();
    markPalette.setColor(QPalette::Window, colour);
    markPalette.setColor(QPalette::WindowText, Qt::white);
    mark->setPalette(markPalette);
    QFont markFont = deskFont();
    markFont.setPixelSize(13);
    markFont.setBold(true);
    mark->setFont(markFont);
    return mark;
}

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

// The tempo beside the general fader: "TAP" until a tempo is tapped, then
// the tempo and the player's steps per beat ("120 BPM", "2 pas"). A click
// taps (a quick second click too), a right click changes the steps per beat.
class TempoDisplay : public QLabel
{
public:
    TempoDisplay(std::function<void()> onTap, std::function<void()> onSteps, QWidget *parent)
        : QLabel(parent), m_onTap(std::move(onTap)), m_onSteps(std::move(onSteps))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_onTap();
        else if (event->button() == Qt::RightButton)
            m_onSteps();
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override { mousePressEvent(event); }

private:
    std::function<void()> m_onTap;
    std::function<void()> m_onSteps;
};

// The desk control a key stands for, in learn mode.
QString learnTarget(const KeyShortcut &shortcut)
{
    switch (shortcut.target) {
    case KeyTarget::Control:
    case KeyTarget::ChooseFader: return shortcut.control;
    default: break;
    }
    return QString();
}

// The keys a focused slider keeps for itself.
bool isSliderKey(int key)
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

MainWindow::MainWindow(ConsoleBackend &console, QWidget *parent)
    : QMainWindow(parent)
    , m_console(console)
{
    setWindowTitle(kTitle);
    // The desk's fixed geometry keeps its drawn face and sizes (its menu bar
    // too), whatever the desktop's font; the other windows follow the
    // desktop.
    setFont(consoleFont());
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

    m_status = new StatusBarView(*console.status(), central);
    m_status->setGeometry(toPixels(0, 7365, 10425, 345));
    m_status->setAutoFillBackground(true);
    m_status->setPalette(QApplication::palette());

    m_settingsDialog = new SettingsDialog(*console.status(), this);
    m_settingsDialog->setSaveFunction([this](QString *error) { return m_console.status()->saveSettings(error); });

    wire();
    buildShortcuts();
    buildFocusOrder();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenu()
{
    // Every menu opens with Alt and its underlined letter (or F10); the
    // dialogs and editors have Ctrl shortcuts, shown in their menus, that
    // never meet the desk's single keys.
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&Fichier"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    m_settingsAction = fileMenu->addAction(QStringLiteral("&Paramètres"));
    m_settingsAction->setObjectName(QStringLiteral("settingsAction"));
    m_settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    m_aboutAction = fileMenu->addAction(QStringLiteral("à pr&opos de ..."));
    m_aboutAction->setObjectName(QStringLiteral("aboutAction"));
    m_quitAction = fileMenu->addAction(QStringLiteral("&Quitter"));
    m_quitAction->setObjectName(QStringLiteral("quitAction"));
    m_quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    fileMenu->addSeparator();
    m_keyboardMapAction = fileMenu->addAction(QStringLiteral("Raccourcis &clavier"));
    m_keyboardMapAction->setObjectName(QStringLiteral("keyboardMapAction"));
    m_midiAction = fileMenu->addAction(QStringLiteral("Contrôleur &MIDI..."));
    m_midiAction->setObjectName(QStringLiteral("midiAction"));
    m_midiAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_midiAction->setEnabled(false);   // until a control surface is attached
    m_boardMenu = menuBar()->addMenu(QStringLiteral("&Carte"));
    m_boardMenu->setObjectName(QStringLiteral("boardMenu"));
    BoardsDialog::install(*this)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));   // "Cartes..."
    QMenu *audioMenu = menuBar()->addMenu(QStringLiteral("A&udio"));
    audioMenu->setObjectName(QStringLiteral("audioMenu"));
    m_audioAction = audioMenu->addAction(QStringLiteral("&Son vers lumière..."));
    m_audioAction->setObjectName(QStringLiteral("audioAction"));
    m_audioAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_dmxAction = m_boardMenu->addAction(QStringLiteral("&DMX (OLA)..."));
    m_dmxAction->setObjectName(QStringLiteral("dmxAction"));
    m_dmxAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    addEditorMenu(menuBar(), m_console, this);   // "Animations"
    m_linkStatus = new LinkStatusView(*m_console.sound(), *m_console.dmx(), menuBar());
    m_linkStatus->setObjectName(QStringLiteral("linkStatus"));
    menuBar()->setCornerWidget(m_linkStatus, Qt::TopRightCorner);
}

void MainWindow::buildPanel(QWidget *central)
{
    m_faderPanel = new FaderPanel(*m_console.desk(), m_console.controls().find(deskcontrol::fader(desk::kGeneralFader))->caption(), central);
    m_faderPanel->setObjectName(QStringLiteral("faderPanel"));
    m_faderPanel->move(0, toPixels(330));
    m_faderPanel->setDesk(QPixmap::fromImage(storedPicture(StoredPicture::Desk, devicePixelRatioF())));
    const qreal dpr = devicePixelRatioF();
    const QPixmap storedKnob = QPixmap::fromImage(storedPicture(StoredPicture::Knob, dpr));
    m_faderPanel->setKnobPixmaps(storedKnob,
                                 loadPicture(m_console.pictureFolder(QStringLiteral("bout_off.dib")), QStringLiteral("bout_off.dib"), dpr).value_or(storedKnob),
                                 loadPicture(m_console.pictureFolder(QStringLiteral("bout_on.dib")), QStringLiteral("bout_on.dib"), dpr).value_or(storedKnob));
    QWidget *panel = m_faderPanel->surface();
    {
        QStringList faders;
        QStringList lamps;
        for (int k = 0; k < DeskFacet::kFaderCount; ++k)
            faders << m_console.controls().find(deskcontrol::fader(k))->caption();
        for (int i = 0; i < desk::kChannelCount; ++i)
            lamps << m_console.controls().find(deskcontrol::lamp(i))->caption();
        m_faderPanel->setCaptions(faders, lamps);
    }

    m_pointerStrip = new Strip([this] { m_console.desk()->restorePointer(); }, panel);
    m_pointerStrip->setObjectName(QStringLiteral("pointerStrip"));
    m_pointerStrip->setGeometry(toPixels(1140, 3900, 9165, 1215));

    m_masterSwitch = new PictureControl(panel);
    m_masterSwitch->setObjectName(QStringLiteral("masterSwitch"));
    m_masterSwitch->setGeometry(toPixels(150, 4020, 945, 960));
    m_masterSwitch->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Switch, dpr)));
    m_masterSwitch->setCursor(Qt::PointingHandCursor);
    m_masterSwitch->setToolTip(QStringLiteral("Marche / arrêt de la console"));
    const auto caption = [this](const char *control) {
        return m_console.controls().find(QString::fromLatin1(control))->caption();
    };
    m_masterSwitch->setPressable(caption(deskcontrol::kSwitch));
    m_masterSwitch->setAccessibleDescription(QStringLiteral("START / STOP (Entrée)"));

    m_auxLever = new PictureControl(panel);
    m_auxLever->setObjectName(QStringLiteral("auxLever"));
    m_auxLever->setGeometry(toPixels(1410, 4320, 180, 345));
    m_auxLever->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_auxLever->setCursor(Qt::PointingHandCursor);
    m_auxLever->setPressable(caption(deskcontrol::kAuxLever));

    m_tableLever = new PictureControl(panel);
    m_tableLever->setObjectName(QStringLiteral("tableLever"));
    m_tableLever->setGeometry(toPixels(9240, 4350, 180, 345));
    m_tableLever->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Lever, dpr)));
    m_tableLever->setCursor(Qt::PointingHandCursor);
    m_tableLever->setPressable(caption(deskcontrol::kTableLever));

    m_powerLight = new PictureControl(panel);
    m_powerLight->setObjectName(QStringLiteral("powerLight"));
    m_powerLight->setGeometry(toPixels(9870, 3990, 405, 390));
    m_powerLight->setPicture(QPixmap::fromImage(storedPicture(StoredPicture::Indicator, dpr)));
    m_powerLight->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Additions of the live play, laid where the desk picture is plain; the
    // banner comes above them.
    m_tempoDisplay = new TempoDisplay([this] { m_console.show()->tapTempo(); },
                                      [this] { m_console.show()->cycleStepsPerBeat(); }, panel);
    m_tempoDisplay->setObjectName(QStringLiteral("tempoDisplay"));
    m_tempoDisplay->setGeometry(toPixels(9480, 150, 600, 330));
    m_tempoDisplay->setAlignment(Qt::AlignCenter);
    m_tempoDisplay->setAutoFillBackground(true);
    {
        QPalette tempoPalette = m_tempoDisplay->palette();
        tempoPalette.setColor(QPalette::Window, QColor(0x10, 0x10, 0x10));
        tempoPalette.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0x00));
        m_tempoDisplay->setPalette(tempoPalette);
        QFont tempoFont = deskFont();
        tempoFont.setPixelSize(9);
        tempoFont.setBold(true);
        m_tempoDisplay->setFont(tempoFont);
    }
    m_tempoDisplay->setCursor(Qt::PointingHandCursor);
    m_tempoDisplay->setAccessibleName(caption(deskcontrol::kTap));
    m_tempoDisplay->setToolTip(QStringLiteral("Tempo : cliquer en rythme (ou Espace) ; clic droit : 1, 2 ou 4 pas par temps"));

    m_blackoutMark = makeDeskMark(QStringLiteral("BLACKOUT"), QStringLiteral("blackoutMark"),
                                  QColor(0xC0, 0x00, 0x00), 4560, panel);
    m_blackoutMark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_blackoutMark->hide();

    // The board follows a DMX universe: a blue band above the blackout one.
    // Its caption says whether the universe drives the board or the show
    // plays because no frame comes ("DMX en attente", "DMX perdu").
    m_dmxMark = makeDeskMark(m_console.dmx()->dmxBandText(), QStringLiteral("dmxMark"), QColor(0x00, 0x40, 0xC0), 4230, panel);
    m_dmxMark->setToolTip(QStringLiteral("La carte suit un univers DMX (Carte → DMX (OLA)...) ; "
                                         "sans trame depuis 2,5 s, elle rejoue le spectacle"));
    m_dmxMark->setVisible(m_console.dmx()->isUnderDmxControl());

    m_temperatureBanner = new Banner([this] { m_console.temperature()->hideBanner(); }, panel);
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
        // Tab gives it the focus, a click does not: after a click Space
        // still taps the tempo.
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    // The controls' captions are the registry's.
    const auto caption = [this](const char *control) {
        return m_console.controls().find(QString::fromLatin1(control))->caption();
    };
    using namespace deskcontrol;
    m_versionButton = button(QStringLiteral("versionButton"), caption(kFirmwareVersion), toPixels(90, 6900, 1665, 345));
    m_temperatureButton = button(QStringLiteral("temperatureButton"), caption(kTemperature), toPixels(1770, 6900, 1665, 345));
    m_lampTestButton = button(QStringLiteral("lampTestButton"), caption(kLampTest), toPixels(3450, 6900, 1665, 345));

    auto *groupCaption = new QLabel(caption(kFaderGroup), central);
    groupCaption->setGeometry(toPixels(150, 5640, 1230, 195));
    groupCaption->setObjectName(QStringLiteral("groupSelectorCaption"));
    m_groupSelector = new GroupSlider([this](int position) { m_console.desk()->selectFaderGroup(position); }, central);
    m_groupSelector->setObjectName(QStringLiteral("groupSelector"));
    m_groupSelector->setGeometry(toPixels(150, 5880, 1425, 285));
    m_groupSelector->setRange(0, 3);
    m_groupSelector->setPageStep(1);
    m_groupSelector->setTickPosition(QSlider::TicksBelow);
    m_groupSelector->setToolTip(QStringLiteral("Sélection multiple des faders"));
    groupCaption->setBuddy(m_groupSelector);   // its name for a screen reader

    auto *pauseCaption = new QLabel(caption(kSequencePause), central);
    pauseCaption->setGeometry(toPixels(120, 6210, 1290, 195));
    pauseCaption->setObjectName(QStringLiteral("sequencePauseCaption"));
    m_sequencePause = new QSlider(Qt::Horizontal, central);
    m_sequencePause->setObjectName(QStringLiteral("sequencePause"));
    m_sequencePause->setGeometry(toPixels(150, 6450, 1545, 225));
    m_sequencePause->setRange(ShowFacet::kMinSequencePause, ShowFacet::kMaxSequencePause);
    m_sequencePause->setValue(ShowFacet::kStartSequencePause);
    m_sequencePause->setToolTip(QStringLiteral("Réglage vitesse de la séquence"));
    pauseCaption->setBuddy(m_sequencePause);

    const QPixmap storedFace = QPixmap::fromImage(storedPicture(StoredPicture::ButtonFace, devicePixelRatioF()));
    for (auto [face, name] : {std::pair{&m_faceIdle, QStringLiteral("bouton1.dib")},
                              std::pair{&m_faceActive, QStringLiteral("bouton2.dib")}}) {
        *face = loadPicture(m_console.pictureFolder(name), name, devicePixelRatioF())
                    .value_or(face == &m_faceIdle ? storedFace : m_faceIdle);
    }
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i) {
        auto *b = new FaceButton(central);
        b->setObjectName(QStringLiteral("animationButton%1").arg(i));
        b->setText(ShowFacet::animationButtonCaption(i));
        b->setGeometry(toPixels(ShowFacet::animationButtonArea(i)));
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
    connect(c.desk(), &DeskFacet::pictureApplied, this, &MainWindow::applyPicture);
    connect(c.status(), &StatusFacet::stopMessage, this, [this](const QString &title, const QString &text) {
        showMessage(QMessageBox::Critical, title, text);
    });
    connect(c.status(), &StatusFacet::errorMessage, this, [this](const QString &text) {
        showMessage(QMessageBox::Warning, QStringLiteral("Jeu de lumière"), text);
    });
    connect(c.status(), &StatusFacet::editorUnavailable, this, &MainWindow::offerConsoleEditor);

    connect(m_settingsAction, &QAction::triggered, this, [this] {
        m_settingsDialog->show();
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
    });
    connect(m_aboutAction, &QAction::triggered, this, [this] {
        showMessage(QMessageBox::Information, m_console.status()->aboutTitle(), StatusFacet::aboutText());
    });
    // "Quitter" lets the board go, then closes the console as the close box
    // does (which lets it go once more) and so ends the program.
    connect(m_quitAction, &QAction::triggered, this, [this] {
        // Unsaved work in an editor is asked about first: "Annuler" keeps
        // the console as it is, board and all.
        if (!closeEditors())
            return;
        m_console.quit();
        close();
    });
    connect(m_settingsDialog, &SettingsDialog::applyRequested, this, [this] { m_console.temperature()->applyTemperatureSettings(); });

    // The desk's controls, through the registry as every front end.
    using namespace deskcontrol;
    connect(m_masterSwitch, &PictureControl::clicked, this, [this] { act(kSwitch); });
    connect(m_auxLever, &PictureControl::clicked, this, [this] { act(kAuxLever); });
    connect(m_tableLever, &PictureControl::clicked, this, [this] { act(kTableLever); });
    connect(m_versionButton, &QPushButton::clicked, this, [this] { act(kFirmwareVersion); });
    connect(m_temperatureButton, &QPushButton::clicked, this, [this] { act(kTemperature); });
    connect(m_lampTestButton, &QPushButton::clicked, this, [this] { act(kLampTest); });

    // The group selector: a mouse click runs its click handling on release
    // (GroupSlider); the user's other moves run it here; moves made by the
    // console (right clicks) only show the new position.
    connect(m_groupSelector, &QSlider::valueChanged, this, [this](int position) {
        if (static_cast<GroupSlider *>(m_groupSelector)->clickUnderway())
            return;
        if (position != m_console.desk()->groupSelection())
            m_console.desk()->selectFaderGroup(position);
    });
    connect(c.desk(), &DeskFacet::groupSelectionChanged, this, [this](int position) {
        const QSignalBlocker block(m_groupSelector);
        m_groupSelector->setValue(position);
    });
    connect(m_sequencePause, &QSlider::valueChanged, this,
            [this](int seconds) { m_console.controls().find(QString::fromLatin1(kSequencePause))->set(seconds); });
    connect(c.show(), &ShowFacet::sequencePauseChanged, this, [this](int seconds) {
        const QSignalBlocker block(m_sequencePause);
        m_sequencePause->setValue(seconds);
    });

    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i) {
        FaceButton *b = m_animationButtons[static_cast<size_t>(i)];
        connect(b, &FaceButton::clicked, this, [&c, i] { c.controls().find(deskcontrol::animationButton(i))->press(); });
        connect(b, &FaceButton::rightPressed, this, [&c, i] { c.show()->rightClickAnimationButton(i); });
        connect(b, &FaceButton::hovered, this, [&c, i] { c.show()->hoverAnimationButton(i); });
        b->setToolTip(c.show()->animationButtonToolTip(i));
    }
    connect(c.show(), &ShowFacet::animationButtonChanged, this, &MainWindow::refreshButton);

    connect(c.desk(), &DeskFacet::coverHeightChanged, this, [this](int height) {
        m_cover->resize(m_cover->width(), qRound(height / double(CoverSlide::kUnitsPerPixel)));
        followCover();
    });
    connect(c.temperature(), &TemperatureFacet::bannerChanged, this, [this] {
        m_temperatureBanner->setText(m_console.temperature()->bannerCaption());
        m_temperatureBanner->setVisible(m_console.temperature()->bannerVisible());
        m_temperatureBanner->raise();
    });

    // Playing live.
    connect(m_keyboardMapAction, &QAction::triggered, this, &MainWindow::showKeyboardMap);
    connect(m_midiAction, &QAction::triggered, this, &MainWindow::showMidiDialog);
    connect(m_audioAction, &QAction::triggered, this, &MainWindow::showAudioDialog);
    // In Beat, the TAP display shows the tempo heard.
    connect(c.sound(), &SoundFacet::soundTempoChanged, this, &MainWindow::showTempo);
    connect(c.show(), &ShowFacet::tempoChanged, this, &MainWindow::showTempo);
    connect(c.show(), &ShowFacet::stepsPerBeatChanged, this, &MainWindow::showTempo);
    connect(c.desk(), &DeskFacet::blackoutChanged, m_blackoutMark, &QWidget::setVisible);
    connect(c.dmx(), &DmxFacet::dmxControlChanged, m_dmxMark, &QWidget::setVisible);
    connect(c.dmx(), &DmxFacet::dmxBandTextChanged, m_dmxMark, &QLabel::setText);
    connect(m_dmxAction, &QAction::triggered, this, &MainWindow::showDmxDialog);
    showTempo();
    for (QSlider *slider : {m_groupSelector, m_sequencePause})
        slider->installEventFilter(this);
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        watchForLearning(m_faderPanel->knob(k), deskcontrol::fader(k));
    watchForLearning(m_faderPanel, QString());
    for (int i = 0; i < ShowFacet::kAnimationButtonCount; ++i)
        watchForLearning(m_animationButtons[static_cast<size_t>(i)], deskcontrol::animationButton(i));
    const auto name = [](const char *control) { return QString::fromLatin1(control); };
    watchForLearning(m_masterSwitch, name(kSwitch));
    watchForLearning(m_lampTestButton, name(kLampTest));
    watchForLearning(m_tempoDisplay, name(kTap));
    watchForLearning(m_auxLever, name(kAuxLever));
    watchForLearning(m_tableLever, name(kTableLever));
    watchForLearning(m_versionButton, name(kFirmwareVersion));
    watchForLearning(m_temperatureButton, name(kTemperature));
    watchForLearning(m_groupSelector, name(kFaderGroup));
    watchForLearning(m_sequencePause, name(kSequencePause));
}

void MainWindow::buildShortcuts()
{
    // The keys belong to this window and the widgets in it, never to its
    // dialogs. The window itself keeps the focus when no control of the
    // desk needs it (a click on the desk gives it back), so that the keys
    // work from the start.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();
    // The hold keys hold until really let go, whatever the keyboard's
    // auto-repeat sends meanwhile.
    m_heldKeys = new HeldKeys(this);
    // Space on a focused button: down at the press, a click at the real
    // release.
    m_pressKeys = new HeldKeys(this);
    connect(m_pressKeys, &HeldKeys::released, this, [this](int) {
        QWidget *target = m_pressTarget;
        m_pressTarget = nullptr;
        if (auto *button = qobject_cast<QAbstractButton *>(target))
            button->setDown(false);
        if (target && target->hasFocus())
            pressControl(target);
    });
    connect(m_heldKeys, &HeldKeys::held, this, [this](int key) { applyHold(key, true); });
    connect(m_heldKeys, &HeldKeys::released, this, [this](int key) { applyHold(key, false); });
    for (const KeyShortcut &entry : keyboardMap()) {
        auto *shortcut = new QShortcut(QKeySequence(entry.key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        if (entry.target == KeyTarget::KeyboardMap)
            m_keyboardMapAction->setText(m_keyboardMapAction->text() + QLatin1Char('\t') + entry.keyName);
        // Only the level moves repeat while their key is held.
        shortcut->setAutoRepeat(entry.repeats());
        const KeyShortcut *held = &entry;   // keyboardMap() lives as long as the program
        connect(shortcut, &QShortcut::activated, this, [this, held] {
            if (held->oncePerPress)
                m_heldKeys->press(held->key.key());   // acts when held (applyHold), not at a repeat
            else if (held->whileHeld())
                pressHoldKey(*held);
            else
                runKeyAction(*held);
        });
        m_shortcuts.append(shortcut);
    }
}

bool MainWindow::armForLearning(const QString &control)
{
    return m_surface && m_surface->isLearning() && !control.isEmpty() && m_surface->armTarget(control);
}

void MainWindow::act(const char *control)
{
    if (Control *c = m_console.controls().find(QString::fromLatin1(control)))
        c->press();
}

void MainWindow::runKeyAction(const KeyShortcut &shortcut)
{
    if (armForLearning(learnTarget(shortcut)))
        return;
    ControlRegistry &controls = m_console.controls();
    // The chosen fader is the desk's selected knob, whether a click or a
    // key chose it.
    const int chosen = m_console.desk()->selectedKnob();
    const bool faderChosen = chosen >= 0 && chosen < DeskFacet::kFaderCount;
    Control *control = nullptr;
    switch (shortcut.target) {
    case KeyTarget::Control: control = controls.find(shortcut.control); break;
    case KeyTarget::ChosenFader:
        if (faderChosen)
            control = controls.find(deskcontrol::fader(chosen));
        break;
    case KeyTarget::ChosenLamp:
        if (faderChosen && chosen < desk::kChannelCount)
            control = controls.find(deskcontrol::lamp(chosen));
        break;
    case KeyTarget::ChooseFader:
        for (int k = 0; k < DeskFacet::kFaderCount; ++k)
            if (deskcontrol::fader(k) == shortcut.control)
                m_console.desk()->pressKnob(k, DeskFacet::PointerButton::Left);
        // The arrows move the fader again, not a slider that had the focus.
        setFocus(Qt::ShortcutFocusReason);
        return;
    case KeyTarget::KeyboardMap: showKeyboardMap(); return;
    case KeyTarget::MenuBar: openMenuBar(); return;
    }
    if (!control)
        return;
    const ControlSource keyboard = ControlSource::keyboard();
    switch (shortcut.effect) {
    case KeyEffect::Press: control->press(keyboard); break;
    case KeyEffect::Hold: break;   // pressHoldKey()
    case KeyEffect::Up: control->step(1, keyboard); break;
    case KeyEffect::Down: control->step(-1, keyboard); break;
    case KeyEffect::ToTop: control->set(control->topValue(), keyboard); break;
    case KeyEffect::ToBottom: control->set(control->bottomValue(), keyboard); break;
    }
}

void MainWindow::pressHoldKey(const KeyShortcut &shortcut)
{
    const int key = shortcut.key.key();
    if (!m_heldKeys->isHeld(key) && armForLearning(learnTarget(shortcut)))
        return;
    m_heldKeys->press(key);   // held already: a repeat, nothing changes
}

void MainWindow::applyHold(int key, bool held)
{
    for (const KeyShortcut &entry : keyboardMap()) {
        if (entry.oncePerPress && entry.key.key() == key && held) {
            runKeyAction(entry);
            break;
        }
        if (!entry.whileHeld() || entry.key.key() != key)
            continue;
        if (Control *control = m_console.controls().find(entry.control))
            control->set(held ? 1 : 0, ControlSource::keyboard());
    }
    // The release may reach any widget of the window, or none: the
    // application's events are watched while a hold key is down.
    if (held)
        qApp->installEventFilter(this);
    else if (m_heldKeys->isEmpty())
        qApp->removeEventFilter(this);
}

void MainWindow::releaseHeldKeys()
{
    if (m_heldKeys)
        m_heldKeys->releaseAll();
    m_pressTarget = nullptr;   // a button held down is let go without a click
    if (m_pressKeys)
        m_pressKeys->releaseAll();
}

void MainWindow::buildFocusOrder()
{
    // The order a user reads the desk: the faders and the lamps left to
    // right, the switch and the levers, then the band below the desk row
    // by row, left to right.
    for (int k = 0; k < DeskFacet::kFaderCount; ++k)
        m_focusOrder << m_faderPanel->knob(k);
    for (int i = 0; i < desk::kChannelCount; ++i)
        m_focusOrder << m_faderPanel->lampKey(i);
    m_focusOrder << m_masterSwitch << m_auxLever << m_tableLever;
    QList<QWidget *> band{m_groupSelector, m_sequencePause, m_versionButton, m_temperatureButton, m_lampTestButton};
    for (FaceButton *b : m_animationButtons)
        band << b;
    // One row: tops within half a button's height.
    std::stable_sort(band.begin(), band.end(), [](const QWidget *a, const QWidget *b) {
        const int rowA = (a->geometry().top() + 6) / 12;
        const int rowB = (b->geometry().top() + 6) / 12;
        return rowA != rowB ? rowA < rowB : a->geometry().left() < b->geometry().left();
    });
    m_focusOrder << band;
    m_band = band;
    for (int i = 1; i < m_focusOrder.size(); ++i)
        setTabOrder(m_focusOrder.at(i - 1), m_focusOrder.at(i));
    followCover();

    m_pressables << m_versionButton << m_temperatureButton << m_lampTestButton << m_masterSwitch << m_auxLever
                 << m_tableLever;
    for (FaceButton *b : m_animationButtons)
        m_pressables << b;
    for (int i = 0; i < desk::kChannelCount; ++i) {
        m_pressables << m_faderPanel->lampKey(i);
        watchForLearning(m_faderPanel->lampKey(i), deskcontrol::lamp(i));
    }
    for (QWidget *w : std::as_const(m_pressables))
        w->installEventFilter(this);
}

void MainWindow::followCover()
{
    // What the cover hides, Tab passes by: the band's controls take the
    // focus once the cover is off them (the sliders a click too).
    for (QWidget *w : std::as_const(m_band)) {
        const bool covered = m_cover->height() > 0 && m_cover->geometry().intersects(w->geometry());
        const Qt::FocusPolicy open = qobject_cast<QSlider *>(w) ? Qt::StrongFocus : Qt::TabFocus;
        w->setFocusPolicy(covered ? Qt::NoFocus : open);
        if (covered && w->hasFocus())
            setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::pressControl(QWidget *control)
{
    // In learn mode a press arms the control, as a click does.
    if (armForLearning(m_learnControls.value(control)))
        return;
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        button->click();
    else if (auto *picture = qobject_cast<PictureControl *>(control))
        picture->press();
}

bool MainWindow::pressFocusedControl(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut && watched == m_pressTarget) {
        // The focus went elsewhere while Space was down: no click (the
        // holds of other keys go on).
        m_pressTarget = nullptr;
        m_pressKeys->releaseAll();
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !widget
        || !m_pressables.contains(widget) || !widget->hasFocus())
        return false;
    switch (type) {
    case QEvent::ShortcutOverride: key->accept(); return true;   // the button's, not the tap's
    case QEvent::KeyPress:
        if (!m_pressKeys->isHeld(Qt::Key_Space) || m_pressKeys->isReleasePending(Qt::Key_Space)) {
            const bool wasHeld = m_pressKeys->isHeld(Qt::Key_Space);
            m_pressKeys->press(Qt::Key_Space, key->timestamp());
            // A new press (not the auto-repeat's): the button goes down.
            if (!wasHeld || !m_pressTarget) {
                m_pressTarget = widget;
                if (auto *button = qobject_cast<QAbstractButton *>(widget))
                    button->setDown(true);
            }
        }
        return true;
    case QEvent::KeyRelease:
        m_pressKeys->release(Qt::Key_Space, key->timestamp(), key->isAutoRepeat());
        return true;
    default: return false;
    }
}

void MainWindow::openMenuBar()
{
    const QList<QAction *> menus = menuBar()->actions();
    if (!menus.isEmpty())
        menuBar()->setActiveAction(menus.first());
}

void MainWindow::watchForLearning(QWidget *widget, const QString &control)
{
    widget->installEventFilter(this);
    m_learnControls.insert(widget, control);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();

    if (pressFocusedControl(watched, event))
        return true;

    // A hold key let go, wherever the release goes, once it is no release
    // of the keyboard's auto-repeat: the press that follows such a release
    // is watched too, wherever it goes (HeldKeys).
    if ((type == QEvent::KeyRelease || type == QEvent::KeyPress || type == QEvent::ShortcutOverride)
        && m_heldKeys && !m_heldKeys->isEmpty()) {
        m_heldKeys->keyEvent(*static_cast<QKeyEvent *>(event));
        if (type == QEvent::KeyRelease)
            return false;
    }

    // A focused slider keeps its own keys.
    if (type == QEvent::ShortcutOverride && (watched == m_groupSelector || watched == m_sequencePause)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier && isSliderKey(key->key())) {
            key->accept();
            return true;
        }
        return false;
    }

    // Learn mode: a click on a desk control arms it; nothing on the desk
    // moves meanwhile.
    if (!m_surface || !m_surface->isLearning() || !m_learnControls.contains(watched))
        return false;
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return true;
        const QString control = m_learnControls.value(watched);
        if (!control.isEmpty())
            m_surface->armTarget(control);
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    // The release of a key held while the window lost the keyboard goes
    // elsewhere: the hold ends now.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        releaseHeldKeys();
    QMainWindow::changeEvent(event);
}

void MainWindow::attachControlSurface(ControlSurface *surface)
{
    m_surface = surface;
    m_midiAction->setEnabled(surface != nullptr);
    // A controller unplugged mid-show is said where the links are, not in
    // a box that would take the keyboard away from the player.
    if (surface)
        connect(surface, &ControlSurface::notice, m_linkStatus, &LinkStatusView::showNotice);
}

void MainWindow::showKeyboardMap()
{
    if (!m_keyboardMap)
        m_keyboardMap = new KeyboardMapWindow(this);
    m_keyboardMap->show();
    m_keyboardMap->raise();
    m_keyboardMap->activateWindow();
}

void MainWindow::showMidiDialog()
{
    if (!m_surface)
        return;
    if (!m_midiDialog)
        m_midiDialog = new MidiDialog(*m_surface, this);
    m_midiDialog->show();
    m_midiDialog->raise();
    m_midiDialog->activateWindow();
}

void MainWindow::showDmxDialog()
{
    if (!m_dmxDialog)
        m_dmxDialog = new DmxDialog(*m_console.dmx(), this);
    m_dmxDialog->show();
    m_dmxDialog->raise();
    m_dmxDialog->activateWindow();
}

void MainWindow::showAudioDialog()
{
    if (!m_audioDialog)
        m_audioDialog = new AudioDialog(*m_console.sound(), m_console.controls(), this);
    m_audioDialog->show();
    m_audioDialog->raise();
    m_audioDialog->activateWindow();
}

void MainWindow::showTempo()
{
    if (m_console.sound()->soundMode() == SoundFacet::SoundMode::Beat) {
        const double heard = m_console.sound()->soundBpm();
        m_tempoDisplay->setText(heard > 0.0 ? QStringLiteral("%1 BPM\nson").arg(qRound(heard))
                                            : QStringLiteral("BEAT"));
        return;
    }
    const double bpm = m_console.show()->tempoBpm();
    if (bpm <= 0.0) {
        m_tempoDisplay->setText(QStringLiteral("TAP"));
        return;
    }
    m_tempoDisplay->setText(QStringLiteral("%1 BPM\n%2 pas").arg(qRound(bpm)).arg(m_console.show()->stepsPerBeat()));
}

void MainWindow::refreshButton(int index)
{
    const ConsoleBackend &c = m_console;
    FaceButton *b = m_animationButtons[static_cast<size_t>(index)];
    b->setMarks(c.show()->isAnimationButtonActive(index), c.show()->isAnimationButtonUnderlined(index));
    b->setFace(c.show()->isAnimationButtonActive(index) ? m_faceActive : m_faceIdle);
    b->setToolTip(c.show()->animationButtonToolTip(index));
}

void MainWindow::applyPicture(PictureSlot slot, const QString &fileName)
{
    const auto pixmap = loadPicture(m_console.pictureFolder(fileName), fileName, devicePixelRatioF());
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

void MainWindow::showFileProblems()
{
    QStringList problems = m_console.status()->fileProblems();
    if (m_surface)
        problems << m_surface->loadProblems();
    if (problems.isEmpty())
        return;
    for (const QString &problem : std::as_const(problems))
        qWarning("%s", qUtf8Printable(problem));
    // A file with thousands of bad lines must not make a box taller than
    // the screen.
    constexpr int kShownProblems = 12;
    const int more = int(problems.size()) - kShownProblems;
    if (more > 0) {
        problems = problems.mid(0, kShownProblems);
        problems << QStringLiteral("... et %1 autre(s)").arg(more);
    }
    showMessage(QMessageBox::Warning, QStringLiteral("Jeu de lumière"),
                QStringLiteral("Des fichiers du dossier du programme n'ont pas été lus en entier ; "
                               "ils sont laissés tels quels :\n\n")
                    + problems.join(QLatin1Char('\n')));
}

void MainWindow::offerConsoleEditor(const QString &path)
{
    // Said once: a box about this file still open is brought forward.
    if (m_editorOffer && m_editorOffer->property("path").toString() == path) {
        m_editorOffer->raise();
        m_editorOffer->activateWindow();
        return;
    }
    const QString name = QFileInfo(path).fileName();
    const bool animation = QRegularExpression(QStringLiteral("^animation[1-6]\\.txt$"),
                                              QRegularExpression::CaseInsensitiveOption)
                               .match(name)
                               .hasMatch();
    const QString editor = animation ? QStringLiteral("l'éditeur d'animation") : QStringLiteral("l'éditeur de séquence");
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Jeu de lumière"),
                                QStringLiteral("Aucun éditeur de texte du bureau n'a pu ouvrir « %1 ».\n%2\n\n"
                                               "L'ouvrir dans %3 de la console ?")
                                    .arg(name, QDir::toNativeSeparators(path), editor),
                                QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("editorOffer"));
    box->setProperty("path", path);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *open = box->addButton(QStringLiteral("Ouvrir dans la console"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Fermer"), QMessageBox::RejectRole);
    box->setDefaultButton(open);
    connect(open, &QPushButton::clicked, this, [this, path, animation] {
        if (animation)
            openAnimationEditor(m_console, path, this);
        else
            openSequenceEditor(m_console, path, this);
    });
    m_editorOffer = box;
    box->open();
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

void MainWindow::quitOnTermination(TerminationSignals &termination)
{
    connect(&termination, &TerminationSignals::terminationRequested, this, [this](int signalNumber) {
        qInfo("Signal %d reçu : la console s'arrête comme par « Quitter »", signalNumber);
        // No one is there to answer a question: a box open now is dismissed,
        // and the editors close without one.
        m_endingOnSignal = true;
        while (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
        m_quitAction->trigger();
        // Other windows (the virtual board's, a dialog) do not keep it running.
        QCoreApplication::quit();
    });
}

bool MainWindow::closeEditors()
{
    for (DocumentWindow *editor : findChildren<DocumentWindow *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (m_endingOnSignal)
            editor->closeWithoutQuestion();
        else if (!editor->close())
            return false;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!closeEditors()) {
        event->ignore();
        return;
    }
    m_console.shutdown();
    m_settingsDialog->hide();
    event->accept();
}

} // namespace jdl
