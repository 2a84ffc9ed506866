#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class Database;

/** One row of table `csoport`. */
struct GroupRecord
{
    int id = 0;
    QString name; // csoport_nev
    QString text; // visszaig: the confirmation text
    QString subject; // visszaigsubj
    bool nameNull = true; // empty values stay NULL when written back
    bool textNull = true;
    bool subjectNull = true;
};

/**
 * The groups window's own view of table `csoport`, ordered by the group id: a cursor, and
 * insert/edit/post/cancel/delete on a buffer. Groups are few, so the rows are held in memory.
 */
class GroupTable : public QObject
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum Field { Id, Name, Text, Subject };

    explicit GroupTable(Database& db, QObject* parent = nullptr);

    bool open();
    void close();
    State state() const { return m_state; }
    QString errorString() const { return m_error; }

    int count() const { return int(m_rows.size()); }
    /** Row index of the cursor (from 0); -1 when the table is empty. */
    int currentIndex() const { return m_pos; }
    void setCurrentIndex(int index);
    /** Moves to the group with id @p id; false (cursor unchanged) when there is none. */
    bool locateId(int id);
    const GroupRecord& row(int index) const { return m_rows.at(index); }
    /** The current record, or the edit buffer while editing. */
    GroupRecord current() const;

    bool insert();
    bool edit();
    /** Sets a field of the buffer; text is cut to the column's length. */
    void setValue(Field field, const QString& value);
    /** Writes the buffer as one committed statement; on failure the state stays and errorString() says why. */
    bool post();
    void cancel();
    bool remove();

signals:
    /** The rows changed (post, delete, open). */
    void reset();
    /** The cursor moved or the buffer changed. */
    void currentChanged();

private:
    bool reload();

    Database& m_db;
    State m_state = State::Inactive;
    QVector<GroupRecord> m_rows;
    int m_pos = -1;
    GroupRecord m_buffer;
    QString m_error;
};
