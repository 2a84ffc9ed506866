#include "mail/SendRun.h"

#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/MailMerge.h"
#include "mail/MessageBuilder.h"
#include "mail/UnsubscribeLink.h"
#include "util/Helpers.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace {
constexpr int RetryMs = 100;
// Of the time closing may take, what is kept for cutting a message short and saying goodbye to the server, and
// how long a connection that was cut off may take to wind down.
constexpr int AbortReserveMs = 3000;
constexpr int CutOffMs = 1000;
// While the hourly limit holds the run, the clock is looked at again at least this often.
constexpr qint64 CapCheckMs = 1000;
const QString AlreadyConnected = QStringLiteral("A kiszolgálóval már él egy kapcsolat (küldés folyamatban).");
} // namespace

SendRun::SendRun(AddressTable& table, Database& db, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_db(db)
    , m_claims(db, SendClaims::newInstance())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(m_interval);
    connect(&m_timer, &QTimer::timeout, this, &SendRun::tick);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (m_outcome)
            recordOutcome();
        else if (m_pendingReset && !m_flight)
            doReset();
    });
    connect(&m_session, &SmtpSession::opened, this, &SendRun::onOpened);
    connect(&m_session, &SmtpSession::sent, this, &SendRun::onSent);
}

SendRun::~SendRun()
{
    // The address table may be gone already: nothing is recorded any more, a message in flight is cut short.
    m_closing = true;
    m_timer.stop();
    m_retry.stop();
    m_session.abort();
}

bool SendRun::findInterrupted(QList<SendClaims::Stale>& out)
{
    m_interruptedBefore = claimNow() - std::max<qint64>(0, m_claimStaleSeconds);
    return m_claims.stale(m_interruptedBefore, out);
}

bool SendRun::releaseInterrupted()
{
    return m_claims.clearStale(m_interruptedBefore);
}

int SendRun::intervalForIndex(int index)
{
    if (index < 0 || index > 9)
        index = 2;
    return index == 0 ? 500 : index * 1000;
}

QString SendRun::groupConfirmationText(AddressStore& store, int group, QString* error)
{
    QString text;
    if (!store.confirmationText(group, text) && error)
        *error = store.errorString();
    return text;
}

QStringList SendRun::bodyFor(
    const QStringList& lines, const QVariantList& values, bool counter, int count, int position)
{
    QStringList body = lines;
    MailMerge::mergeFields(body, values);
    // The counter text is two line breaks and "count/position", added as one line; then one empty line.
    if (counter)
        body << QString() << QString() << QStringLiteral("%1/%2").arg(count).arg(position);
    else
        body << QString();
    body << QString();
    return body;
}

void SendRun::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    if (mode == Mode::Idle) {
        // Encoded attachments are kept for one run only: the next run reads the files again.
        m_session.attachmentCache().clear();
        if (m_capUntil.isValid()) {
            m_capUntil = QDateTime();
            emit capWaiting(QDateTime());
        }
    }
    emit modeChanged();
}

bool SendRun::tableBusy() const
{
    // The record editor holds a record, or a bulk pass or an import walks the view: the cursor is theirs.
    return m_table.state() == AddressTable::State::Edit || m_table.state() == AddressTable::State::Insert
        || m_table.inBulk();
}

bool SendRun::isSent() const
{
    const QVariant v = m_table.value(AddressTable::Kuldve);
    return v.isValid() && !v.isNull() && v.toBool();
}

void SendRun::start(const SmtpConfig& config, int intervalMs)
{
    if (m_mode != Mode::Idle) {
        emit connectFailed(AlreadyConnected);
        return;
    }
    m_interval = intervalMs;
    m_pauseRequested = false;
    m_runSent = 0;
    m_runFailed = 0;
    rememberPlace();
    setMode(Mode::ConnectingRun);
    m_session.open(config);
}

void SendRun::pause()
{
    if (m_mode == Mode::ConnectingRun) {
        m_pauseRequested = true;
        return;
    }
    if (m_mode != Mode::Running)
        return;
    m_timer.stop();
    if (m_flight || m_outcome) {
        m_pauseRequested = true; // held when the message's outcome has been recorded
        return;
    }
    m_session.close();
    setMode(Mode::Idle);
}

void SendRun::testSend(const SmtpConfig& config, const QString& testAddress)
{
    if (m_mode != Mode::Idle) {
        emit connectFailed(AlreadyConnected);
        return;
    }
    m_testAddress = testAddress;
    setMode(Mode::ConnectingTest);
    m_session.open(config);
}

