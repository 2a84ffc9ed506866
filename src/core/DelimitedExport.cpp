/*
 * Implements the chunked export of the address view. start() drops invalid field indexes and sorts
 * the rest, opens the output file and a reader, puts the header line into m_chunk and queues
 * runChunk(). Each runChunk() appends rows to m_chunk and writes it to the file, then queues
 * itself again. That repeats until the reader is exhausted, a stop is requested or an error
 * occurs. finish() then commits or discards the file, moves the table cursor and emits finished().
 * write() runs the same sequence inside a local event loop.
 */
#include "DelimitedExport.h"

#include "AddressReader.h"
#include "AddressTable.h"
#include "Helpers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int ChunkMs = 30;
const QString LineEnd = QStringLiteral("\r\n");

// The address view has only plain values; the kinds are kept for tables that hold memos and large objects.
DelimitedExport::ValueKind kindOf(int)
{
    // Because every field maps to Text here, runChunk never takes the Memo or Blob branches of
    // formatValue.
    return DelimitedExport::ValueKind::Text;
}
} // namespace

DelimitedExport::DelimitedExport(AddressTable& table, const Options& options, QObject* parent)
    : QObject(parent)
    , m_table(table)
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

QString DelimitedExport::headerLine() const
{
    QString line;
    for (int field : m_options.fields) {
        const AddressField& f = AddressTable::fields().at(field);
        // The label is used unless field names were asked for or the label is empty.
        const QString title = m_options.fieldNamesInHeader || f.label.isEmpty() ? f.name : f.label;
        line += formatValue(title, ValueKind::Text, m_options);
    }
    // Every value, the last included, carries a trailing delimiter, so two fields give a;b; and
    // then CR LF.
    return line + LineEnd;
}

bool DelimitedExport::start(const QString& path)
{
    m_rows = 0;
    m_stopRequested = false;
    m_stopped = false;
    m_error.clear();
    // Out-of-range indexes are dropped and the rest sorted, so columns come out in index order
    // whatever order the caller gave. Duplicates stay.
    m_options.fields.erase(std::remove_if(m_options.fields.begin(), m_options.fields.end(),
                               [](int f) { return f < 0 || f >= AddressTable::FieldCount; }),
        m_options.fields.end());
    std::sort(m_options.fields.begin(), m_options.fields.end());
    if (!m_file.open(path)) {
        m_error = m_file.errorString();
        return false;
    }
    m_reader = m_table.openReader();
    if (m_reader->failed()) {
        m_error = m_reader->errorString();
        // On a failed reader the new file is discarded and finished() is never emitted.
        m_file.discard();
        m_reader.reset();
        return false;
    }
    m_chunk = headerLine();
    m_running = true;
    // Rows start only on the next event-loop turn, so a caller can still connect to finished()
    // after start() returns.
    QTimer::singleShot(0, this, &DelimitedExport::runChunk);
    return true;
}

bool DelimitedExport::write(const QString& path)
{
    if (!start(path))
        return false;
    QEventLoop loop;
    connect(this, &DelimitedExport::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return m_ok;
}

void DelimitedExport::runChunk()
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto& fields = m_options.fields;
    // Without a qualifier a text value is written as it is: no copy of it is made.
    const bool plain = m_options.qualifier.isEmpty();
    int rowsInChunk = 0;
    bool more = true;
    while (!m_stopRequested) {
        if (!m_reader->next()) {
            more = false;
            break;
        }
        const QVariantList& values = m_reader->values();
        for (int field : fields) {
            const QVariant& value = values.at(field);
            // The fast path applies only to non-null QString values with no qualifier. Anything
            // else goes through displayText and formatValue.
            if (plain && kindOf(field) == ValueKind::Text && value.typeId() == QMetaType::QString && !value.isNull()) {
                m_chunk += *static_cast<const QString*>(value.constData());
                m_chunk += m_options.delimiter;
            } else {
                m_chunk += formatValue(AddressTable::displayText(field, value), kindOf(field), m_options);
            }
        }
        m_chunk += LineEnd;
        ++m_rows;
        // With chunkRows 0 the clock is read only every 256 rows (at 256, 512, …), and the chunk
        // ends once 30 ms have passed. With chunkRows 100 it ends after exactly 100 rows.
        if (m_options.chunkRows > 0 ? ++rowsInChunk >= m_options.chunkRows
                                    : (m_rows & 255) == 0 && elapsed.elapsed() >= ChunkMs)
            break;
    }
    // A false next() can mean either the end or an error, so the reader is asked before the chunk
    // is written.
    if (m_reader->failed()) {
        m_error = m_reader->errorString();
        finish(false);
        return;
    }
    if (!m_file.write(m_chunk)) {
        m_error = m_file.errorString();
        finish(false);
        return;
    }
    m_chunk.clear();
    emit progressed(m_rows);
    // A stop still writes the rows gathered so far and completes the file through finish(true).
    if (m_stopRequested)
        m_stopped = true;
    if (more && !m_stopRequested)
        QTimer::singleShot(0, this, &DelimitedExport::runChunk);
    else
        finish(true);
}

void DelimitedExport::finish(bool ok)
{
    m_reader.reset();
    if (ok && !m_file.commit()) {
        m_error = m_file.errorString();
        ok = false;
    }
    if (!ok)
        m_file.discard();
    m_running = false;
    m_ok = ok;
    // The view's cursor ends where the walk ended: the last row, or the first row not written after a stop.
    if (ok && !m_table.isEmpty())
        m_table.moveTo(std::min(m_rows + (m_stopped ? 1 : 0), m_table.recordCount()));
    emit finished(ok);
}
