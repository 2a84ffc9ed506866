/*
 * Sending commands that work through a SendingControls bundle, a MainActions set and a content
 * function handed in, without reading a main window. The constructor creates the SendRun, gives it
 * that content function and a sender lambda, wires the actions and the run's signals, and sets
 * aKuld's state. aKuldExecute checks the SMTP settings, runs the pre-send check and deals with
 * recipients left claimed by an interrupted run before starting. Timeouts and an optional fixed
 * pace are file-level values shared by every instance.
 */
#include "SendingController.h"

#include "Elonezet.h"
#include "FileDialogs.h"
#include "MainActions.h"
#include "MessageBoxes.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "mail/PreSendCheck.h"
#include "settings/Settings.h"
#include "util/Helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

namespace {
int g_connectTimeoutMs = 30000;
int g_messageTimeoutMs = 120000;
// -1 means no override, and aKuldExecute takes the pace from the combo; after setPace with 0 or
// more, that value is used for every later start.
int g_paceMs = -1;
constexpr int CloseWaitMs = 15000;
} // namespace

void SendingController::setPace(int ms)
{
    g_paceMs = ms;
}

void SendingController::setTimeouts(int connectMs, int messageMs)
{
    g_connectTimeoutMs = connectMs;
    g_messageTimeoutMs = messageMs;
}

// The controller is parented to controls.window, so it is deleted with that window.
SendingController::SendingController(const MainActions& actions, AddressTable* table, Database& db, Settings& settings,
    const SendingControls& controls, std::function<SendContent()> content)
    : QObject(controls.window)
    , m_actions(actions)
    , m_table(table)
    , m_db(db)
    , m_settings(settings)
    , m_controls(controls)
    , m_content(std::move(content))
{
    setObjectName(QStringLiteral("SendingController"));
    m_run = new SendRun(*table, db, this);
    m_run->setObjectName(QStringLiteral("SendRun"));
    // The run calls the same content function that aKuldExecute uses for the pre-send check.
    m_run->setContentProvider(m_content);
    m_run->setSenderProvider([this] {
        SenderInfo s { m_controls.from->text(), m_controls.fromName->text(), m_controls.organization->text(),
            m_settings.beall.counter };
        s.layout = m_controls.attachMode->currentData().toString() == QLatin1String("UUE") ? AttachmentLayout::Uue
                                                                                           : AttachmentLayout::Mime;
        s.unsubscribeMail = m_controls.unsubscribeMail->text();
        s.unsubscribeUrl = m_controls.unsubscribeUrl->text();
        return s;
    });

    connect(m_actions.aKuld, &QAction::triggered, this, &SendingController::aKuldExecute);
    // Pause and error-list clearing go straight to their targets, with no controller slot in
    // between.
    connect(m_actions.aSzunet, &QAction::triggered, m_run, &SendRun::pause);
    connect(m_actions.aTesztKuld, &QAction::triggered, this, &SendingController::aTesztKuldExecute);
    connect(m_actions.aInicializal, &QAction::triggered, this, &SendingController::aInicializalExecute);
    connect(m_actions.aHibaTorol, &QAction::triggered, m_controls.errors, &QListWidget::clear);
    // A double click on the error list runs aUgrik: the window connects it to the action.
    connect(m_actions.aUgrik, &QAction::triggered, this, &SendingController::aUgrikExecute);
    connect(m_actions.aElonezet, &QAction::triggered, this, &SendingController::aElonezetExecute);
    connect(m_controls.caFileBrowse, &QToolButton::clicked, this, [this] {
        const QString path
            = FileDialogs::ask(m_controls.window, FileDialogs::Kind::OpenCaFile, m_controls.caFile->text());
        if (!path.isEmpty())
            m_controls.caFile->setText(QDir::toNativeSeparators(path));
    });

    // The message-box lambdas capture this window pointer by value; they never read the controls.
    QWidget* window = m_controls.window;
    connect(m_run, &SendRun::modeChanged, this, &SendingController::updateActions);
    connect(m_run, &SendRun::subjectUsed, this, [this](const QString& s) { m_settings.beall.subject = s; });
    connect(m_run, &SendRun::connectFailed, this,
        [window](const QString& error) { MessageBoxes::error(window, tr("Hiba a kapcsolódás közben: ") + error); });
    connect(m_run, &SendRun::recipientFailed, this, &SendingController::addErrorLine);
    connect(m_run, &SendRun::finished, this, [window](const QString& text) { MessageBoxes::info(window, text); });
    connect(m_run, &SendRun::stopped, this, [window](const QString& text) { MessageBoxes::error(window, text); });
    connect(m_run, &SendRun::testFinished, this, [window](bool found) {
        if (found)
            MessageBoxes::info(window, tr("Kész"));
        else
            MessageBoxes::error(window, tr("Teszt cím nem található."));
    });
    connect(m_run, &SendRun::capWaiting, this, &SendingController::showCapWait);
    connect(m_run, &SendRun::resetFinished, this, [window](bool ok, const QString& error) {
        if (!ok)
            MessageBoxes::error(window, error);
    });
    // Sets aKuld's state before any run signal arrives.
    updateActions();
}

