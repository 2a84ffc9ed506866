#include "addresses/SendClaims.h"

#include "db/Database.h"

#include <QDateTime>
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
    const std::unique_ptr<SqlStatement> q = m_db.prepare(
        QStringLiteral("UPDATE emil SET claim_by = ?, claim_at = ? WHERE rowid = ? AND claim_by IS NULL AND ")
        + Unsent);
    if (!q->exec({ m_instance, at, rowid })) {
        m_error = q->errorString();
        return Result::Failed;
    }
    return q->rowsAffected() == 1 ? Result::Taken : Result::Held;
}

bool SendClaims::releaseSent(qint64 rowid)
{
    // Whoever held the claim, the recipient has its message now.
    return run(
        QStringLiteral("UPDATE emil SET Kuldve = 1, claim_by = NULL, claim_at = NULL WHERE rowid = ?"), { rowid });
}

bool SendClaims::releaseFailed(qint64 rowid)
{
    return run(QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE rowid = ? AND claim_by = ?"),
        { rowid, m_instance });
}

bool SendClaims::stale(qint64 before, QList<Stale>& out)
{
    out.clear();
    const std::unique_ptr<SqlStatement> q = m_db.prepare(
        QStringLiteral("SELECT rowid, Emil FROM emil WHERE ") + LeftBehind + QStringLiteral(" ORDER BY Emil"));
    if (!q->query({ before, m_instance })) {
        m_error = q->errorString();
        return false;
    }
    while (q->next())
        out.append({ q->int64(0), q->text(1) });
    if (q->failed()) {
        m_error = q->errorString();
        out.clear();
        return false;
    }
    return true;
}

bool SendClaims::clearStale(qint64 before)
{
    return run(
        QStringLiteral("UPDATE emil SET claim_by = NULL, claim_at = NULL WHERE ") + LeftBehind, { before, m_instance });
}

bool SendClaims::resetAll()
{
    return run(QStringLiteral("UPDATE emil SET Kuldve = 0, claim_by = NULL, claim_at = NULL"), {});
}

bool SendClaims::run(const QString& sql, const QVariantList& values)
{
    if (m_db.exec(sql, values))
        return true;
    m_error = m_db.errorString();
    return false;
}
