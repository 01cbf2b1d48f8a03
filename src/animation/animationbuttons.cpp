#include "animation/animationbuttons.h"
#include "core/statuspanel.h"

#include "console/faderbank.h"
#include "core/folderfiles.h"
#include "console/lampdriver.h"
#include "animation/sequenceplayer.h"

#include <QDir>
#include <QPointer>

#include <optional>

namespace jdl {

namespace {

struct ButtonInfo
{
    const char *caption;   // UTF-8
    int left;              // desk units in the main window
    int top;
};

const ButtonInfo kButtons[AnimationButtons::kCount] = {
    {"Animation 1", 5190, 5640},
    {"Animation 2", 5190, 6090},
    {"Animation 3", 5190, 6510},
    {"Intérieur -> Extérieur", 6870, 5640},
    {"Extérieur -> Intérieur", 6870, 6090},
    {"Aléatoire", 8550, 6510},
    {"Chennillard", 8550, 5640},
    {"Double Chennillard", 8550, 6090},
    {"Aller simple", 8550, 6900},
    {"Lancer  Séquence", 3390, 5640},
    {"Création  Séquence", 3390, 6090},
    {"Enregistre cycle", 1680, 5640},
    {"Animation 4", 5190, 6900},
    {"Animation 5", 6870, 6510},
    {"Animation 6", 6870, 6900},
};

bool validIndex(int index) { return index >= 0 && index < AnimationButtons::kCount; }

const QString kStopTip = QStringLiteral("Click droit pour arrêter");
const QString kEditTip = QStringLiteral("Click droit pour éditer");

} // namespace

AnimationButtons::AnimationButtons(LampDriver &driver, FaderBank &faders,
                                   const QString &programFolder,
                                   std::function<bool()> systemOn, FileDialogs &dialogs,
                                   DocumentOpener &opener, QObject *parent)
    : QObject(parent)
    , m_driver(driver)
    , m_faders(faders)
    , m_folder(programFolder)
    , m_systemOn(std::move(systemOn))
    , m_dialogs(dialogs)
    , m_opener(opener)
{
    for (int i : {PlaySequence, EditSequence, SaveCycle})
        m_toolTips[static_cast<size_t>(i)] = kStopTip;
    m_sequence = std::make_unique<SequencePlayer>(*this, driver, faders);
    connect(m_sequence.get(), &SequencePlayer::panelText, this, &AnimationButtons::panelText);
}

AnimationButtons::~AnimationButtons() = default;

QString AnimationButtons::caption(int index)
{
    return validIndex(index) ? QString::fromUtf8(kButtons[index].caption) : QString();
}

int AnimationButtons::left(int index) { return validIndex(index) ? kButtons[index].left : 0; }
int AnimationButtons::top(int index) { return validIndex(index) ? kButtons[index].top : 0; }

QRect AnimationButtons::area(int index)
{
    return QRect(left(index), top(index), kWidth, kHeight);
}

bool AnimationButtons::isUserAnimation(int index)
{
    return (index >= Animation1 && index <= Animation3)
        || (index >= Animation4 && index <= Animation6);
}

QString AnimationButtons::animationFileName(int index)
{
    if (index >= Animation1 && index <= Animation3)
        return QStringLiteral("animation%1.txt").arg(index + 1);
    if (index >= Animation4 && index <= Animation6)
        return QStringLiteral("animation%1.txt").arg(index - Animation4 + 4);
    return QString();
}

bool AnimationButtons::isActive(int index) const
{
    return validIndex(index) && m_active[static_cast<size_t>(index)];
}

bool AnimationButtons::isUnderlined(int index) const
{
    return index == PlaySequence && m_underlined;
}

QString AnimationButtons::toolTip(int index) const
{
    return validIndex(index) ? m_toolTips[static_cast<size_t>(index)] : QString();
}

QString AnimationButtons::programFile(const QString &name) const
{
    return resolveFolderFile(m_folder, name);
}

void AnimationButtons::setActive(int index, bool active)
{
    bool &slot = m_active[static_cast<size_t>(index)];
    if (slot == active)
        return;
    slot = active;
    emit buttonChanged(index);
}

void AnimationButtons::setUnderlined(bool underlined)
{
    if (m_underlined == underlined)
        return;
    m_underlined = underlined;
    emit buttonChanged(PlaySequence);
}

void AnimationButtons::makeAllIdle()
{
    for (int i = 0; i < kCount; ++i)
        setActive(i, false);
}

void AnimationButtons::click(int index)
{
    if (!validIndex(index))
        return;
    {
        // The animation chosen, its table and the driver reach the lamp
        // engine together, with no tick between them: the player never
        // plays the new animation on the previous file's table. The file
        // dialogs below stay out of it (their loop would hold the batch).
        std::optional<LampEngine::Batch> batch;
        if (LampEngine *engine = m_driver.engine())
            batch.emplace(*engine);
        m_state.currentAnimation = index;
        const bool on = m_systemOn && m_systemOn();

        if (!isActive(index)) {
            makeAllIdle();
            m_driver.disableFlasher();
            if (on) {
                m_driver.enablePlayer();
                setActive(index, true);
            }
        } else {
            if (on)
                m_driver.enableFlasher();
            m_driver.disablePlayer();
            makeAllIdle();
        }

        if (isUserAnimation(index))
            loadAnimation(index);
        emit playerChoiceChanged();
    }

    if (index == PlaySequence)
        playSequenceFile();
    else if (index == EditSequence)
        openForEditing(programFile(QStringLiteral("exemple.txt")));
    else if (index == SaveCycle)
        saveCycle();
}

void AnimationButtons::loadAnimation(int index)
{
    const FileLoad load = loadAnimationFile(programFile(animationFileName(index)),
                                            m_state.animationLines, m_folder);
    if (!load.ok)
        emit panelText(statuspanel::kMessages, load.message);
}

void AnimationButtons::playSequenceFile()
{
    std::optional<QString> path;
    {
        // A sequence under way waits behind the dialog.
        const SequencePlayer::Hold hold(*m_sequence);
        path = m_dialogs.chooseSequenceFile(m_folder);
    }
    if (!path)
        return;
    const FileLoad load = loadSequenceFile(*path, m_state.sequenceSteps);
    if (!load.ok) {
        // Nothing to play: the command is dropped as if cancelled.
        emit panelText(statuspanel::kMessages, load.message);
        return;
    }
    setUnderlined(true);
    m_sequence->start();
}

void AnimationButtons::saveCycle()
{
    // The faders as they stand at the click; a sequence under way waits
    // behind the dialog.
    CycleTops tops{};
    for (int k = 0; k < kCycleFaderCount; ++k)
        tops[static_cast<size_t>(k)] = m_faders.knobTop(k);
    std::optional<QString> path;
    {
        const SequencePlayer::Hold hold(*m_sequence);
        path = m_dialogs.chooseCycleFile(m_folder, QStringLiteral("Cycle_1.txt"));
    }
    if (!path)
        return;
    // Saved into the program folder under a name that differs only by case
    // from an existing file, the cycle rewrites that file.
    const QString target = resolveSavePath(m_folder, *path);
    QString error;
    if (!saveCycleFile(target, tops, &error, m_folder)) {
        emit errorMessage(QStringLiteral("Le cycle n'a pas été enregistré.\n%1").arg(error));
        return;
    }
    emit panelText(statuspanel::kMessages, QStringLiteral("Enregistré "));
}

void AnimationButtons::rightClick(int index)
{
    if (!validIndex(index))
        return;
    if (index >= 3) {
        m_state.sequenceStopRequested = true;
        setUnderlined(false);
        makeAllIdle();
        m_driver.disablePlayer();
        if (m_systemOn && m_systemOn())
            m_driver.enableFlasher();
    }
    if (isUserAnimation(index))
        openForEditing(programFile(animationFileName(index)));
}

void AnimationButtons::openForEditing(const QString &path)
{
    // Said once, whichever way the desktop fails: its tool missing, or
    // present with nothing to start.
    m_opener.open(path, [guard = QPointer<AnimationButtons>(this), path] {
        if (guard)
            emit guard->editorUnavailable(path);
    });
}

void AnimationButtons::hover(int index)
{
    if (!isUserAnimation(index))
        return;
    QString &tip = m_toolTips[static_cast<size_t>(index)];
    if (tip == kEditTip)
        return;
    tip = kEditTip;
    emit buttonChanged(index);
}

} // namespace jdl