SendingController::~SendingController() = default;

void SendingController::updateActions()
{
    m_actions.aKuld->setEnabled(!m_run->running());
}

void SendingController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The run gets at most CloseWaitMs to finish the message in flight; the flag makes a second
    // call do nothing.
    m_run->shutdown(CloseWaitMs);
}

std::optional<SmtpConfig> SendingController::connectConfig(QString* error) const
{
    bool ok = false;
    const QString portText = m_controls.port->text().trimmed();
    const int port = portText.toInt(&ok);
    // The accepted range is 1 to 65535 after trimming; a failure quotes the untrimmed text.
    if (!ok || port < 1 || port > 65535) {
        const QString text = tr("'%1' nem érvényes portszám.").arg(m_controls.port->text());
        if (error)
            *error = text;
        else
            MessageBoxes::error(m_controls.window, text);
        return std::nullopt;
    }
    SmtpConfig c;
    c.host = m_controls.host->text().trimmed();
    c.port = port;
    c.userName = m_controls.user->text();
    c.password = m_controls.password->text();
    c.connectTimeoutMs = g_connectTimeoutMs;
    c.messageTimeoutMs = g_messageTimeoutMs;
    c.caFile = m_controls.caFile->text().trimmed();
    // When error is null, a refusal from SmtpSession::checkConfig gets a box just as a port error
    // does.
    c.verifyPeer = m_controls.verifyCert->isChecked();
    QString refused;
    if (!SmtpSession::checkConfig(c, &refused)) {
        if (error)
            *error = refused;
        else
            MessageBoxes::error(m_controls.window, refused);
        return std::nullopt;
    }
    return c;
}

void SendingController::aKuldExecute()
{
    if (m_run->running())
        return;
    const auto config = connectConfig();
    if (!config)
        return;
    // The content is read once, and that copy serves both the check and the stored subject.
    const SendContent content = m_content();
    const QStringList findings = PreSendCheck::findings(content, *m_table);
    if (!findings.isEmpty()
        && !MessageBoxes::askDefaultNo(m_controls.window, PreSendCheck::question(findings), tr("Megerősítés")))
        return;
    m_settings.beall.subject = content.subject;
    // This runs after the subject is stored. If the claims cannot be read, nothing starts;
    // declining the resend still starts the run.
    if (!askAboutInterrupted())
        return;
    m_run->setMaxPerHour(m_controls.maxPerHour->value());
    // A pace of 0 or more set through setPace replaces the combo's interval.
    m_run->start(*config, g_paceMs >= 0 ? g_paceMs : SendRun::intervalForIndex(m_controls.pace->currentIndex()));
    updateActions();
}

