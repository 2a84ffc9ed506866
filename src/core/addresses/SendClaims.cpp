#include "addresses/SendClaims.h"

#include "db/Database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// An unsent recipient: the flag may be NULL in older lists.
const QString Unsent = QStringLiteral("(Kuldve IS NULL OR Kuldve = 0)");
// A claim left behind (see stale()); two values: the time limit and this mailer's id.
const QString LeftBehind = QStringLiteral("claim_by IS NOT NULL AND (claim_at < ? OR claim_by = ?) AND ") + Unsent;

} // namespace

SendClaims::SendClaims(Database& db, const QString& instance)
    : m_db(db)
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

SendClaims::Result SendClaims::claim(qint64 rowid, qint64 at)
{
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("UPDATE emil SET claim_by = ?, claim_at = ? WHERE rowid = ? AND claim_by IS NULL AND ")
        + Unsent);
    q.addBindValue(m_instance);
    q.addBindValue(at);
    q.addBindValue(rowid);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return Result::Failed;
    }
    return q.numRowsAffected() == 1 ? Result::Taken : Result::Held;
}

bool SendClaims::releaseSent(qint64 rowid)
{
    // Whoever held the claim, the recipient has its message now.
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("UPDATE emil SET Kuldve = 1, claim_by = NULL, claim_at = NULL WHERE rowid = ?"));
    q.addBindValue(rowid);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool SendClaims::releaseFailed(qint64 rowid)
{
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE rowid = ? AND claim_by = ?"));
    q.addBindValue(rowid);
    q.addBindValue(m_instance);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool SendClaims::stale(qint64 before, QList<Stale>& out)
{
    out.clear();
    QSqlQuery q(m_db.connection());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT rowid, Emil FROM emil WHERE ") + LeftBehind + QStringLiteral(" ORDER BY Emil"));
    q.addBindValue(before);
    q.addBindValue(m_instance);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    while (q.next())
        out.append({ q.value(0).toLongLong(), q.value(1).toString() });
    if (q.lastError().isValid()) {
        m_error = q.lastError().text();
        out.clear();
        return false;
    }
    return true;
}

bool SendClaims::clearStale(qint64 before)
{
    QSqlQuery q(m_db.connection());
    q.prepare(QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE ") + LeftBehind);
    q.addBindValue(before);
    q.addBindValue(m_instance);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}

bool SendClaims::resetAll()
{
    QSqlQuery q(m_db.connection());
    if (!q.exec(QStringLiteral("UPDATE emil SET Kuldve = 0, claim_by = NULL, claim_at = NULL"))) {
        m_error = q.lastError().text();
        return false;
    }
    return true;
}