void SendRun::reset(const QString& ifNoName)
{
    m_pendingReset = ifNoName;
    if (!m_flight && !m_outcome)
        doReset();
}

void SendRun::doReset()
{
    if (!m_pendingReset)
        return;
    if (tableBusy()) {
        m_retry.start(RetryMs);
        return;
    }
    const QString name = m_pendingReset->left(AddressTable::fields().at(AddressTable::Nev).size);
    m_pendingReset.reset();
    // The claims go with the flags: a recipient left claimed by a stopped run is sent again like any other.
    // An empty name counts as no name, as it did in the tables this list came from.
    QString error;
    if (!m_db.begin())
        error = m_db.errorString();
    else if (!m_claims.resetAll())
        error = m_claims.errorString();
    else if (!m_table.store().fillMissingNames(name))
        error = m_table.store().errorString();
    else if (!m_db.commit())
        error = m_db.errorString();
    if (error.isEmpty()) {
        m_table.refresh();
        m_table.first();
        rememberPlace(); // a run still going starts over from the top, as a new start would
    } else if (m_db.inTransaction()) {
        m_db.rollback();
    }
    emit resetFinished(error.isEmpty(), error);
}

void SendRun::sendConfirmation(const SmtpConfig& config, const QVariantList& record)
{
    if (!m_table.isOpen() || m_closing)
        return;
    // The saved record's own values: a new record outside the list's filter is not the current one.
    const QVariantList values = record.size() == AddressTable::FieldCount ? record : m_table.currentValues();
    const QString address = Helpers::fieldAsText(values.value(AddressTable::Emil));
    if (address.isEmpty())
        return;
    QString readError;
    const QString text = groupConfirmationText(
        m_table.store(), Helpers::fieldAsInt(values.value(AddressTable::Csoport), 0), &readError);
    if (!readError.isEmpty()) {
        emit recipientFailed(readError, address);
        return;
    }
    if (text.isEmpty())
        return;
    SendContent content;
    content.bodyLines = MailMerge::splitLines(text);
    content.subject = Helpers::fieldAsText(values.value(AddressTable::VisszaigSubj));
    if (m_content)
        content.attachments = m_content().attachments;
    Prepared p;
    QString error;
    if (!prepareRecord(content, values, -1, p, error, false)) {
        emit recipientFailed(error, address);
        return;
    }
    m_confirmations << p;
    switch (m_mode) {
    case Mode::Idle:
        setMode(Mode::ConnectingConfirm);
        m_session.open(config);
        break;
    case Mode::Running:
        if (!m_flight && !m_outcome)
            afterFlight();
        break;
    default:
        break; // sent when the connection in use is free
    }
}

void SendRun::shutdown(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto remaining = [&deadline](int reserve = 0) { return std::max(0, int(deadline.remainingTime()) - reserve); };
    m_closing = true;
    m_timer.stop();
    m_retry.stop();
    m_confirmations.clear();
    if (m_flight && !m_session.waitForIdle(remaining(AbortReserveMs))) {
        m_session.abort();
        m_session.waitForIdle(remaining());
    }
    if (m_outcome && !tableBusy())
        recordOutcome();
    if (m_mode != Mode::Idle || m_session.isConnected())
        m_session.close();
    // The goodbye of a run that ended just now included; a server that does not answer it is cut off.
    if (!m_session.waitForIdle(remaining(CutOffMs))) {
        m_session.abort();
        m_session.waitForIdle(CutOffMs);
    }
    setMode(Mode::Idle);
}

void SendRun::onOpened(bool ok, const QString& error)
{
    switch (m_mode) {
    case Mode::ConnectingRun:
        if (!ok) {
            setMode(Mode::Idle);
            emit connectFailed(error);
            afterFlight(); // a confirmation asked for meanwhile goes on a connection of its own
        } else if (m_pauseRequested || m_closing) {
            m_pauseRequested = false;
            m_session.close();
            setMode(Mode::Idle);
            afterFlight();
        } else {
            setMode(Mode::Running);
            m_timer.start(m_interval);
        }
        break;
    case Mode::ConnectingTest:
        if (!ok) {
            setMode(Mode::Idle);
            emit connectFailed(error);
            afterFlight();
        } else {
            setMode(Mode::Testing);
            runTest();
        }
        break;
    case Mode::ConnectingConfirm:
        if (!ok) {
            for (const Prepared& p : std::as_const(m_confirmations))
                emit recipientFailed(error, p.address);
            m_confirmations.clear();
            setMode(Mode::Idle);
        } else {
            setMode(Mode::Confirming);
            afterFlight();
        }
        break;
    default:
        break;
    }
}

