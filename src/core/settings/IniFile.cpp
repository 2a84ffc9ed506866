#include "settings/IniFile.h"

#include "io/TextCodec.h"

#include <QFile>
#include <QSaveFile>

#include <SimpleIni.h>

#include <list>
#include <string>

struct IniData
{
    IniData() { ini.SetSpaces(false); } // "key=value", as the system's own profile functions write it
    CSimpleIniA ini { /*isUtf8*/ true, /*multiKey*/ false, /*multiLine*/ false };
};

namespace {

std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

} // namespace

IniFile::IniFile(const QString& fileName)
    : m_fileName(fileName)
    , m_data(std::make_unique<IniData>())
{
}

IniFile::~IniFile() = default;

bool IniFile::load()
{
    m_data->ini.Reset();
    m_error.clear();
    QFile file(m_fileName);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Unable to read %1").arg(m_fileName);
        return false;
    }
    // Files written by older Windows installations are in the Central European code page: decode them first,
    // so the parser always sees UTF-8.
    const QByteArray text = TextCodec::decode(file.readAll()).text.toUtf8();
    if (m_data->ini.LoadData(text.constData(), size_t(text.size())) < 0) {
        m_error = QStringLiteral("Unable to read %1").arg(m_fileName);
        return false;
    }
    return true;
}

bool IniFile::save()
{
    std::string data;
    if (m_data->ini.Save(data, /*addSignature*/ false) < 0) {
        m_error = QStringLiteral("Unable to write to %1").arg(m_fileName);
        return false;
    }
    QSaveFile file(m_fileName);
    // The written bytes sit in a buffer until flush(): a full disk shows only there, and commit() would still
    // put the short temporary file in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(data.data(), qint64(data.size())) != qint64(data.size())
        || !file.flush() || !file.commit()) {
        file.cancelWriting();
        m_error = QStringLiteral("Unable to write to %1").arg(m_fileName);
        return false;
    }
    m_error.clear();
    return true;
}

bool IniFile::hasSection(const QString& section) const
{
    return m_data->ini.GetSection(utf8(section).c_str()) != nullptr;
}

bool IniFile::hasKey(const QString& section, const QString& key) const
{
    return m_data->ini.GetValue(utf8(section).c_str(), utf8(key).c_str(), nullptr) != nullptr;
}

QStringList IniFile::sections() const
{
    CSimpleIniA::TNamesDepend names;
    m_data->ini.GetAllSections(names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList result;
    for (const auto& entry : names)
        result << QString::fromUtf8(entry.pItem);
    return result;
}

QStringList IniFile::keys(const QString& section) const
{
    CSimpleIniA::TNamesDepend names;
    m_data->ini.GetAllKeys(utf8(section).c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    QStringList result;
    for (const auto& entry : names)
        result << QString::fromUtf8(entry.pItem);
    return result;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const char* value = m_data->ini.GetValue(utf8(section).c_str(), utf8(key).c_str(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

int IniFile::readInt(const QString& section, const QString& key, int defaultValue) const
{
    const char* value = m_data->ini.GetValue(utf8(section).c_str(), utf8(key).c_str(), nullptr);
    if (!value)
        return defaultValue;
    bool ok = false;
    const int number = QString::fromUtf8(value).trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break would start a new key in the file; keep each value on its line.
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    m_data->ini.SetValue(utf8(section).c_str(), utf8(key).c_str(), utf8(oneLine).c_str());
}

void IniFile::writeInt(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::removeKey(const QString& section, const QString& key)
{
    m_data->ini.Delete(utf8(section).c_str(), utf8(key).c_str(), /*removeEmpty*/ false);
}
