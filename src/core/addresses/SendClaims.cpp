/*
 * Wraps the address store's claim statements for one running mailer: most calls pass this mailer's
 * instance id to the store, and on failure the store's reason is copied into m_error, through
 * done() or directly in claim().
 */
#include "addresses/SendClaims.h"

#include "addresses/AddressStore.h"

#include <QDateTime>
#include <QUuid>

SendClaims::SendClaims(Database& db, const QString& instance)
    : m_store(std::make_unique<AddressStore>(db))
    , m_instance(instance)
{
}

QString SendClaims::newInstance()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

qint64 SendClaims::now()
{
    return QDateTime::currentSecsSinceEpoch();
}

SendClaims::~SendClaims() = default;

SendClaims::Result SendClaims::claim(qint64 rowid, qint64 at)
{
    // Only Failed leaves the switch, so the store's reason is read just for that outcome.
    switch (m_store->claim(rowid, m_instance, at)) {
    case AddressStore::ClaimResult::Taken:
        return Result::Taken;
    case AddressStore::ClaimResult::Held:
        return Result::Held;
    case AddressStore::ClaimResult::Failed:
        break;
    }
    m_error = m_store->errorString();
    return Result::Failed;
}

bool SendClaims::releaseSent(qint64 rowid)
{
    // Whoever held the claim, the recipient has its message now.
    return done(m_store->releaseSent(rowid));
}

bool SendClaims::releaseFailed(qint64 rowid)
{
    return done(m_store->releaseClaim(rowid, m_instance));
}

bool SendClaims::stale(qint64 before, QList<Stale>& out)
{
    out.clear();
    QList<QPair<qint64, QString>> left;
    if (!done(m_store->leftClaims(before, m_instance, left)))
        return false;
    // Copies the store's rowid and address pairs into Stale records in the store's order; on
    // failure out stays empty because it was cleared first.
    for (const auto& [rowid, address] : std::as_const(left))
        out.append({ rowid, address });
    return true;
}

bool SendClaims::clearStale(qint64 before)
{
    return done(m_store->clearLeftClaims(before, m_instance));
}

bool SendClaims::resetAll()
{
    return done(m_store->resetFlagsAndClaims());
}

bool SendClaims::done(bool ok)
{
    if (!ok)
        m_error = m_store->errorString();
    return ok;
}
