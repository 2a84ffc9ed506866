#pragma once

#include "io/ExportFile.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

class AddressReader;
class AddressTable;

/**
 * The walk every export of the address view makes: the target is written through an ExportFile (a temporary
 * file that takes the target's name only when the whole text is in), the rows are read with an AddressReader
 * without moving the view's cursor, in chunks between turns of the event loop, and the walk can be stopped (the
 * rows so far are kept and the file is completed). A format says what its file holds before, in and after the
 * rows; the walk does the rest.
 */
class ChunkedExport : public QObject
{
    Q_OBJECT

public:
    ~ChunkedExport() override;

    /** Opens the target and starts the walk; false (and no finished()) when the file cannot be made. */
    bool start(const QString& path);
    /** start() and wait for the end, turning the event loop; true when the file was written. */
    bool write(const QString& path);
    /** The rows written so far are kept and the file is completed. */
    void stop() { m_stopRequested = true; }
    bool isRunning() const { return m_running; }

    int rowsWritten() const { return m_rows; }
    /** The walk ended on a stop before the last row. */
    bool stopped() const { return m_stopped; }
    bool isUtf8() const { return m_file.isUtf8(); }
    QString errorString() const { return m_error; }

signals:
    /** Rows written so far. */
    void progressed(int rows);
    void finished(bool ok);

protected:
    /**
     * @p rowsBetweenTimeChecks (a power of two) says how often the clock is read while a chunk is built: a chunk
     * ends at the first check after 30 ms.
     */
    ChunkedExport(AddressTable& table, ExportFile::Utf8Mark mark, int rowsBetweenTimeChecks, QObject* parent);

    /** Before the target is opened: folders, options, the file's set-up; false with setError() stops the start. */
    virtual bool prepare(const QString& path);
    /** The text before the first row. */
    virtual QString header() const = 0;
    /** Appends one row of the view's values to @p chunk. */
    virtual void appendRow(QString& chunk, const QVariantList& values) = 0;
    /** The text after the last row written (also after a stop). */
    virtual QString footer() const { return QString(); }
    /** The walk ended (after the file was committed or dropped), before finished() is sent. */
    virtual void completed(bool ok) { Q_UNUSED(ok); }

    /** A chunk ends after this many rows instead of after a time; 0 (the default): the time. */
    void setChunkRows(int rows) { m_chunkRows = rows; }
    void setError(const QString& error) { m_error = error; }
    AddressTable& table() const { return m_table; }
    ExportFile& file() { return m_file; }

private:
    void runChunk();
    void finish(bool ok);

    AddressTable& m_table;
    ExportFile m_file;
    const int m_timeCheckMask;
    int m_chunkRows = 0;
    std::unique_ptr<AddressReader> m_reader;
    QString m_chunk;
    int m_rows = 0;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_stopped = false;
    bool m_ok = false;
    QString m_error;
};
