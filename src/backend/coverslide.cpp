#include "backend/coverslide.h"

namespace jdl {

CoverSlide::CoverSlide(QObject *parent)
    : QObject(parent)
{
    for (QTimer *t : {&m_shrinkTimer, &m_growTimer}) {
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(kPeriodMs);
    }
    connect(&m_shrinkTimer, &QTimer::timeout, this, &CoverSlide::shrinkStep);
    connect(&m_growTimer, &QTimer::timeout, this, &CoverSlide::growStep);
}

void CoverSlide::setHeight(int height)
{
    if (height == m_height)
        return;
    m_height = height;
    emit heightChanged(height);
}

void CoverSlide::toggleAuxLever()
{
    if (m_lever == 0) {
        m_lever = 1;
        emit leverChanged(1);
        m_growTimer.stop();
        m_shrinkTimer.start();
    } else {
        m_lever = 0;
        emit leverChanged(0);
        m_shrinkTimer.stop();
        m_growTimer.start();
    }
}

void CoverSlide::shrinkStep()
{
    if (m_height > 20)
        setHeight(m_height - kStep);
    // The height settles at 20 (a pixel and a third), where the cover shows
    // only its edge; stop there rather than ticking on for nothing.
    if (m_height <= 20)
        m_shrinkTimer.stop();
}

void CoverSlide::growStep()
{
    if (m_height < kFullHeight)
        setHeight(qMin(m_height + kStep, kFullHeight));
    if (m_height == kFullHeight)
        m_growTimer.stop();
}

} // namespace jdl
