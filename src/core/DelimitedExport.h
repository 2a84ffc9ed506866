#pragma once

#include "ExportFile.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class AddressReader;
class AddressTable;

/**
 * Writes the rows of the shared address view, in its order and under its filter, into a delimited text file
 * with a header line: every chosen value between qualifiers and followed by the delimiter, every line ended by
 * CR LF. The walk reads the view without moving its cursor, in chunks between turns of the event loop, and can
 * be stopped: the lines so far are written. Windows-1250, or UTF-8 with a byte-order mark when a value does not
 * fit it.
 */
class DelimitedExport : public QObject
{
    Q_OBJECT

public:
    /** How a field's value is written: as text, as a multi-line text (memo), or as a large object. */
    enum class ValueKind { Text, Memo, Blob };

    struct Options
    {
        QList<int> fields; // field indexes of the view, in the order written
        QChar delimiter = u';';
        QString qualifier; // "\"", "'" or empty
        bool joinMemoLines = false;
        bool fieldNamesInHeader = false;
        int chunkRows = 0; // at most this many rows between two turns of the event loop; 0: what fits 30 ms
    };

    DelimitedExport(AddressTable& table, const Options& options, QObject* parent = nullptr);
    ~DelimitedExport() override;

    /** Opens the target and starts the walk; false (and no finished()) when the file cannot be made. */
    bool start(const QString& path);
    /** start() and wait for the end, turning the event loop; true when the file was written. */
    bool write(const QString& path);
    /** The lines written so far are kept and the file is completed. */
    void stop() { m_stopRequested = true; }
    bool isRunning() const { return m_running; }

    int rowsWritten() const { return m_rows; }
    bool stopped() const { return m_stopped; }
    bool isUtf8() const { return m_file.isUtf8(); }
    QString errorString() const { return m_error; }

    /** One value as it stands in the file, qualifiers included (a qualifier inside is doubled). */
    static QString formatValue(const QString& text, ValueKind kind, const Options& options);

signals:
    /** Rows written so far. */
    void progressed(int rows);
    void finished(bool ok);

private:
    void runChunk();
    void finish(bool ok);
    QString headerLine() const;

    AddressTable& m_table;
    Options m_options;
    ExportFile m_file { ExportFile::Utf8Mark::Bom };
    std::unique_ptr<AddressReader> m_reader;
    QString m_chunk;
    int m_rows = 0;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_stopped = false;
    bool m_ok = false;
    QString m_error;
};
