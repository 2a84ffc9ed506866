/*
 * Builds the preview window in code and shows, for one position of the address list, the message
 * the SendRun makes for that row: headers, merged body, and attachments with their sizes.
 * showPosition is the only place that changes what is shown: it clamps the position, enables the
 * step buttons, and rebuilds every view from m_table.valuesAt and m_run.newsletterFor. A
 * MessageBuilder build runs on each message only so that its error text appears among the headers.
 */
#include "Elonezet.h"

#include "WindowPositions.h"
#include "addresses/AddressTable.h"
#include "mail/MessageBuilder.h"
#include "mail/SendRun.h"

#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("frm_Elonezet");
}

Tfrm_Elonezet::Tfrm_Elonezet(AddressTable& table, const SendRun& run, QWidget* parent)
    : QDialog(parent)
    , m_table(table)
    , m_run(run)
{
    setObjectName(QStringLiteral("frm_Elonezet"));
    setWindowTitle(tr("Előnézet"));
    resize(560, 480);

    // Fixed-pitch face for the body; the TypeWriter hint lets Qt pick another monospace font where
    // Courier New is missing.
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);

    LabelHelyzet = new QLabel;
    LabelHelyzet->setObjectName(QStringLiteral("LabelHelyzet"));
    MemoFejlec = new QPlainTextEdit;
    MemoFejlec->setObjectName(QStringLiteral("MemoFejlec"));
    MemoFejlec->setReadOnly(true);
    MemoFejlec->setMaximumHeight(96);
    MemoFejlec->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoSzoveg = new QPlainTextEdit;
    MemoSzoveg->setObjectName(QStringLiteral("MemoSzoveg"));
    MemoSzoveg->setReadOnly(true);
    MemoSzoveg->setFont(fixed);
    ListCsatolt = new QListWidget;
    ListCsatolt->setObjectName(QStringLiteral("ListCsatolt"));
    ListCsatolt->setMaximumHeight(64);

    BtnElozo = new QPushButton(tr("Előző"));
    BtnElozo->setObjectName(QStringLiteral("BtnElozo"));
    BtnKovetkezo = new QPushButton(tr("Következő"));
    BtnKovetkezo->setObjectName(QStringLiteral("BtnKovetkezo"));
    BtnBezar = new QPushButton(tr("Bezár"));
    BtnBezar->setObjectName(QStringLiteral("BtnBezar"));
    // As the default button, Bezár is what Enter presses.
    BtnBezar->setDefault(true);
    connect(BtnElozo, &QPushButton::clicked, this, [this] { showPosition(m_position - 1); });
    connect(BtnKovetkezo, &QPushButton::clicked, this, [this] { showPosition(m_position + 1); });
    connect(BtnBezar, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnElozo);
    buttons->addWidget(BtnKovetkezo);
    buttons->addWidget(LabelHelyzet, 1, Qt::AlignCenter);
    buttons->addWidget(BtnBezar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoFejlec);
    layout->addWidget(MemoSzoveg, 1);
    auto* attachLabel = new QLabel(tr("csatolt file"));
    attachLabel->setBuddy(ListCsatolt);
    layout->addWidget(attachLabel);
    layout->addWidget(ListCsatolt);
    layout->addLayout(buttons);

    // The preview opens at the table's current row.
    showPosition(m_table.position());
}

void Tfrm_Elonezet::showEvent(QShowEvent* event)
{
    WindowPositions::restore(this, Section, true);
    QDialog::showEvent(event);
}

void Tfrm_Elonezet::done(int result)
{
    WindowPositions::save(this, Section, true);
    QDialog::done(result);
}

void Tfrm_Elonezet::showPosition(int position)
{
    const int count = m_table.recordCount();
    // Clamping keeps the ±1 steps of the buttons inside 1..count: with 120 rows, 0 becomes 1 and
    // 121 becomes 120; an empty list gives 0.
    m_position = count == 0 ? 0 : std::clamp(position, 1, count);
    BtnElozo->setEnabled(m_position > 1);
    BtnKovetkezo->setEnabled(m_position > 0 && m_position < count);
    LabelHelyzet->setText(QStringLiteral("%1 / %2").arg(m_position).arg(count));
    // All three views are cleared first, so nothing of the previous recipient remains, even on the
    // empty-list return below.
    MemoFejlec->clear();
    MemoSzoveg->clear();
    ListCsatolt->clear();
    if (m_position == 0) {
        MemoFejlec->setPlainText(tr("A lista üres."));
        return;
    }

    const MailMessage m = m_run.newsletterFor(m_table.valuesAt(m_position), m_position);
    QStringList head;
    const QString from = MessageBuilder::bareAddress(m.from);
    // The display name form "Name <address>" is used only when a name is set; otherwise the bare
    // address alone.
    head << QStringLiteral("From: ") + (m.fromName.isEmpty() ? from : m.fromName + QStringLiteral(" <") + from + u'>');
    head << QStringLiteral("To: ") + MessageBuilder::bareAddress(m.to);
    head << QStringLiteral("Subject: ") + m.subject;
    const QByteArray unsubscribe = MessageBuilder::listUnsubscribe(m.unsubscribeMail, m.unsubscribeUrl);
    // The CRLF line breaks of the built header value are removed so it shows on one line in the
    // box.
    if (!unsubscribe.isEmpty())
        head << QStringLiteral("List-Unsubscribe: ")
                + QString::fromLatin1(unsubscribe).replace(QLatin1String("\r\n"), QString());
    // The checks of a real message, without reading any attachment: what would fail shows here.
    MessageBuilder builder;
    MessagePieces pieces;
    if (!builder.build(m, pieces))
        head << tr("Hiba: ") + builder.errorString();
    MemoFejlec->setPlainText(head.join(u'\n'));
    MemoSzoveg->setPlainText(m.bodyLines.join(u'\n'));

    // Sizes are formatted with Hungarian number conventions.
    const QLocale hu(QLocale::Hungarian, QLocale::Hungary);
    for (const QString& path : m.attachments) {
        const QFileInfo info(path);
        // Empty entries in the attachment list are skipped rather than shown as missing.
        if (path.isEmpty())
            continue;
        // A path that is not an existing file stays listed, with a note that it will not go out,
        // so the user sees it before sending.
        if (!info.isFile())
            ListCsatolt->addItem(tr("%1 (nem található, nem megy el)").arg(info.fileName()));
        else
            ListCsatolt->addItem(QStringLiteral("%1 (%2)").arg(info.fileName(), hu.formattedDataSize(info.size())));
    }
}
