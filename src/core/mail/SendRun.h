#pragma once

#include "addresses/SendClaims.h"
#include "mail/HourlyCap.h"
#include "mail/MessageBuilder.h"
#include "mail/SmtpSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class AddressTable;
class AddressStore;
class Database;

/** What the newsletter page holds at the moment a message is built. */
struct SendContent
{
    QStringList bodyLines;
    QString subject;
    QStringList attachments;
};

/** The sender as the settings page gives it at the moment a message is built. */
struct SenderInfo
{
    QString from;
    QString fromName;
    QString organization;
    bool counter = true;
    AttachmentLayout layout = AttachmentLayout::Mime;
    QString unsubscribeMail {}; // List-Unsubscribe of newsletter messages; the confirmation mail carries none
    QString unsubscribeUrl {}; // with placeholders, filled in for each recipient
};

/**
 * The sending run: a paced walk over the shared address view that sends one merged message per tick and sets
 * the recipient's sent flag on success, plus the single test message, the reset of the flags and the group
 * confirmation mail. The SMTP conversation runs on the session's worker thread; every outcome is recorded here,
 * on the thread of the database. A command given while a message is in flight (pause, reset, closing) takes
 * effect when that message's outcome has been recorded; a tick never touches a record held in edit or insert
 * state. A message the server accepted is never sent again by the same run: when its sent flag cannot be saved
 * the run stops and says so.
 */
class SendRun : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Idle, ConnectingRun, Running, ConnectingTest, Testing, ConnectingConfirm, Confirming };

    static inline const QString DoneText = QStringLiteral("Brenoda küldés kész.");
    static inline const QString FailedAtEndText = QStringLiteral("Levelek küldése kész.");

    SendRun(AddressTable& table, Database& db, QObject* parent = nullptr);
    ~SendRun() override;

    void setContentProvider(std::function<SendContent()> provider) { m_content = std::move(provider); }
    void setSenderProvider(std::function<SenderInfo()> provider) { m_sender = std::move(provider); }

    /** At most @p perHour messages within any 60 minutes (0: no limit); a run waits for room. */
    void setMaxPerHour(int perHour) { m_cap.setLimit(perHour); }
    /** The clock of the hourly limit (tests). */
    void setClock(HourlyCap::Clock clock) { m_cap.setClock(std::move(clock)); }

    /**
     * The newsletter message the recipient with @p values would get at @p position of the view, as a run
     * builds it from the current content and sender (nothing is sent).
     */
    MailMessage newsletterFor(const QVariantList& values, int position) const;

    /**
     * How old another mailer's claim must be before it counts as left behind by a mailer that stopped (crashed,
     * lost the network) rather than one still sending. 0: every claim made before this second.
     */
    void setClaimStaleSeconds(qint64 seconds) { m_claimStaleSeconds = seconds; }
    /** The clock of the claims, seconds since the epoch (tests). */
    void setClaimClock(std::function<qint64()> clock) { m_claimClock = std::move(clock); }
    SendClaims& claims() { return m_claims; }

    /**
     * The recipients a stopped run may or may not have sent their message (their claims are stale), in address
     * order; asked before start(). False when the database cannot tell (errorString of claims()).
     */
    bool findInterrupted(QList<SendClaims::Stale>& out);
    /** The user wants the recipients of the last findInterrupted() sent again: their claims are cleared. */
    bool releaseInterrupted();

    /** 500 ms for the first pace, index × 1000 ms for the others; an index outside 0–9 counts as 2. */
    static int intervalForIndex(int index);

    /**
     * Connects, then starts the pace timer; connectFailed() when the server cannot be reached. The run starts at
     * the current record and from then on keeps its own place: moving the view's cursor does not move the run.
     */
    void start(const SmtpConfig& config, int intervalMs);
    /** Stops the timer and closes the connection (after the message in flight, if any). */
    void pause();
    /** Connects, finds @p testAddress in the view, sends it its message without setting its flag, disconnects. */
    void testSend(const SmtpConfig& config, const QString& testAddress);
    /**
     * Clears every sent flag and names the nameless with @p ifNoName (a bound value), then stands on the first
     * record of the view. Waits for the message in flight; resetFinished() tells the result.
     */
    void reset(const QString& ifNoName);
    /**
     * Sends @p record (the eleven values of the view; the current record when empty) its group's confirmation text with
     * the group's confirmation subject. Nothing happens when the group has no text. Queued on the run's connection when
     * a run holds one; otherwise connects with @p config first and closes afterwards. Failures become error-list lines
     * only.
     */
    void sendConfirmation(const SmtpConfig& config, const QVariantList& record = {});
    /** Waits (at most @p timeoutMs, then cuts it short) for the message in flight and closes the connection. */
    void shutdown(int timeoutMs = 15000);

    Mode mode() const { return m_mode; }
    /** True from a successful start until the run ends or is paused. */
    bool running() const { return m_mode == Mode::ConnectingRun || m_mode == Mode::Running; }
    bool messageInFlight() const { return m_flight.has_value(); }
    int interval() const { return m_interval; }
    SmtpSession& session() { return m_session; }

    /**
     * The group's confirmation text, empty when the group does not exist or has none, or when it cannot be read
     * (then *error says why).
     */
    static QString groupConfirmationText(AddressStore& store, int group, QString* error = nullptr);
    /** The body of one message: the merged lines, the counter line when asked for, the closing empty line. */
    static QStringList bodyFor(
        const QStringList& lines, const QVariantList& values, bool counter, int count, int position);

