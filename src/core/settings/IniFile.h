#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct IniData;

/**
 * A private-profile style settings file: "[Section]" and "key=value" lines, values kept as raw text,
 * sections and keys matched without regard to case. Nothing reaches the disk before save(), which
 * replaces the file atomically.
 */
class IniFile
{
public:
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    /** Reads the file; a missing file is an empty one. False only when an existing file cannot be read. */
    bool load();
    /** Writes the whole file (UTF-8) through a temporary file and a rename. */
    bool save();

    QString fileName() const { return m_fileName; }
    QString errorString() const { return m_error; }

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    /** A missing key, or a value that is not a whole number, gives @p defaultValue. */
    int readInt(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void removeKey(const QString& section, const QString& key);

private:
    QString m_fileName;
    QString m_error;
    std::unique_ptr<IniData> m_data;
};
