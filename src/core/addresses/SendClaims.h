#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>

class AddressStore;
class Database;

/**
 * The claims that keep two mailers from sending one recipient the same newsletter. Before its message goes to
 * the server a recipient is claimed for this mailer in one statement that succeeds only while the recipient is
 * unsent and nobody else holds it; the claim goes when the outcome is recorded. A claim left behind by a mailer
 * that stopped between the server's acceptance and the saving of the flag grows stale: such a recipient may have
 * the message already, so it is never claimed again without the user having been asked.
 *
 * Times are seconds since the epoch by this computer's clock. The statements are the address store's.
 */
class SendClaims
{
public:
    enum class Result { Taken, Held, Failed };

    /** A recipient whose claim is stale: it may or may not have got its message. */
    struct Stale
    {
        qint64 rowid;
        QString address;
    };

    /** @p instance identifies this mailer (newInstance() at start); claims made here carry it. */
    SendClaims(Database& db, const QString& instance);
    ~SendClaims();

    /** A new random id for one running mailer. */
    static QString newInstance();
    /** Seconds since the epoch, now. */
    static qint64 now();

    QString instance() const { return m_instance; }

    /**
     * Claims @p rowid at @p at: Taken when the recipient is unsent and nobody holds it; Held when it is sent,
     * gone or claimed (by another mailer, or left behind by any mailer, this one included: such a claim is only
     * given up through clearStale()); Failed when the database refused (errorString()).
     */
    Result claim(qint64 rowid, qint64 at);
    /** The message went out: sets the sent flag and clears the claim in one statement. */
    bool releaseSent(qint64 rowid);
    /** The message failed: clears this mailer's claim; the recipient stays unsent. */
    bool releaseFailed(qint64 rowid);
    /**
     * The claims left behind: unsent recipients claimed before @p before, and every claim of this mailer (called
     * while it sends nothing, so its own claims are leftovers of a release that failed). In address order.
     */
    bool stale(qint64 before, QList<Stale>& out);
    /** Clears the claims stale() lists for @p before: the user wants those recipients sent again. */
    bool clearStale(qint64 before);
    /** Clears every sent flag and every claim (the reset of the flags). */
    bool resetAll();

    QString errorString() const { return m_error; }

private:
    /** Keeps the store's reason when @p ok is false; returns @p ok. */
    bool done(bool ok);

    std::unique_ptr<AddressStore> m_store; // the claim statements live with the other statements on the list
    QString m_instance;
    QString m_error;
};
