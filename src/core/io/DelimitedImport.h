#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class AddressBatch;
class AddressTable;

/**
 * Loads recipients from a delimited text file into the shared address view: address, name and group number
 * from the first three fields of every line, the sent flag false. Rows go in through the view's bulk mode (a
 * savepoint per row), so a refused row (above all an address that is already there) is logged and the run goes
 * on. The work runs in chunks between turns of the event loop; progressed() and logged() tell the window.
 */
class DelimitedImport : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QChar delimiter = u';';
        bool headerLine = false;
    };

    DelimitedImport(AddressTable& table, const Options& options, QObject* parent = nullptr);
    ~DelimitedImport() override;

    /**
     * Reads and decodes the whole file (byte-order mark, else UTF-8, else Windows-1250) and drops the header
     * line when there is one. False with the reason in errorString() when the file cannot be read.
     */
    bool load(const QString& path);
    /** The data lines, the header line removed. */
    const QStringList& lines() const { return m_lines; }

    /** Starts inserting the loaded lines; finished() follows, also after stop(). */
    void start();
    /** Starts and returns when the run has finished, turning the event loop meanwhile. */
    bool run();
    /** Ends the run after the current row; the rows inserted so far stay. */
    void stop() { m_stopRequested = true; }
    bool isRunning() const { return m_running; }
    /** True when the last run ended through stop() before its last line. */
    bool wasStopped() const { return m_stopped; }

    int insertedCount() const { return m_inserted; }
    int refusedCount() const { return m_refused; }
    QString errorString() const { return m_error; }

    /** Lines of @p text split at CR, LF or CR LF; a zero character ends the text, a final break adds no line. */
    static QStringList splitLines(const QString& text);
    /**
     * The first @p count fields of @p line. A field that begins with a double quote runs to its closing quote
     * (a doubled quote inside stands for one), so the delimiter may stand inside it; other fields run to the
     * next delimiter. Missing fields are empty.
     */
    static QStringList pickFields(const QString& line, QChar delimiter, int count);

signals:
    /** A line of the run's log: its start, every refused row, its end ("Betöltés kész." or, stopped, "Betöltés
     * megszakítva."). */
    void logged(const QString& line);
    /** The index (from 0) of the last data line handled. */
    void progressed(int index);
    void finished(bool ok);

private:
    void runChunk();
    /** Writes the batch's rows (server database) and logs the refused ones; false when the database failed. */
    bool flushBatch();
    void finish();

    AddressTable& m_table;
    Options m_options;
    // On a server database the rows go in batches, a round trip for many rows instead of one each.
    std::unique_ptr<AddressBatch> m_batch;
    QStringList m_lines;
    int m_next = 0;
    int m_inserted = 0;
    int m_refused = 0;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_stopped = false;
    bool m_ok = true;
    QString m_error;
};
