/*
 * Writes a format's header, rows and footer into an ExportFile in chunks between turns of the
 * event loop. start() resets the state, lets prepare() run, opens the file and then the reader,
 * puts the header into the pending chunk and schedules runChunk() with a zero-delay timer. Each
 * runChunk() reads rows until the reader ends, a stop is asked or the chunk limit is reached,
 * writes the chunk and either schedules itself again or calls finish(). finish() commits or
 * discards the file, calls completed() and then emits finished(); write() waits for that inside a
 * local event loop.
 */
#include "io/ChunkedExport.h"

#include "addresses/AddressReader.h"
#include "addresses/AddressTable.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int ChunkMs = 30;
} // namespace

ChunkedExport::ChunkedExport(AddressTable& table, ExportFile::Utf8Mark mark, int rowsBetweenTimeChecks, QObject* parent)
    : QObject(parent)
    , m_table(table)
    , m_file(mark)
    , m_timeCheckMask(rowsBetweenTimeChecks - 1)
{
}

ChunkedExport::~ChunkedExport() = default;

bool ChunkedExport::prepare(const QString& path)
{
    Q_UNUSED(path);
    return true;
}

bool ChunkedExport::start(const QString& path)
{
    // Reset here so one object can run several exports one after another.
    m_rows = 0;
    m_stopRequested = false;
    m_stopped = false;
    m_error.clear();
    if (!prepare(path))
        return false;
    if (!m_file.open(path)) {
        m_error = m_file.errorString();
        return false;
    }
    m_reader = m_table.openReader();
    // A reader that fails at once leaves no half-made file: the temporary file is dropped and
    // finished() is never sent.
    if (m_reader->failed()) {
        m_error = m_reader->errorString();
        m_file.discard();
        m_reader.reset();
        return false;
    }
    // The header opens the first chunk, so it reaches the file in the same write as the first
    // rows.
    m_chunk = header();
    m_running = true;
    // The zero-delay timer lets start() return before any row is read.
    QTimer::singleShot(0, this, &ChunkedExport::runChunk);
    return true;
}

bool ChunkedExport::write(const QString& path)
{
    if (!start(path))
        return false;
    QEventLoop loop;
    // Connected after start() succeeded, and finished() can only come from the timer, so it cannot
    // be missed.
    connect(this, &ChunkedExport::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return m_ok;
}

void ChunkedExport::runChunk()
{
    QElapsedTimer elapsed;
    elapsed.start();
    int rowsInChunk = 0;
    bool more = true;
    while (!m_stopRequested) {
        if (!m_reader->next()) {
            more = false;
            break;
        }
        appendRow(m_chunk, m_reader->values());
        ++m_rows;
        // With setChunkRows(100) a chunk ends after 100 rows; with 0 it ends at the first clock
        // check past 30 ms.
        if (m_chunkRows > 0 ? ++rowsInChunk >= m_chunkRows
                            : (m_rows & m_timeCheckMask) == 0 && elapsed.elapsed() >= ChunkMs)
            break;
    }
    // A reader error drops the pending chunk and ends the walk as failed, so the file is
    // discarded.
    if (m_reader->failed()) {
        m_error = m_reader->errorString();
        finish(false);
        return;
    }
    // The footer also follows a stop, so a stopped file is still complete.
    if (!more || m_stopRequested)
        m_chunk += footer();
    if (!m_file.write(m_chunk)) {
        m_error = m_file.errorString();
        finish(false);
        return;
    }
    m_chunk.clear();
    emit progressed(m_rows);
    if (m_stopRequested)
        m_stopped = true;
    if (more && !m_stopRequested)
        QTimer::singleShot(0, this, &ChunkedExport::runChunk);
    else
        finish(true);
}

void ChunkedExport::finish(bool ok)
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
    // completed() runs before finished(), so a subclass's follow-up is done before any listener
    // reacts.
    completed(ok);
    emit finished(ok);
}
