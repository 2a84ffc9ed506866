/*
 * Defines SendViaMapi once per platform. On Windows it fills Simple MAPI structures with pointers
 * into local byte arrays, loads the MAPI library at run time and calls MAPISendMail with a dialog;
 * elsewhere it starts xdg-email with the subject, body, attachment and recipient as arguments and
 * waits for it a limited time. Both versions return -1 when the mail interface cannot be found.
 */
#include "io/MailHandoff.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>

#include <windows.h>

#include <mapi.h>

namespace {
// The application's top-level window owns whatever the mail program shows.
ULONG_PTR parentWindow()
{
    // GetActiveWindow gives the active window of the calling thread, or null when that thread has
    // none.
    return reinterpret_cast<ULONG_PTR>(GetActiveWindow());
}
} // namespace

int SendViaMapi(const QString& subject, const QString& body, const QString& attachment, const QString& senderName,
    const QString& senderAddress, const QString& recipientName, const QString& recipientAddress)
{
    // Simple MAPI takes 8-bit texts in the system code page.
    const QByteArray subjectText = subject.toLocal8Bit();
    const QByteArray bodyText = body.toLocal8Bit();
    const QByteArray attachmentPath = attachment.toLocal8Bit();
    // Without a sender name the address doubles as the name the mail program shows.
    const QByteArray fromName = (senderName.isEmpty() ? senderAddress : senderName).toLocal8Bit();
    // The prefix gives the address type MAPI expects with a bare internet address.
    const QByteArray fromAddress = (QStringLiteral("SMTP:") + senderAddress).toLocal8Bit();
    const QByteArray toName = (recipientName.isEmpty() ? recipientAddress : recipientName).toLocal8Bit();
    const QByteArray toAddress = (QStringLiteral("SMTP:") + recipientAddress).toLocal8Bit();

    // The byte arrays above stay alive until the function returns, so the pointers stored in these
    // structures stay valid during the MAPI call.
    MapiMessage message;
    MapiRecipDesc originator;
    MapiRecipDesc recipient;
    MapiFileDesc file;
    // Zeroing leaves every field not set below null or 0, which is how the message tells MAPI that
    // a subject, text, sender, recipient or attachment is absent.
    ZeroMemory(&message, sizeof message);
    ZeroMemory(&originator, sizeof originator);
    ZeroMemory(&recipient, sizeof recipient);
    ZeroMemory(&file, sizeof file);

    if (!subject.isEmpty())
        message.lpszSubject = const_cast<LPSTR>(subjectText.constData());
    if (!body.isEmpty())
        message.lpszNoteText = const_cast<LPSTR>(bodyText.constData());
    if (!senderAddress.isEmpty()) {
        originator.ulRecipClass = MAPI_ORIG;
        originator.lpszName = const_cast<LPSTR>(fromName.constData());
        originator.lpszAddress = const_cast<LPSTR>(fromAddress.constData());
        message.lpOriginator = &originator;
    }
    if (!recipientAddress.isEmpty()) {
        recipient.ulRecipClass = MAPI_TO;
        recipient.lpszName = const_cast<LPSTR>(toName.constData());
        recipient.lpszAddress = const_cast<LPSTR>(toAddress.constData());
        message.nRecipCount = 1;
        message.lpRecips = &recipient;
    }
    if (!attachment.isEmpty()) {
        // A position of -1 tells Simple MAPI not to place the attachment at a point inside the
        // message text.
        file.nPosition = ULONG(-1);
        file.lpszPathName = const_cast<LPSTR>(attachmentPath.constData());
        message.nFileCount = 1;
        message.lpFiles = &file;
    }

    // Loaded at run time, so the program starts even on a system without MAPI; that case returns
    // -1.
    HMODULE library = LoadLibraryW(L"MAPI32.DLL");
    if (!library)
        return -1;
    // Stays 1 when the library lacks MAPISendMail, because the call is then never made.
    int result = 1;
    // Through void*: the looked-up address has a generic function type.
    auto send = reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(library, "MAPISendMail")));
    if (send)
        result = int(send(0, parentWindow(), &message, MAPI_LOGON_UI | MAPI_DIALOG, 0));
    FreeLibrary(library);
    return result;
}

#else

#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
// xdg-email returns once the mail program has the message; a mail program that stays in the foreground is left
// running after this long, so the window does not freeze.
constexpr int HandoffWaitMs = 20000;
} // namespace

// xdg-email takes only the recipient's address, so the recipient name is dropped as well as the
// sender.
int SendViaMapi(const QString& subject, const QString& body, const QString& attachment, const QString& senderName,
    const QString& senderAddress, const QString& recipientName, const QString& recipientAddress)
{
    // xdg-email has no place for a sender: the mail program uses the user's own account.
    Q_UNUSED(senderName)
    Q_UNUSED(senderAddress)
    Q_UNUSED(recipientName)
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    // findExecutable searches PATH; without xdg-email the result matches a missing MAPI library.
    if (tool.isEmpty())
        return -1;
    QStringList arguments;
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!body.isEmpty())
        arguments << QStringLiteral("--body") << body;
    if (!attachment.isEmpty())
        arguments << QStringLiteral("--attach") << attachment;
    // The recipient goes last, as a plain argument after the options.
    if (!recipientAddress.isEmpty())
        arguments << recipientAddress;
    // Made on the heap because it may outlive this call when the wait below runs out.
    auto* process = new QProcess;
    process->setProgram(tool);
    process->setArguments(arguments);
    // The tool's output goes to this program's own output, so no unread pipe can stall it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return -1;
    }
    // After the wait the call reports 0 and leaves the process running; it deletes itself once it
    // finishes, which requires a running event loop.
    if (!process->waitForFinished(HandoffWaitMs)) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return 0;
    }
    // A crashed tool counts as unreachable rather than passing on a meaningless exit code.
    const int result = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    delete process;
    return result;
}

#endif
