#pragma once

#include <QDateTime>

#include <deque>
#include <functional>

/**
 * How many messages may go within any 60 minutes. It remembers when each message went and tells when the next
 * one may go once the limit is reached. A limit of 0 means no limit.
 */
class HourlyCap
{
public:
    using Clock = std::function<QDateTime()>;

    explicit HourlyCap(Clock clock = &QDateTime::currentDateTimeUtc);

    void setLimit(int perHour) { m_limit = perHour > 0 ? perHour : 0; }
    int limit() const { return m_limit; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }

    /** Notes that a message went now. */
    void record();
    /** When the next message may go; an invalid time when it may go now. */
    QDateTime nextAllowed();
    /** Messages noted within the last 60 minutes. */
    int sentWithinHour();

private:
    void forgetOld(const QDateTime& now);

    Clock m_clock;
    int m_limit = 0;
    std::deque<QDateTime> m_sent;
};
