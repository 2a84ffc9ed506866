#include "io/DelimitedExport.h"

#include "addresses/AddressTable.h"
#include "util/Helpers.h"

#include <algorithm>

namespace {
const QString LineEnd = QStringLiteral("\r\n");

// The address view has only plain values; the kinds are kept for tables that hold memos and large objects.
DelimitedExport::ValueKind kindOf(int)
{
    return DelimitedExport::ValueKind::Text;
}
} // namespace

DelimitedExport::DelimitedExport(AddressTable& table, const Options& options, QObject* parent)
    : ChunkedExport(table, ExportFile::Utf8Mark::Bom, 256, parent)
    , m_options(options)
{
}

DelimitedExport::~DelimitedExport() = default;

QString DelimitedExport::formatValue(const QString& text, ValueKind kind, const Options& options)
{
    QString value;
    switch (kind) {
    case ValueKind::Text:
        value = text;
        break;
    case ValueKind::Memo:
        if (options.joinMemoLines)
            value = Helpers::joinLines(text, QStringLiteral("|")).replace(options.delimiter, u',');
        else
            value = QStringLiteral("BLOB");
        break;
    case ValueKind::Blob:
        value = QStringLiteral("BLOB");
        break;
    }
    if (options.qualifier.isEmpty())
        return value + options.delimiter;
    // A qualifier inside the value is doubled, so the file reads back as the same values.
    value.replace(options.qualifier, options.qualifier + options.qualifier);
    return options.qualifier + value + options.qualifier + options.delimiter;
}

QString DelimitedExport::header() const
{
    QString line;
    for (int field : m_options.fields) {
        const AddressField& f = AddressTable::fields().at(field);
        const QString title = m_options.fieldNamesInHeader || f.label.isEmpty() ? f.name : f.label;
        line += formatValue(title, ValueKind::Text, m_options);
    }
    return line + LineEnd;
}

bool DelimitedExport::prepare(const QString& path)
{
    Q_UNUSED(path);
    m_options.fields.erase(std::remove_if(m_options.fields.begin(), m_options.fields.end(),
                               [](int f) { return f < 0 || f >= AddressTable::FieldCount; }),
        m_options.fields.end());
    std::sort(m_options.fields.begin(), m_options.fields.end());
    m_plain = m_options.qualifier.isEmpty();
    setChunkRows(m_options.chunkRows);
    return true;
}

void DelimitedExport::appendRow(QString& chunk, const QVariantList& values)
{
    for (int field : m_options.fields) {
        const QVariant& value = values.at(field);
        if (m_plain && kindOf(field) == ValueKind::Text && value.typeId() == QMetaType::QString && !value.isNull()) {
            chunk += *static_cast<const QString*>(value.constData());
            chunk += m_options.delimiter;
        } else {
            chunk += formatValue(AddressTable::displayText(field, value), kindOf(field), m_options);
        }
    }
    chunk += LineEnd;
}

void DelimitedExport::completed(bool ok)
{
    // The view's cursor ends where the walk ended: the last row, or the first row not written after a stop.
    if (ok && !table().isEmpty())
        table().moveTo(std::min(rowsWritten() + (stopped() ? 1 : 0), table().recordCount()));
}
