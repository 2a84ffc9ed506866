/*
 * Builds the export's HTML page: the constructor keeps the columns whose field exists and prepares
 * each one's opening cell markup, prepare() creates the folder and hooks a charset correction into
 * the export file, and header(), appendRow() and footer() return the page's text in pieces.
 * m_columns and m_cellStarts are filled together, so index i of one always matches index i of the
 * other. The header declares Windows-1250 through Charset1250, and the fixup set in prepare()
 * rewrites that same text when the file has to change to UTF-8, so it must be installed before the
 * header is written.
 */
#include "io/HtmlExport.h"

#include "addresses/AddressTable.h"
#include "util/Helpers.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Header and footer lines end in CR LF; appendRow() writes the same line end through its own
// constants, so the two must be changed together.
const QString LineEnd = QStringLiteral("\r\n");
// Shared by header() and the UTF-8 fixup: the fixup looks for this exact text, so a header that
// spelled it differently would keep the wrong charset.
const QString Charset1250 = QStringLiteral("charset=windows-1250");

// Left gives an empty prefix, so a left-aligned cell's text follows the font tag directly.
QString alignmentPrefix(HtmlExport::Alignment alignment)
{
    switch (alignment) {
    case HtmlExport::Alignment::Right:
        return QStringLiteral("<p align=\"right\">");
    case HtmlExport::Alignment::Center:
        return QStringLiteral("<p align=\"center\">");
    case HtmlExport::Alignment::Left:
        break;
    }
    return QString();
}

} // namespace

HtmlExport::HtmlExport(AddressTable& table, const Options& options, QObject* parent)
    : ChunkedExport(table, ExportFile::Utf8Mark::None, 128, parent)
    , m_options(options)
{
    // Columns with a field outside 0..FieldCount-1 are dropped, so appendRow() can index the row's
    // values by field without a check; a column with field -1 never reaches the page.
    for (const Column& column : options.columns) {
        if (column.field < 0 || column.field >= AddressTable::FieldCount)
            continue;
        m_columns.append(column);
        m_cellStarts.append(
            QStringLiteral("    <td width=\"%1%\"><font face=\"Verdana\" size=\"1\">").arg(column.widthPercent)
            + alignmentPrefix(column.alignment));
    }
}

HtmlExport::~HtmlExport() = default;

// Example: 150 of 600 gives 25; 1 of 8 gives 12.5, which goes to 12, and 3 of 8 gives 37.5, which
// goes to 38.
int HtmlExport::widthPercent(int columnWidth, int gridWidth)
{
    // An empty or negative grid width would divide by zero, so every column gets 0 instead.
    if (gridWidth <= 0)
        return 0;
    // nearbyint rounds in the default mode, to nearest with a half going to the even neighbour.
    return int(std::nearbyint(double(columnWidth) * 100.0 / double(gridWidth)));
}

// A field outside the table's range is treated as text and aligned left instead of being looked
// up.
HtmlExport::Alignment HtmlExport::fieldAlignment(int field)
{
    if (field < 0 || field >= AddressTable::FieldCount)
        return Alignment::Left;
    return AddressTable::fields().at(field).kind == AddressField::Integer ? Alignment::Right : Alignment::Left;
}

namespace {
// Appends @p text to @p out with the markup characters as references; most texts have none and go in whole.
void appendEscaped(QString& out, QStringView text)
{
    // from marks where the run of text not yet copied begins; a run is copied only when a markup
    // character ends it, or at the end.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* reference = nullptr;
        switch (c) {
        case u'<':
            reference = "&lt;";
            break;
        case u'>':
            reference = "&gt;";
            break;
        case u'&':
            reference = "&amp;";
            break;
        case u'"':
            reference = "&quot;";
            break;
        default:
            // Ordinary characters stay in the pending run and are copied later in one piece.
            continue;
        }
        // Example: for "a<b" the run "a" is copied here, then "&lt;", and the final "b" is
        // appended after the loop.
        out += text.mid(from, i - from);
        out += QLatin1String(reference);
        from = i + 1;
    }
    // The rest after the last markup character, or the whole text when there was none.
    out += text.mid(from);
}
} // namespace

