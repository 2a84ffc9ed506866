#include "mail/HourlyCap.h"

namespace {
constexpr qint64 HourSecs = 3600;
}

HourlyCap::HourlyCap(Clock clock)
    : m_clock(std::move(clock))
{
}

void HourlyCap::forgetOld(const QDateTime& now)
{
    while (!m_sent.empty() && m_sent.front().secsTo(now) >= HourSecs)
        m_sent.pop_front();
    // A clock set back leaves times in the future: they still count until an hour after them has passed.
}

void HourlyCap::record()
{
    const QDateTime now = m_clock();
    forgetOld(now);
    m_sent.push_back(now);
}

int HourlyCap::sentWithinHour()
{
    forgetOld(m_clock());
    return int(m_sent.size());
}

QDateTime HourlyCap::nextAllowed()
{
    const QDateTime now = m_clock();
    forgetOld(now);
    if (m_limit == 0 || int(m_sent.size()) < m_limit)
        return QDateTime();
    // The message that leaves the window first makes room for the next one.
    return m_sent.at(m_sent.size() - size_t(m_limit)).addSecs(HourSecs);
}