bool SendRun::prepareCurrent(const SendContent& content, Prepared& out, QString& error)
{
    return prepareRecord(content, m_table.currentValues(), m_table.currentRowId(), out, error);
}

MailMessage SendRun::messageFor(
    const SendContent& content, const QVariantList& values, int position, bool newsletter) const
{
    const SenderInfo sender = m_sender ? m_sender() : SenderInfo();
    MailMessage m;
    m.to = Helpers::fieldAsText(values.value(AddressTable::Emil));
    m.from = sender.from;
    m.fromName = sender.fromName;
    m.organization = sender.organization;
    m.subject = content.subject;
    m.attachments = content.attachments;
    m.attachmentLayout = sender.layout;
    m.bodyLines = bodyFor(content.bodyLines, values, sender.counter, m_table.recordCount(), position);
    if (newsletter) {
        m.unsubscribeMail = sender.unsubscribeMail.trimmed();
        m.unsubscribeUrl = UnsubscribeLink::merge(sender.unsubscribeUrl, values);
    }
    return m;
}

MailMessage SendRun::newsletterFor(const QVariantList& values, int position) const
{
    return messageFor(m_content ? m_content() : SendContent(), values, position, true);
}

bool SendRun::prepareRecord(const SendContent& content, const QVariantList& values, qint64 rowid, Prepared& out,
    QString& error, bool newsletter)
{
    out.rowid = rowid;
    out.address = Helpers::fieldAsText(values.value(AddressTable::Emil));
    const MailMessage m = messageFor(content, values, m_table.position(), newsletter);
    MessageBuilder builder;
    if (!builder.build(m, out.data)) {
        error = builder.errorString();
        return false;
    }
    out.envelopeFrom = builder.envelopeFrom();
    out.envelopeTo = builder.envelopeTo();
    return true;
}

void SendRun::send(Kind kind, const Prepared& prepared, const QElapsedTimer& started)
{
    const quint64 id = m_nextId++;
    m_flight = Flight { kind, id, prepared.rowid, m_table.position(), prepared.address, started };
    m_cap.record();
    m_session.send(id, prepared.envelopeFrom, prepared.envelopeTo, prepared.data);
}

void SendRun::tick()
{
    if (m_mode != Mode::Running || m_closing)
        return;
    // Another message in flight, or a record open in the editor: wait and look again.
    if (m_flight || m_outcome || m_pendingReset || tableBusy() || !m_table.isOpen()) {
        m_timer.start(m_interval);
        return;
    }
    QElapsedTimer started;
    started.start();
    const SendContent content = m_content ? m_content() : SendContent();
    emit subjectUsed(content.subject);

    if (!returnToPlace()) {
        endRun(DoneText);
        return;
    }
    for (;;) {
        // A flag seen set stays set until a reset; one seen clear is checked in the database, where another
        // computer may have set it or deleted the record meanwhile.
        bool skip = isSent();
        if (!skip) {
            QString error;
            switch (storedFlag(m_table.currentRowId(), error)) {
            case Stored::Unsent:
                break;
            case Stored::Sent:
                m_table.refreshRows(); // the list shows what the other computer did
                skip = true;
                break;
            case Stored::Gone:
                skip = true;
                break;
            case Stored::Unreadable:
                stopRun(tr("A küldés leállt, mert a küldve jelzés nem olvasható az adatbázisból:") + u'\n' + error);
                return;
            }
        }
        if (!skip)
            break;
        if (!m_table.next()) {
            endRun(DoneText);
            return;
        }
    }
    rememberPlace();
    if (waitForCap())
        return;
    // The recipient is claimed for this mailer before its message is built: another mailer sending the same list
    // (its claim came first) or a claim left behind by a stopped run makes this run go on with the next one.
    switch (m_claims.claim(m_table.currentRowId(), claimNow())) {
    case SendClaims::Result::Taken:
        break;
    case SendClaims::Result::Held:
        if (m_table.next()) {
            rememberPlace();
            m_timer.start(0);
        } else {
            endRun(DoneText);
        }
        return;
    case SendClaims::Result::Failed:
        stopRun(
            tr("A küldés leállt, mert a címzett nem foglalható le az adatbázisban:") + u'\n' + m_claims.errorString());
        return;
    }
    Prepared p;
    QString error;
    if (!prepareCurrent(content, p, error)) {
        m_outcome = Outcome { Flight { Kind::Run, 0, p.rowid, m_table.position(), p.address, started }, false, error };
        releaseClaim(*m_outcome);
        recordOutcome();
        return;
    }
    send(Kind::Run, p, started);
}