QString HtmlExport::escape(const QString& text)
{
    QString out;
    // Most texts contain no markup, so the escaped result is usually exactly as long as the input.
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

QString HtmlExport::fileNameFor(const QString& title)
{
    return Helpers::cleanFileName(title + QStringLiteral(".htm"));
}

bool HtmlExport::prepare(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists; it fails only when the folder cannot be
    // created.
    if (!QDir().mkpath(folder)) {
        setError(QStringLiteral("A mappa nem hozható létre: %1").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // Only the first occurrence is replaced: the meta line comes before every escaped title, so
    // that first match is always the header's declaration, even when a title contains the same
    // words.
    file().setUtf8Fixup([](QString& text) {
        const qsizetype at = text.indexOf(Charset1250);
        if (at >= 0)
            text.replace(at, Charset1250.size(), QStringLiteral("charset=utf-8"));
    });
    return true;
}

QString HtmlExport::header() const
{
    // Escaped once and used both in the page title and in the heading.
    const QString title = escape(m_options.title);
    QStringList head {
        QStringLiteral("<html>"),
        QString(),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; ") + Charset1250 + QStringLiteral("\">"),
        QStringLiteral("<title>") + title + QStringLiteral("</title>"),
        QStringLiteral("<meta name=\"GENERATOR\" content=\"Velmira Bt. Grid2Html\">"),
        QStringLiteral("</head>"),
        QString(),
        QStringLiteral("<body>"),
        QStringLiteral("<p><strong><font face=\"Verdana\" size=\"2\">") + title
            + QStringLiteral("</font></strong></p>"),
        QStringLiteral("<p><strong><font face=\"Verdana\" size=\"1\">") + escape(m_options.subtitle)
            + QStringLiteral("</font></strong></p>"),
        QStringLiteral("<div align=\"center\"><center>"),
        QString(),
        QStringLiteral("<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" width=\"90%\">"),
        QStringLiteral("  <tr>"),
    };
    // One header cell per kept column, in the same order and with the same widths as the data
    // cells appendRow() writes.
    for (const Column& column : m_columns)
        head << QStringLiteral("    <td width=\"%1%\" bgcolor=\"#C0C0C0\"><font face=\"Verdana\" size=\"1\"><strong>")
                    .arg(column.widthPercent)
                + alignmentPrefix(column.alignment) + escape(column.title) + QStringLiteral("</strong></font></td>");
    head << QStringLiteral("  </tr>");
    // The trailing line end leaves the first data row starting on a line of its own.
    return head.join(LineEnd) + LineEnd;
}

void HtmlExport::appendRow(QString& chunk, const QVariantList& values)
{
    // Built once for all rows, since appendRow() runs once for every exported row.
    static const QString RowStart = QStringLiteral("  <tr>\r\n");
    static const QString RowEnd = QStringLiteral("  </tr>\r\n");
    static const QString CellEnd = QStringLiteral("</font></td>\r\n");
    chunk += RowStart;
    for (int i = 0; i < m_columns.size(); ++i) {
        const int field = m_columns.at(i).field;
        chunk += m_cellStarts.at(i);
        // values must hold an entry at every field index kept in m_columns.
        const QVariant& value = values.at(field);
        // A non-null string value is escaped straight from the variant's storage; any other value,
        // including a null string, is first turned into its display text for the field.
        if (value.typeId() == QMetaType::QString && !value.isNull())
            appendEscaped(chunk, *static_cast<const QString*>(value.constData()));
        else
            appendEscaped(chunk, AddressTable::displayText(field, value));
        chunk += CellEnd;
    }
    chunk += RowEnd;
}

QString HtmlExport::footer() const
{
    // Without a set timestamp the footer shows the time at which it is built, at the end of the
    // walk.
    const QDateTime when = m_options.timestamp.isValid() ? m_options.timestamp : QDateTime::currentDateTime();
    const QStringList tail {
        QStringLiteral("</table>"),
        QStringLiteral("</center></div>"),
        QString(),
        QStringLiteral("<p><font face=\"Verdana\" size=\"1\">Összesen %1 sor.</font></p>").arg(rowsWritten()),
        QString(),
        QStringLiteral("<p><font face=\"Verdana\" size=\"1\">") + when.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss"))
            + QStringLiteral("</font></p>"),
        QString(),
        QStringLiteral("<p><font face=\"Courier New\" size=\"1\">") + escape(m_options.applicationTitle)
            + QStringLiteral(" 1.0.0.1</font></p>"),
        QString(),
        QStringLiteral("</body>"),
        QStringLiteral("</html>"),
    };
    return tail.join(LineEnd) + LineEnd;
}