signals:
    void modeChanged();
    /** The server could not be reached (or a connection is already in use); nothing started. */
    void connectFailed(const QString& error);
    void subjectUsed(const QString& subject);
    void recipientSent(const QString& address);
    /** A recipient's message failed: the error list shows @p error with the @p address it belongs to. */
    void recipientFailed(const QString& error, const QString& address);
    /** The run ended by itself: DoneText or FailedAtEndText, then a line with the run's figures. */
    void finished(const QString& message);
    /**
     * The run stopped because something needs the user (a sent flag that could not be saved, a database that
     * cannot be read): the text for an error box, the run's figures on its last line.
     */
    void stopped(const QString& message);
    /** A test send ended; @p found false when the test address is not in the view. */
    void testFinished(bool found);
    void resetFinished(bool ok, const QString& error);
    /** The work of one message from its tick to its recorded outcome. */
    void stepCompleted(qint64 nanoseconds);
    /** The hourly limit holds the run until @p until; an invalid time when the wait is over. */
    void capWaiting(const QDateTime& until);

private:
    enum class Kind { Run, Test, Confirm };
    enum class Stored { Unsent, Sent, Gone, Unreadable };
    struct Flight
    {
        Kind kind;
        quint64 id;
        qint64 rowid;
        int position;
        QString address;
        QElapsedTimer started;
    };
    struct Prepared
    {
        qint64 rowid;
        QString address;
        QString envelopeFrom;
        QString envelopeTo;
        MessagePieces data;
    };
    struct Outcome
    {
        Flight flight;
        bool ok;
        QString error;
        bool released = false; // a run's claim: released with the outcome already
        QString unsaved {}; // why the release (the sent flag) could not be saved
    };

    void tick();
    void onOpened(bool ok, const QString& error);
    void onSent(quint64 id, bool ok, const QString& error);
    void recordOutcome();
    void recordRun(Outcome outcome);
    /** Records a run's outcome in the database: the sent flag and the claim in one statement, or the claim. */
    void releaseClaim(Outcome& outcome);
    qint64 claimNow() const { return m_claimClock ? m_claimClock() : SendClaims::now(); }
    void recordTest(const Outcome& outcome);
    void afterFlight();
    bool prepareCurrent(const SendContent& content, Prepared& out, QString& error);
    bool prepareRecord(const SendContent& content, const QVariantList& values, qint64 rowid, Prepared& out,
        QString& error, bool newsletter = true);
    MailMessage messageFor(const SendContent& content, const QVariantList& values, int position, bool newsletter) const;
    bool waitForCap();
    void send(Kind kind, const Prepared& prepared, const QElapsedTimer& started);
    void endRun(const QString& message);
    void stopRun(const QString& message);
    void stopForFlag(const QString& address, const QString& why);
    QString figures() const;
    bool returnToPlace();
    void rememberPlace();
    Stored storedFlag(qint64 rowid, QString& error) const;
    void goIdle();
    void runTest();
    void doReset();
    bool tableBusy() const;
    bool isSent() const;
    void setMode(Mode mode);

    AddressTable& m_table;
    Database& m_db;
    SmtpSession m_session;
    QTimer m_timer;
    QTimer m_retry;
    std::function<SendContent()> m_content;
    std::function<SenderInfo()> m_sender;
    Mode m_mode = Mode::Idle;
    int m_interval = 1500;
    quint64 m_nextId = 1;
    std::optional<Flight> m_flight;
    std::optional<Outcome> m_outcome;
    QList<Prepared> m_confirmations;
    QString m_testAddress;
    std::optional<QString> m_pendingReset;
    // The run's own place in the view, so that whatever moves the shared cursor between two ticks (an export,
    // a dialog, the user) the run goes on after the last recipient it handled.
    qint64 m_placeRowId = -1;
    int m_placePos = 0;
    int m_runSent = 0;
    int m_runFailed = 0;
    bool m_pauseRequested = false;
    bool m_closing = false;
    HourlyCap m_cap;
    QDateTime m_capUntil;
    SendClaims m_claims;
    qint64 m_claimStaleSeconds = 600;
    std::function<qint64()> m_claimClock;
    qint64 m_interruptedBefore = 0;
};