bool SendRun::waitForCap()
{
    const QDateTime until = m_cap.nextAllowed();
    if (!until.isValid()) {
        if (m_capUntil.isValid()) {
            m_capUntil = QDateTime();
            emit capWaiting(QDateTime());
        }
        return false;
    }
    if (until != m_capUntil) {
        // No connection is held open for the wait; the next message opens a new one by itself.
        if (!m_capUntil.isValid())
            m_session.close();
        m_capUntil = until;
        emit capWaiting(until);
    }
    // Pause and closing stop this timer like the pace; the clock is read again on every tick.
    m_timer.start(int(std::clamp<qint64>(m_cap.now().msecsTo(until), 1, CapCheckMs)));
    return true;
}

void SendRun::runTest()
{
    QElapsedTimer started;
    started.start();
    if (m_testAddress.isEmpty() || !m_table.locate(QStringLiteral("Emil"), m_testAddress, false)) {
        m_session.close();
        setMode(Mode::Idle);
        emit testFinished(false);
        afterFlight();
        return;
    }
    const SendContent content = m_content ? m_content() : SendContent();
    emit subjectUsed(content.subject);
    Prepared p;
    QString error;
    if (!prepareCurrent(content, p, error)) {
        m_outcome = Outcome { Flight { Kind::Test, 0, p.rowid, m_table.position(), p.address, started }, false, error };
        recordOutcome();
        return;
    }
    send(Kind::Test, p, started);
}

void SendRun::onSent(quint64 id, bool ok, const QString& error)
{
    if (!m_flight || m_flight->id != id)
        return;
    m_outcome = Outcome { *m_flight, ok, error };
    m_flight.reset();
    // The outcome reaches the database at once, even when the view is held (the record editor is open): a claim
    // waiting for the editor would grow stale. A bulk pass or an import has its own transaction open on the
    // connection; then the outcome waits for it like the view does.
    if (m_outcome->flight.kind == Kind::Run && !m_table.inBulk())
        releaseClaim(*m_outcome);
    recordOutcome();
}

void SendRun::recordOutcome()
{
    if (!m_outcome)
        return;
    // The record editor holds a record: the cursor may not move until it lets go.
    if (m_outcome->flight.kind != Kind::Confirm && tableBusy() && !m_closing) {
        m_retry.start(RetryMs);
        return;
    }
    const Outcome outcome = *m_outcome;
    m_outcome.reset();
    switch (outcome.flight.kind) {
    case Kind::Run:
        recordRun(outcome);
        break;
    case Kind::Test:
        recordTest(outcome);
        break;
    case Kind::Confirm:
        if (!outcome.ok)
            emit recipientFailed(outcome.error, outcome.flight.address);
        else
            emit recipientSent(outcome.flight.address);
        break;
    }
    emit stepCompleted(outcome.flight.started.nsecsElapsed());
    afterFlight();
}

void SendRun::releaseClaim(Outcome& o)
{
    if (o.released)
        return;
    o.released = true;
    if (o.ok) {
        if (!m_claims.releaseSent(o.flight.rowid))
            o.unsaved = m_claims.errorString();
    } else {
        // Left in place when this fails, the claim grows stale and the next run asks about the recipient.
        m_claims.releaseFailed(o.flight.rowid);
    }
}

void SendRun::recordRun(Outcome o)
{
    releaseClaim(o);
    const int pos = m_table.isOpen() ? m_table.positionOf(o.flight.rowid) : 0;
    if (pos > 0 && pos != m_table.position())
        m_table.moveTo(pos); // the user moved the list while the message was on its way
    // The cursor and the flag are dealt with before anyone hears of the outcome: a listener may move the cursor.
    if (!o.ok) {
        ++m_runFailed;
        // Left the view meanwhile: the record that took its place comes next, else the one after this.
        const bool more = pos == 0 ? returnToPlace() : m_table.next();
        if (more)
            rememberPlace();
        emit recipientFailed(o.error, o.flight.address);
        if (!more) {
            endRun(FailedAtEndText);
            return;
        }
    } else {
        ++m_runSent;
        // The flag is on disk (released with the claim) unless o.unsaved says why not. The view is told through
        // the table, which writes the same value again and moves the record where the list's order puts it.
        if (pos == 0) {
            // The recipient left the view meanwhile; the record that took its place is the next one, as the run's
            // place says.
        } else if (!o.unsaved.isEmpty()) {
            m_table.refreshRows();
        } else if (!m_table.edit() || (m_table.setValue(AddressTable::Kuldve, true), !m_table.post())) {
            m_table.cancel();
            if (m_table.positionOf(o.flight.rowid) == 0) {
                // Deleted by another computer while its message was on its way: the record that took its place
                // is the next one.
                m_placePos = pos;
            } else {
                // The flag is saved; the list reads the row again, and the next tick passes it as sent.
                m_table.refreshRows();
                rememberPlace();
            }
        } else {
            if (m_table.position() != pos && pos <= m_table.recordCount()) {
                // Ordered by the flag, the record moved away: the next recipient now stands where it stood.
                m_table.moveTo(pos);
            }
            rememberPlace();
        }
        emit recipientSent(o.flight.address);
        if (!o.unsaved.isEmpty()) {
            // The server has the message: sending on would mail this person again at the next tick.
            stopForFlag(o.flight.address, o.unsaved);
            return;
        }
    }
    if (m_mode == Mode::Running && !m_pauseRequested && !m_closing)
        m_timer.start(m_interval);
}