bool SendingController::askAboutInterrupted()
{
    // Minutes from the settings become seconds; the qint64 cast keeps the product out of int, so
    // 60 minutes gives 3600.
    m_run->setClaimStaleSeconds(qint64(m_settings.claimStaleMinutes) * 60);
    QList<SendClaims::Stale> interrupted;
    if (!m_run->findInterrupted(interrupted)) {
        MessageBoxes::error(m_controls.window,
            tr("A küldés nem indítható, mert a címzettek foglalása nem olvasható az adatbázisból:") + u'\n'
                + m_run->claims().errorString());
        return false;
    }
    if (interrupted.isEmpty())
        return true;
    // Each interrupted recipient gets an error-list line before the question, so they stay listed
    // whatever the answer.
    for (const SendClaims::Stale& recipient : std::as_const(interrupted))
        addErrorLine(tr("Nem biztos, hogy a levél elment, mert a küldés megszakadt"), recipient.address);
    // No: they stay claimed, so this run leaves them out and the next one asks again; nothing is decided for
    // them behind the user's back.
    if (!MessageBoxes::askDefaultNo(m_controls.window,
            tr("%1 címzettnél nem biztos, hogy a levél elment, mert a küldés megszakadt. Újraküldi nekik?")
                .arg(interrupted.size()),
            tr("Megerősítés")))
        return true;
    // Yes releases their claims so this run can send to them again; a failed release stops the
    // start.
    if (!m_run->releaseInterrupted()) {
        MessageBoxes::error(m_controls.window, m_run->claims().errorString());
        return false;
    }
    return true;
}

void SendingController::aTesztKuldExecute()
{
    const auto config = connectConfig();
    if (config)
        m_run->testSend(*config, m_settings.beall.testMail);
}

void SendingController::aInicializalExecute()
{
    // The sent flags are the only record of who already has the newsletter: a stray F5 must not wipe them.
    SqliteStatement count(m_db, QStringLiteral("SELECT COUNT(*) FROM emil"));
    QVariantList row;
    const QString number = count.first({}, row) ? QString::number(row.value(0).toLongLong()) : QStringLiteral("?");
    if (!MessageBoxes::askDefaultNo(m_controls.window,
            tr("Minden címzett küldve jelzése törlődik (%1 címzett). Folytatja?").arg(number), tr("Megerősítés")))
        return;
    // The result comes back through resetFinished, which shows only failures.
    m_run->reset(m_settings.beall.ifNoName);
}

void SendingController::addErrorLine(const QString& error, const QString& address)
{
    // The line reads "error;address"; the address rides along so that jumping to it never parses the text.
    auto* item = new QListWidgetItem(error + u';' + address);
    // The role keeps the bare address for aUgrikExecute.
    item->setData(ErrorAddressRole, address);
    m_controls.errors->addItem(item);
}

void SendingController::aUgrikExecute()
{
    QListWidgetItem* item = m_controls.errors->currentItem();
    if (!item || !item->isSelected())
        return;
    QString address = item->data(ErrorAddressRole).toString();
    if (address.isEmpty()) {
        // A line that came without its address: the part after the first ';'.
        const QString line = item->text();
        const qsizetype first = line.indexOf(u';');
        if (first < 0)
            return;
        const qsizetype second = line.indexOf(u';', first + 1);
        // For "Timeout;x@y;z", first is 7 and second is 11, giving x@y; with no second ';', the
        // rest of the line is used.
        address = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
    }
    m_table->locate(QStringLiteral("Emil"), address, false);
}

void SendingController::aElonezetExecute()
{
    // A modal preview on the stack, parented to the controls' window.
    Tfrm_Elonezet preview(*m_table, *m_run, m_controls.window);
    preview.exec();
}

void SendingController::showCapWait(const QDateTime& until)
{
    // A panel of its own at the right end: the record counter, the hints and the file name stay in view.
    if (!StatusCap) {
        StatusCap = new QLabel(m_controls.statusBar);
        StatusCap->setObjectName(QStringLiteral("StatusCap"));
        StatusCap->setFrameShape(QFrame::Panel);
        StatusCap->setFrameShadow(QFrame::Sunken);
        m_controls.statusBar->addPermanentWidget(StatusCap);
    }
    if (until.isValid())
        StatusCap->setText(
            tr("Óránkénti korlát: folytatás %1-kor").arg(until.toLocalTime().toString(QStringLiteral("HH:mm"))));
    else
        StatusCap->clear();
    // The panel is shown only while the time is valid, that is, while the hourly limit holds the
    // run.
    StatusCap->setVisible(until.isValid());
}

void SendingController::sendConfirmation(const QVariantList& record)
{
    QString error;
    const auto config = connectConfig(&error);
    if (!config) {
        const QVariant address
            = record.isEmpty() ? m_table->value(AddressTable::Emil) : record.value(AddressTable::Emil);
        // A settings error becomes an error-list line for that recipient instead of a box.
        addErrorLine(error, Helpers::fieldAsText(address));
        return;
    }
    m_run->sendConfirmation(*config, record);
}
