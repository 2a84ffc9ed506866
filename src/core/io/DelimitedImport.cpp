/*
 * Loads the lines of a delimited file and inserts address, name and group from each into the
 * address view in chunks between turns of the event loop. load() reads, decodes and splits the
 * file; start() resets the counters and picks the path: on PostgreSQL the rows collect in an
 * AddressBatch flushed at the end of every chunk, otherwise the view's bulk mode takes one insert
 * and post per row. runChunk() schedules itself with a zero-delay timer until the lines run out or
 * stop() is asked, and finish() ends the batch or the bulk mode and emits finished().
 */
#include "io/DelimitedImport.h"

#include "addresses/AddressBatch.h"
#include "addresses/AddressTable.h"
#include "db/Database.h"
#include "db/PgEngine.h"
#include "io/TextCodec.h"
#include "util/Helpers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
// How long one chunk may hold the event loop: short enough for a live window, long enough to cost nothing.
constexpr int ChunkMs = 30;
// Rows written at once on a server database: a batch is one commit, so the rows reported are saved.
constexpr int BatchRows = 5000;
} // namespace

DelimitedImport::DelimitedImport(AddressTable& table, const Options& options, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_options(options)
{
}

DelimitedImport::~DelimitedImport()
{
    // An object destroyed mid-run leaves the view out of bulk mode.
    if (m_running)
        m_table.endBulk();
}

QStringList DelimitedImport::splitLines(const QString& text)
{
    QStringList lines;
    // Text after the first zero character is ignored: "a\0b" gives only "a".
    qsizetype end = text.indexOf(QChar(u'\0'));
    if (end < 0)
        end = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break: "a\r\nb" gives "a","b", while "a\n\nb" gives "a","","b".
        if (c == u'\r' && i + 1 < end && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A final break adds no line: "a\n" gives only "a".
    if (start < end)
        lines.append(text.mid(start, end - start));
    return lines;
}

QStringList DelimitedImport::pickFields(const QString& line, QChar delimiter, int count)
{
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // The i <= n test lets a trailing delimiter give one more, empty field: "a;" gives "a","".
    while (fields.size() < count && i <= n) {
        QString field;
        qsizetype close = -1;
        if (i < n && line.at(i) == u'"' && delimiter != u'"') {
            // Find the closing quote; a doubled quote stands for one quote character.
            QString quoted;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (line.at(j) != u'"') {
                    quoted += line.at(j);
                } else if (j + 1 < n && line.at(j + 1) == u'"') {
                    quoted += u'"';
                    ++j;
                } else {
                    close = j;
                    break;
                }
            }
            // Without a closing quote the field is read as plain text from the opening quote:
            // "\"ab;c" gives "\"ab".
            if (close >= 0) {
                field = quoted;
                i = close + 1;
            }
        }
        // Unquoted text (or text after a closing quote) runs to the next delimiter.
        const qsizetype next = line.indexOf(delimiter, i);
        const qsizetype stop = next < 0 ? n : next;
        field += QStringView(line).mid(i, stop - i);
        fields.append(field);
        if (next < 0)
            break;
        i = next + 1;
    }
    while (fields.size() < count)
        fields.append(QString());
    return fields;
}

bool DelimitedImport::load(const QString& path)
{
    m_lines.clear();
    QFile file(path);
    // A missing path and a folder both end here with the same message.
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("Nem létező file.");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_error = file.errorString();
        return false;
    }
    m_lines = splitLines(TextCodec::decode(bytes).text);
    // The header line is dropped after splitting, so line indexes count data lines from 0.
    if (m_options.headerLine && !m_lines.isEmpty())
        m_lines.removeFirst();
    return true;
}

void DelimitedImport::start()
{
    m_next = 0;
    m_inserted = 0;
    m_refused = 0;
    m_ok = true;
    m_stopRequested = false;
    m_stopped = false;
    m_running = true;
    emit logged(QStringLiteral("Betöltés indul."));
    // With no engine, or any other kind than PostgreSQL, the view's bulk mode is used.
    SqlEngine* engine = m_table.database().engine();
    if (engine && engine->kind() == SqlEngine::Kind::PostgreSQL) {
        m_batch = std::make_unique<AddressBatch>(*static_cast<PgEngine*>(engine));
        QTimer::singleShot(0, this, &DelimitedImport::runChunk);
        return;
    }
    if (!m_table.beginBulk()) {
        m_error = m_table.errorString();
        m_ok = false;
        // A failed bulk start still reaches finish() through the timer, so finished() is always
        // sent after start() returns.
        QTimer::singleShot(0, this, &DelimitedImport::finish);
        return;
    }
    QTimer::singleShot(0, this, &DelimitedImport::runChunk);
}

