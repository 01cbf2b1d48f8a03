#include "backend/editorplayback.h"

#include "backend/deskfacet.h"
#include "backend/consoleparts.h"

namespace jdl {

EditorPlayback::EditorPlayback(ConsoleParts &parts, DeskFacet &desk, QObject *parent)
    : QObject(parent)
    , m_parts(parts)
    , m_preview(parts.engine())
{
    m_preview.setConsoleOn(desk.isSwitchedOn());
    connect(&desk, &DeskFacet::switchedOnChanged, &m_preview, &AnimationPreview::setConsoleOn);
    SequencePlayer &sequence = m_parts.sequence();
    connect(&sequence, &SequencePlayer::finished, this, [this] { emit sequenceRunningChanged(false); });
    connect(&sequence, &SequencePlayer::panelText, this, [this](int, const QString &) {
        emit sequenceStepChanged(sequenceStep());
    });
}

EditorPlayback::~EditorPlayback() = default;

void EditorPlayback::playSequence(const QStringList &steps, int fromStep)
{
    SequenceTable &table = m_parts.buttons().state().sequenceSteps;
    for (int entry = 1; entry < kSequenceTableSize; ++entry)
        table[size_t(entry)] = entry - 1 < steps.size() ? steps.at(entry - 1) : QString();
    const bool was = isSequenceRunning();
    LampEngine::Batch batch(m_parts.engine());
    m_parts.sequence().start(fromStep);
    if (!was && isSequenceRunning())
        emit sequenceRunningChanged(true);
}

void EditorPlayback::stopSequence()
{
    LampEngine::Batch batch(m_parts.engine());
    m_parts.buttons().rightClick(AnimationButtons::PlaySequence);
}

bool EditorPlayback::isSequenceRunning() const
{
    return m_parts.sequence().isRunning();
}

int EditorPlayback::sequenceStep() const
{
    return isSequenceRunning() ? m_parts.sequence().playingEntry() : -1;
}

} // namespace jdl
