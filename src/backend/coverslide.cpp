#include "backend/coverslide.h"

namespace jdl {

CoverSlide::CoverSlide(QObject *parent)
    : QObject(parent)
{
    for (QTimer *t : {&m_timer5, &m_timer6}) {
        t->setTimerType(Qt::PreciseTimer);
        t->setInterval(kPeriodMs);
    }
    connect(&m_timer5, &QTimer::timeout, this, &CoverSlide::Timer5_Timer);
    connect(&m_timer6, &QTimer::timeout, this, &CoverSlide::Timer6_Timer);
}

void CoverSlide::setHeight(int twips)
{
    if (twips == m_height)
        return;
    m_height = twips;
    emit heightChanged(twips);
}

void CoverSlide::Image2_Click()
{
    if (m_lever == 0) {
        m_lever = 1;
        emit leverChanged(1);
        m_timer6.stop();
        m_timer5.start();
    } else {
        m_lever = 0;
        emit leverChanged(0);
        m_timer5.stop();
        m_timer6.start();
    }
}

void CoverSlide::Timer5_Timer()
{
    if (m_height > 20)
        setHeight(m_height - kStep);
    // The height settles at 20 twips, where the cover shows only its edge;
    // stop there rather than ticking on for nothing.
    if (m_height <= 20)
        m_timer5.stop();
}

void CoverSlide::Timer6_Timer()
{
    if (m_height < kFullHeight)
        setHeight(qMin(m_height + kStep, kFullHeight));
    if (m_height == kFullHeight)
        m_timer6.stop();
}

} // namespace jdl
