#include "audio/soundfile.h"

#include "audio/soundmodule.h"

#include <QFileInfo>
#include <QPointer>

namespace jdl {

bool inspectSoundFile(const QString &path, SoundFileInfo *info, QString *error)
{
    QString why;
    const SoundModule *module = soundModule(&why);
    if (!module) {
        *error = QStringLiteral("Le fichier son « %1 » ne peut pas être lu : %2.").arg(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName(), why);
        return false;
    }
    return module->inspectSoundFile(path, info, error);
}

SoundFilePlayer::SoundFilePlayer(SoundFeed feed, QObject *parent)
    : QObject(parent), m_feed(std::move(feed))
{
}

SoundFilePlayer::~SoundFilePlayer()
{
    stop();
}

bool SoundFilePlayer::play(const QString &path, QString *error)
{
    stop();
    SoundFileInfo info;
    if (!inspectSoundFile(path, &info, error))
        return false;
    const quint64 generation = ++m_generation;
    QPointer<SoundFilePlayer> self(this);
    const SoundModule *module = soundModule(error);
    if (!module)
        return false;
    std::unique_ptr<SoundFileWorker> worker(module->newFileWorker(m_feed, [self, generation](const QString &message) {
        QMetaObject::invokeMethod(self, [self, generation, message] {
            if (!self || self->m_generation != generation)
                return;
            self->stop();
            emit self->finished(message);
        }, Qt::QueuedConnection);
    }));
    if (!worker->start(path, info, m_toOutput, error))
        return false;
    m_worker = std::move(worker);
    m_path = path;
    return true;
}

void SoundFilePlayer::stop()
{
    ++m_generation;
    m_worker.reset();
    m_path.clear();
}

} // namespace jdl