bool DelimitedImport::run()
{
    QEventLoop loop;
    connect(this, &DelimitedImport::finished, &loop, &QEventLoop::quit);
    start();
    if (m_running)
        loop.exec();
    return m_ok;
}

void DelimitedImport::runChunk()
{
    QElapsedTimer elapsed;
    elapsed.start();
    int lastHandled = -1;
    while (m_next < m_lines.size() && !m_stopRequested) {
        // The index is taken before the checks, so a skipped line is passed over for good.
        const int index = m_next++;
        const QStringList fields = pickFields(m_lines.at(index), m_options.delimiter, 3);
        // Blanks around an address or a name are never meant: an address with a blank cannot be delivered.
        const QString address = fields.at(0).trimmed();
        const QString name = fields.at(1).trimmed();
        // A line without address, name or group is skipped silently and counted neither as
        // inserted nor as refused.
        if (address.isEmpty() || name.isEmpty() || fields.at(2).isEmpty())
            continue;
        if (m_batch) {
            m_batch->add(index, address, name, Helpers::lenientNumber(fields.at(2)));
            lastHandled = index;
            // The clock is read only at line indexes that are multiples of 64 (0, 64, 128, ...); a
            // chunk also ends when the batch holds 5000 rows.
            if (m_batch->size() >= BatchRows || ((index & 63) == 0 && elapsed.elapsed() >= ChunkMs))
                break;
            continue;
        }
        m_table.insert();
        m_table.setValue(AddressTable::Emil, address);
        m_table.setValue(AddressTable::Nev, name);
        m_table.setValue(AddressTable::Csoport, Helpers::lenientNumber(fields.at(2)));
        m_table.setValue(AddressTable::Kuldve, false);
        if (m_table.post()) {
            ++m_inserted;
        } else {
            ++m_refused;
            emit logged(QStringLiteral("Hiba a %1 sorban: %2: %3").arg(index).arg(address, m_table.errorString()));
            // The refused row is cancelled, so the next insert() starts from a clean record.
            m_table.cancel();
        }
        lastHandled = index;
        if ((index & 63) == 0 && elapsed.elapsed() >= ChunkMs)
            break;
    }
    // The batch is flushed at the end of every chunk, so the progress reported covers saved rows;
    // a failed flush ends the run at once.
    if (m_batch && !flushBatch()) {
        finish();
        return;
    }
    // Only a chunk that handled some line reports progress.
    if (lastHandled >= 0)
        emit progressed(lastHandled);
    if (m_next < m_lines.size() && !m_stopRequested)
        QTimer::singleShot(0, this, &DelimitedImport::runChunk);
    else
        finish();
}

bool DelimitedImport::flushBatch()
{
    if (m_batch->size() == 0)
        return true;
    // The count is taken before the flush, which may empty the batch.
    const int rows = m_batch->size();
    QList<AddressBatch::Refusal> refused;
    if (!m_batch->flush(refused)) {
        m_error = m_batch->errorString();
        m_ok = false;
        return false;
    }
    // 5000 rows with 3 refused add 4997 inserted and 3 refused.
    m_inserted += rows - int(refused.size());
    m_refused += int(refused.size());
    for (const AddressBatch::Refusal& r : std::as_const(refused))
        emit logged(QStringLiteral("Hiba a %1 sorban: %2: %3").arg(r.line).arg(r.address, r.error));
    return true;
}

void DelimitedImport::finish()
{
    if (m_batch) {
        // The view shows the new rows, as after a bulk run.
        m_batch.reset();
        m_table.refresh();
    }
    // Only the bulk path is still in bulk mode here; failing to end it fails the run.
    if (m_table.inBulk() && !m_table.endBulk()) {
        m_error = m_table.errorString();
        m_ok = false;
    }
    m_running = false;
    // A stop asked after the last line was handled does not count as a stop.
    m_stopped = m_stopRequested && m_next < m_lines.size();
    emit logged(m_stopped ? QStringLiteral("Betöltés megszakítva.") : QStringLiteral("Betöltés kész."));
    emit finished(m_ok);
}