void SendRun::recordTest(const Outcome& o)
{
    if (!o.ok) {
        emit recipientFailed(o.error, o.flight.address);
        m_table.next();
    }
    if (m_confirmations.isEmpty() || m_closing) {
        m_session.close();
        setMode(Mode::Idle);
    } else {
        setMode(Mode::Confirming);
    }
    emit testFinished(true);
}

void SendRun::afterFlight()
{
    if (m_pendingReset && !m_flight)
        doReset();
    if (m_flight || m_outcome)
        return;
    auto sendNextConfirmation = [this] {
        const Prepared p = m_confirmations.takeFirst();
        QElapsedTimer started;
        started.start();
        send(Kind::Confirm, p, started);
    };
    switch (m_mode) {
    case Mode::Running:
        if (m_pauseRequested || m_closing) {
            m_pauseRequested = false;
            m_timer.stop();
            if (!m_confirmations.isEmpty() && !m_closing) {
                setMode(Mode::Confirming);
                sendNextConfirmation();
            } else {
                m_session.close();
                setMode(Mode::Idle);
            }
        } else if (!m_confirmations.isEmpty()) {
            sendNextConfirmation();
        }
        break;
    case Mode::Idle:
    case Mode::Confirming:
        if (!m_confirmations.isEmpty() && !m_closing) {
            // The session reconnects by itself with the settings of its last connect.
            setMode(Mode::Confirming);
            sendNextConfirmation();
        } else if (m_mode == Mode::Confirming) {
            m_session.close();
            setMode(Mode::Idle);
        }
        break;
    default:
        break;
    }
}

void SendRun::endRun(const QString& message)
{
    m_timer.stop();
    m_pauseRequested = false;
    m_session.close();
    setMode(Mode::Idle);
    if (!m_closing)
        emit finished(message + u'\n' + figures());
}

void SendRun::stopRun(const QString& message)
{
    m_timer.stop();
    m_pauseRequested = false;
    m_session.close();
    setMode(Mode::Idle);
    if (!m_closing)
        emit stopped(message + u'\n' + figures());
}

void SendRun::stopForFlag(const QString& address, const QString& why)
{
    emit recipientFailed(tr("A levél elment, de a küldve jelzés nem menthető: %1").arg(why), address);
    stopRun(tr("A levél elment a(z) %1 címre, de a küldve jelzése nem menthető, ezért a küldés leállt:").arg(address)
        + u'\n' + why);
}

QString SendRun::figures() const
{
    return tr("Elküldve: %1, hiba: %2").arg(m_runSent).arg(m_runFailed);
}

void SendRun::rememberPlace()
{
    m_placeRowId = m_table.isOpen() ? m_table.currentRowId() : -1;
    m_placePos = m_table.isOpen() ? m_table.position() : 0;
}

bool SendRun::returnToPlace()
{
    if (!m_table.isOpen() || m_table.isEmpty())
        return false;
    int pos = m_placeRowId >= 0 ? m_table.positionOf(m_placeRowId) : 0;
    if (pos == 0) {
        // The record left the view (deleted, or no longer under the filter): the one that took its place.
        if (m_placePos > m_table.recordCount())
            return false;
        pos = std::max(1, m_placePos);
    }
    if (pos != m_table.position())
        m_table.moveTo(pos);
    return true;
}

SendRun::Stored SendRun::storedFlag(qint64 rowid, QString& error) const
{
    switch (m_table.store().sentFlag(rowid, error)) {
    case AddressStore::SentFlag::Unsent:
        return Stored::Unsent;
    case AddressStore::SentFlag::Sent:
        return Stored::Sent;
    case AddressStore::SentFlag::Gone:
        return Stored::Gone;
    case AddressStore::SentFlag::Unreadable:
        break;
    }
    return Stored::Unreadable;
}
