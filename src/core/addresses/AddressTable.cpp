#include "addresses/AddressTable.h"

#include "addresses/AddressReader.h"
#include "db/Database.h"
#include "db/HungarianCollation.h"
#include "db/Schema.h"
#include "mail/MessageBuilder.h"

#include <QSqlError>

#include <algorithm>
#include <utility>

namespace {

const QString SelectRow = QStringLiteral(
    "SELECT e.Emil, e.Nev, e.Kuldve, e.csoport, g.csoport_nev, g.visszaigsubj, e.vnev, e.knev, e.honap, e.nap "
    "FROM emil e LEFT JOIN csoport g ON g.csoport = e.csoport");

QVariant boolOrNull(const QVariant& v)
{
    if (v.isNull())
        return QVariant(QMetaType(QMetaType::Bool));
    return QVariant(v.toLongLong() != 0);
}

QVariant intOrNull(const QVariant& v)
{
    if (v.isNull())
        return QVariant(QMetaType(QMetaType::Int));
    return QVariant(v.toInt());
}

QVariant textOrNull(const QVariant& v)
{
    if (v.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    return QVariant(v.toString());
}

QString cut(const QVariant& v, int length)
{
    QString text = v.toString();
    if (length > 0 && text.size() > length)
        text.truncate(length);
    return text;
}

} // namespace

AddressTable::AddressTable(Database& db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
}

AddressTable::~AddressTable()
{
    if (m_bulk)
        endBulk();
}

const QList<AddressField>& AddressTable::fields()
{
    const auto address = [](const char* column) {
        return Schema::maxLength(QStringLiteral("emil"), QString::fromLatin1(column));
    };
    const auto group = [](const char* column) {
        return Schema::maxLength(QStringLiteral("csoport"), QString::fromLatin1(column));
    };
    static const QList<AddressField> list = {
        {QStringLiteral("Emil"), QStringLiteral("E-Mail cím"), AddressField::Text, address("Emil")},
        {QStringLiteral("Nev"), QStringLiteral("Név"), AddressField::Text, address("Nev")},
        {QStringLiteral("Kuldve"), QStringLiteral("Küldve"), AddressField::Boolean, 0},
        {QStringLiteral("csoport"), QStringLiteral("Csoport azonosító"), AddressField::Integer, 0},
        {QStringLiteral("csoport_nev"), QStringLiteral("Csoport neve"), AddressField::Lookup, group("csoport_nev")},
        {QStringLiteral("visszaigsubj"), QStringLiteral("visszaigsubj"), AddressField::Lookup, group("visszaigsubj")},
        {QStringLiteral("vnev"), QStringLiteral("vnev"), AddressField::Text, address("vnev")},
        {QStringLiteral("knev"), QStringLiteral("knev"), AddressField::Text, address("knev")},
        {QStringLiteral("honap"), QStringLiteral("honap"), AddressField::Integer, 0},
        {QStringLiteral("nap"), QStringLiteral("nap"), AddressField::Integer, 0},
        {QStringLiteral("nevnap"), QStringLiteral("nevnap"), AddressField::Calculated, 5},
    };
    return list;
}

int AddressTable::fieldIndex(const QString& name)
{
    const auto& list = fields();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString AddressTable::nameDayText(const QVariant& month, const QVariant& day)
{
    const int m = month.isNull() ? 0 : month.toInt();
    const int d = day.isNull() ? 0 : day.toInt();
    if (m >= 0 && m < 100 && d >= 0 && d < 100) {
        // The common case without QString::arg: the exports build this text for every row.
        const char16_t text[5] = {char16_t(u'0' + m / 10), char16_t(u'0' + m % 10), u'.', char16_t(u'0' + d / 10),
                                  char16_t(u'0' + d % 10)};
        return QString(reinterpret_cast<const QChar*>(text), 5);
    }
    return QStringLiteral("%1.%2").arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0'));
}

bool AddressTable::open()
{
    close();
    const QStringList present = m_db.columns(QStringLiteral("emil"));
    if (present.isEmpty()) {
        m_error = QStringLiteral("Az emil tábla nem található.");
        return false;
    }
    for (const QString& column : Schema::requiredAddressColumns()) {
        const bool found = std::any_of(present.cbegin(), present.cend(), [&](const QString& p) {
            return p.compare(column, Qt::CaseInsensitive) == 0;
        });
        if (!found) {
            m_error = QStringLiteral("Tbl: a(z) '%1' mező nem található. Futtassa a karbantartó program "
                                     "verzióváltását.")
                          .arg(column);
            return false;
        }
    }
    m_rowReader = std::make_unique<AddressReader>(m_db.handle(), SelectRow + QStringLiteral(" WHERE e.rowid = ?"),
                                                  QVariantList{qint64(0)});
    if (m_rowReader->failed()) {
        m_error = m_rowReader->errorString();
        m_rowReader.reset();
        return false;
    }
    m_orderField = QStringLiteral("Emil");
    m_filter = Filter();
    m_keyQuery.reset();
    m_state = State::Browse;
    if (!reload()) {
        m_state = State::Inactive;
        return false;
    }
    setCursor(0);
    notifyReset();
    notifyScroll();
    return true;
}

void AddressTable::close()
{
    if (m_bulk)
        endBulk();
    m_state = State::Inactive;
    m_ids.clear();
    m_pos = -1;
    m_current.clear();
    m_buffer.clear();
    m_original.clear();
    invalidateCache();
    m_rowReader.reset();
    m_keyQuery.reset();
    m_insertStatement.reset();
    m_updateStatements.clear();
    m_groupStatement.reset();
}

QString AddressTable::orderClause(const QString& prefix) const
{
    // Under the name-day filter few rows match and no index covers it: reading the table once and sorting the
    // matches beats walking the order's index and fetching every row, so the "+" keeps the index out.
    const QString key = (m_filter.nameDayOn || m_filter.noNameDayOn ? QStringLiteral("+") : QString()) + prefix + m_orderField;
    if (m_orderField == QLatin1String("Nev"))
        return key + QStringLiteral(" COLLATE HUNGARIAN_CI, ") + prefix + QStringLiteral("rowid");
    if (m_orderField == QLatin1String("Emil"))
        return key;
    return key + QStringLiteral(", ") + prefix + QStringLiteral("rowid");
}

QString AddressTable::whereClause(QVariantList& binds, const QString& prefix) const
{
    QStringList terms;
    if (m_filter.groupOn) {
        terms << prefix + QStringLiteral("csoport = ?");
        binds << m_filter.group;
    }
    if (m_filter.nameDayOn) {
        terms << prefix + QStringLiteral("honap = ?") << prefix + QStringLiteral("nap = ?");
        binds << m_filter.month << m_filter.day;
    }
    if (m_filter.noNameDayOn)
        terms << prefix + QStringLiteral("honap = 0");
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

QString AddressTable::filterText() const
{
    QString text;
    if (m_filter.groupOn) {
        text = QStringLiteral("(csoport=%1)").arg(m_filter.group);
        if (m_filter.nameDayOn)
            text += QStringLiteral(" and (honap=%1) and (nap=%2)").arg(m_filter.month).arg(m_filter.day);
    } else if (m_filter.nameDayOn) {
        text = QStringLiteral("(honap=%1) and (nap=%2)").arg(m_filter.month).arg(m_filter.day);
    }
    if (m_filter.noNameDayOn)
        text = text.isEmpty() ? QStringLiteral("honap=0") : text + QStringLiteral(" and (honap=0)");
    return text;
}

bool AddressTable::reload()
{
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT rowid FROM emil") + whereClause(binds) + QStringLiteral(" ORDER BY ")
        + orderClause();
    invalidateCache();
    if (!m_db.fetchIds(sql, binds, m_ids)) {
        m_error = m_db.errorString();
        return false;
    }
    return true;
}

void AddressTable::invalidateCache() { m_rowCache.clear(); }

bool AddressTable::fetchRow(qint64 rowid, QVariantList& values) const
{
    if (!m_rowReader)
        return false;
    if (const QVariantList* cached = m_rowCache.object(rowid)) {
        values = *cached;
        return true;
    }
    const bool found = m_rowReader->restart({rowid}) && m_rowReader->next();
    if (found)
        values = m_rowReader->values();
    m_rowReader->finish();
    if (!found)
        return false;
    m_rowCache.insert(rowid, new QVariantList(values));
    return true;
}

bool AddressTable::readCurrent()
{
    m_current.clear();
    if (m_pos < 0 || m_pos >= int(m_ids.size()))
        return false;
    return fetchRow(m_ids[size_t(m_pos)], m_current);
}

void AddressTable::setCursor(int index)
{
    if (m_ids.empty()) {
        m_pos = -1;
        m_current.clear();
        return;
    }
    m_pos = std::clamp(index, 0, int(m_ids.size()) - 1);
    readCurrent();
}

void AddressTable::notifyScroll()
{
    if (!m_suspended)
        emit afterScroll();
}

void AddressTable::notifyReset()
{
    if (!m_suspended)
        emit viewReset();
}

void AddressTable::setUpdatesSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    if (!suspended) {
        emit viewReset();
        emit afterScroll();
    }
}

AddressTable::SortResult AddressTable::setOrderField(const QString& field)
{
    const int index = fieldIndex(field);
    if (index < 0 || !fields().at(index).stored())
        return SortResult::NotStored;
    const QString name = fields().at(index).name;
    if (!m_db.hasIndexOn(QStringLiteral("emil"), name))
        return SortResult::NoIndex;
    if (!leaveEditing())
        return SortResult::PostFailed;
    const qint64 current = currentRowId();
    const QString previous = m_orderField;
    m_orderField = name;
    m_keyQuery.reset();
    if (!reload()) {
        m_orderField = previous;
        reload();
        return SortResult::NoIndex;
    }
    const auto it = std::find(m_ids.begin(), m_ids.end(), current);
    setCursor(it == m_ids.end() ? 0 : int(it - m_ids.begin()));
    m_eof = m_bof = false;
    notifyReset();
    notifyScroll();
    return SortResult::Ok;
}

bool AddressTable::setFilter(const Filter& filter)
{
    if (!leaveEditing())
        return false;
    m_filter = filter;
    const bool ok = reload();
    setCursor(0);
    m_eof = m_bof = false;
    notifyReset();
    notifyScroll();
    return ok;
}

bool AddressTable::refresh()
{
    const qint64 current = currentRowId();
    const int oldPos = m_pos;
    const bool ok = reload();
    const auto it = std::find(m_ids.begin(), m_ids.end(), current);
    setCursor(it != m_ids.end() ? int(it - m_ids.begin()) : oldPos);
    notifyReset();
    notifyScroll();
    return ok;
}

void AddressTable::refreshRows()
{
    invalidateCache();
    if (m_state == State::Browse)
        readCurrent();
    notifyReset();
    notifyScroll();
}

bool AddressTable::leaveEditing()
{
    // A pending change is written before the cursor moves. When the write is refused the move does not happen:
    // the buffer stays with its own record, so a later post cannot mistake another row for what it edits.
    if (m_state != State::Edit && m_state != State::Insert)
        return true;
    return post();
}

bool AddressTable::first()
{
    if (!leaveEditing())
        return false;
    setCursor(0);
    m_eof = false;
    m_bof = true;
    notifyScroll();
    return !m_ids.empty();
}

bool AddressTable::last()
{
    if (!leaveEditing())
        return false;
    setCursor(int(m_ids.size()) - 1);
    m_eof = true;
    m_bof = false;
    notifyScroll();
    return !m_ids.empty();
}

bool AddressTable::next()
{
    if (!leaveEditing())
        return false;
    m_bof = false;
    if (m_ids.empty() || m_pos >= int(m_ids.size()) - 1) {
        m_eof = true;
        return false;
    }
    setCursor(m_pos + 1);
    m_eof = false;
    notifyScroll();
    return true;
}

bool AddressTable::prior()
{
    if (!leaveEditing())
        return false;
    m_eof = false;
    if (m_ids.empty() || m_pos <= 0) {
        m_bof = true;
        return false;
    }
    setCursor(m_pos - 1);
    m_bof = false;
    notifyScroll();
    return true;
}

bool AddressTable::moveTo(int position)
{
    if (m_ids.empty() || position < 1 || position > int(m_ids.size()))
        return false;
    if (!leaveEditing())
        return false;
    setCursor(position - 1);
    m_eof = m_bof = false;
    notifyScroll();
    return true;
}

int AddressTable::positionOf(qint64 rowid) const
{
    if (rowid == currentRowId())
        return position();
    const auto it = std::find(m_ids.begin(), m_ids.end(), rowid);
    return it == m_ids.end() ? 0 : int(it - m_ids.begin()) + 1;
}

QVariant AddressTable::orderKeyOf(qint64 rowid) const
{
    if (!m_keyQuery) {
        m_keyQuery = std::make_unique<QSqlQuery>(m_db.connection());
        m_keyQuery->prepare(QStringLiteral("SELECT ") + m_orderField + QStringLiteral(" FROM emil WHERE rowid = ?"));
    }
    m_keyQuery->bindValue(0, rowid);
    QVariant key;
    if (m_keyQuery->exec() && m_keyQuery->next())
        key = m_keyQuery->value(0);
    m_keyQuery->finish();
    return key;
}

int AddressTable::compareKeys(const QVariant& a, const QVariant& b) const
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (m_orderField == QLatin1String("Nev"))
        return HungarianCollation::compare(a.toString(), b.toString());
    if (m_orderField == QLatin1String("Emil")) {
        const int c = a.toString().compare(b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const qint64 x = a.toLongLong();
    const qint64 y = b.toLongLong();
    return x < y ? -1 : (x > y ? 1 : 0);
}

int AddressTable::lowerBound(const QVariant& key) const
{
    int lo = 0;
    int hi = int(m_ids.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (compareKeys(orderKeyOf(m_ids[size_t(mid)]), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int AddressTable::insertPosition(const QVariant& key, qint64 rowid) const
{
    int lo = 0;
    int hi = int(m_ids.size());
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const qint64 id = m_ids[size_t(mid)];
        const int c = compareKeys(orderKeyOf(id), key);
        if (c < 0 || (c == 0 && id < rowid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int AddressTable::firstSpelling(const QString& text, bool partial) const
{
    // `Emil` is ordered binary, so the addresses that begin with the text without regard to case lie in one range
    // per spelling of it ("ab", "aB", "Ab", "AB"), and those ranges follow each other in the binary order of the
    // spellings. Walking the spellings in that order, depth first, and dropping every branch that no address
    // begins with, the first spelling reached in full gives the first match: a few binary searches per letter.
    QList<QStringList> spellings;
    for (const QChar c : text) {
        QStringList options;
        for (const QChar v : {c, c.toLower(), c.toUpper(), c.toTitleCase(), c.toCaseFolded()}) {
            if (!options.contains(QString(v)))
                options << QString(v);
        }
        std::sort(options.begin(), options.end());
        spellings << options;
    }
    const int size = int(m_ids.size());
    std::function<int(const QString&, int)> search = [&](const QString& prefix, int depth) -> int {
        const int at = lowerBound(prefix);
        if (at >= size)
            return -1;
        const QString key = orderKeyOf(m_ids[size_t(at)]).toString();
        if (!key.startsWith(prefix, Qt::CaseSensitive))
            return -1;
        if (depth == spellings.size())
            return partial || key == prefix ? at : -1;
        for (const QString& option : spellings.at(depth)) {
            const int hit = search(prefix + option, depth + 1);
            if (hit >= 0)
                return hit;
        }
        return -1;
    };
    return search(QString(), 0);
}

bool AddressTable::locate(const QString& field, const QString& text, bool partial)
{
    if (m_ids.empty() || text.isEmpty())
        return false;
    const int index = fieldIndex(field);
    if (index < 0 || !fields().at(index).stored())
        return false;
    const QString name = fields().at(index).name;
    const AddressField::Kind kind = fields().at(index).kind;
    // The pending change is written first: it may move its row, and the search must see the view as it will be.
    if (!leaveEditing())
        return false;

    auto matches = [&](const QVariant& v) {
        if (v.isNull())
            return false;
        if (kind != AddressField::Text)
            return v.toLongLong() == QVariant(text).toLongLong();
        const QString s = v.toString();
        if (partial)
            return name == QLatin1String("Nev") ? HungarianCollation::startsWith(s, text)
                                                : s.startsWith(text, Qt::CaseInsensitive);
        return name == QLatin1String("Nev") ? HungarianCollation::equal(s, text)
                                            : s.compare(text, Qt::CaseInsensitive) == 0;
    };

    int found = -1;
    if (name == m_orderField) {
        if (name == QLatin1String("Emil")) {
            found = firstSpelling(text, partial);
        } else if (kind == AddressField::Text) {
            const int at = lowerBound(text);
            if (at < int(m_ids.size()) && matches(orderKeyOf(m_ids[size_t(at)])))
                found = at;
        } else {
            // A number or a sent flag: the typed text must name a value ("1", "0", "true", "igen", ...).
            QVariant key;
            const QString t = text.trimmed().toLower();
            bool ok = false;
            const qlonglong n = t.toLongLong(&ok);
            if (ok)
                key = n;
            else if (kind == AddressField::Boolean && (QStringLiteral("true").startsWith(t) || QStringLiteral("igen").startsWith(t)))
                key = 1;
            else if (kind == AddressField::Boolean && (QStringLiteral("false").startsWith(t) || QStringLiteral("nem").startsWith(t)))
                key = 0;
            if (key.isValid()) {
                const int at = lowerBound(key);
                if (at < int(m_ids.size()) && compareKeys(orderKeyOf(m_ids[size_t(at)]), key) == 0)
                    found = at;
            }
        }
    }
    if (found < 0 && name != m_orderField) {
        // Not the order field: ask the database for the first match in view order.
        QVariantList binds;
        QString where = whereClause(binds);
        where += where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        if (kind == AddressField::Text) {
            if (partial) {
                where += name + QStringLiteral(" LIKE ? ESCAPE '\\'");
                QString pattern = text;
                pattern.replace(u'\\', QLatin1String("\\\\")).replace(u'%', QLatin1String("\\%")).replace(u'_', QLatin1String("\\_"));
                binds << pattern + u'%';
            } else {
                where += name + QStringLiteral(" = ? COLLATE HUNGARIAN_CI");
                binds << text;
            }
        } else {
            bool ok = false;
            const qlonglong n = text.trimmed().toLongLong(&ok);
            if (!ok)
                return false;
            where += name + QStringLiteral(" = ?");
            binds << n;
        }
        std::vector<qint64> hits;
        if (!m_db.fetchIds(QStringLiteral("SELECT rowid FROM emil") + where + QStringLiteral(" ORDER BY ") + orderClause(),
                           binds, hits)) {
            m_error = m_db.errorString();
            return false;
        }
        for (qint64 id : hits) {
            QVariantList values;
            if (!fetchRow(id, values) || !matches(values.at(index)))
                continue; // LIKE ignores case only for ASCII; the check above has the last word
            const auto it = std::find(m_ids.begin(), m_ids.end(), id);
            if (it != m_ids.end()) {
                found = int(it - m_ids.begin());
                break;
            }
        }
    }
    if (found < 0)
        return false;
    setCursor(found);
    m_eof = m_bof = false;
    notifyScroll();
    return true;
}

qint64 AddressTable::currentRowId() const
{
    if (m_pos < 0 || m_pos >= int(m_ids.size()))
        return -1;
    return m_ids[size_t(m_pos)];
}

QVariantList AddressTable::currentValues() const
{
    if (m_state == State::Edit || m_state == State::Insert) {
        QVariantList values = m_buffer;
        values[Nevnap] = nameDayText(values[Honap], values[Nap]);
        return values;
    }
    if (m_current.isEmpty())
        return QVariantList(FieldCount);
    return m_current;
}

QVariant AddressTable::value(int field) const
{
    if (field < 0 || field >= FieldCount)
        return QVariant();
    return currentValues().at(field);
}

QVariant AddressTable::value(const QString& name) const { return value(fieldIndex(name)); }

QString AddressTable::displayText(int field, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return field == Nevnap ? QStringLiteral("00.00") : QString();
    if (field == Kuldve)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

QString AddressTable::displayText(int field) const { return displayText(field, value(field)); }

QVariantList AddressTable::valuesAt(int position) const
{
    QVariantList values;
    if (position < 1 || position > int(m_ids.size()) || !fetchRow(m_ids[size_t(position - 1)], values))
        return QVariantList(FieldCount);
    return values;
}

bool AddressTable::edit()
{
    if (m_state == State::Edit || m_state == State::Insert)
        return true;
    if (m_state != State::Browse || m_ids.empty() || m_current.isEmpty()) {
        m_error = QStringLiteral("Üres adathalmazon a művelet nem végezhető el.");
        return false;
    }
    m_buffer = m_current;
    m_original = m_current;
    m_editRowId = currentRowId();
    m_state = State::Edit;
    return true;
}

bool AddressTable::insert()
{
    if (m_state == State::Inactive) {
        m_error = QStringLiteral("Az adattábla nincs megnyitva.");
        return false;
    }
    if (!leaveEditing())
        return false;
    m_buffer = QVariantList(FieldCount);
    m_buffer[Nevnap] = nameDayText(QVariant(), QVariant());
    m_original.clear();
    m_editRowId = -1;
    m_state = State::Insert;
    return true;
}

void AddressTable::setValue(int field, const QVariant& value)
{
    if ((m_state != State::Edit && m_state != State::Insert) || field < 0 || field >= FieldCount)
        return;
    if (!fields().at(field).stored())
        return;
    m_buffer[field] = value;
    if (field == Csoport) {
        // Keep the two group lookups of the buffer current for whoever shows or merges it.
        if (!m_groupStatement)
            m_groupStatement = std::make_unique<SqliteStatement>(
                m_db, QStringLiteral("SELECT csoport_nev, visszaigsubj FROM csoport WHERE csoport = ?"));
        QVariantList row;
        const bool found = !value.isNull() && m_groupStatement->first({QVariant(value.toLongLong())}, row);
        m_buffer[CsoportNev] = found ? textOrNull(row.at(0)) : QVariant(QMetaType(QMetaType::QString));
        m_buffer[VisszaigSubj] = found ? textOrNull(row.at(1)) : QVariant(QMetaType(QMetaType::QString));
    }
}

void AddressTable::setValue(const QString& name, const QVariant& value) { setValue(fieldIndex(name), value); }

bool AddressTable::matchesFilter(const QVariantList& values) const
{
    if (m_filter.groupOn && (values[Csoport].isNull() || values[Csoport].toInt() != m_filter.group))
        return false;
    if (m_filter.nameDayOn
        && (values[Honap].isNull() || values[Nap].isNull() || values[Honap].toInt() != m_filter.month
            || values[Nap].toInt() != m_filter.day))
        return false;
    if (m_filter.noNameDayOn && (values[Honap].isNull() || values[Honap].toInt() != 0))
        return false;
    return true;
}

bool AddressTable::post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return true;
    const QString address = m_buffer[Emil].toString();
    if (m_buffer[Emil].isNull() || address.isEmpty()) {
        m_error = QStringLiteral("Az E-Mail cím mező kitöltése kötelező.");
        return false;
    }
    // A new or changed address must be one plain address: a blank, a comma or angle brackets would make the
    // SMTP envelope carry a second address or command parameters. Stored addresses are left as they are.
    const bool addressChanged
        = m_state == State::Insert || m_original.isEmpty() || m_original[Emil].toString() != address;
    if (addressChanged && MessageBuilder::hasAddressDelimiter(address)) {
        m_error = MessageBuilder::AddressDelimiterText;
        return false;
    }
    static const int Columns[] = {Emil, Nev, Kuldve, Csoport, Vnev, Knev, Honap, Nap};
    static const char* const ColumnNames[] = {"Emil", "Nev", "Kuldve", "csoport", "vnev", "knev", "honap", "nap"};
    constexpr int ColumnCount = 8;
    // The value a column is written with: text cut to its length, whole numbers, the flag as 0/1, or NULL.
    auto bound = [](const QVariantList& record, int field) {
        const QVariant& v = record[field];
        const AddressField::Kind kind = fields().at(field).kind;
        if (kind == AddressField::Text)
            return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(cut(v, fields().at(field).size));
        if (v.isNull())
            return QVariant(QMetaType(QMetaType::Int));
        return kind == AddressField::Boolean ? QVariant(v.toBool() ? 1 : 0) : QVariant(v.toInt());
    };

    const bool inserting = m_state == State::Insert;
    QVariantList values;
    int changed = 0; // bit per column: an edit writes only the columns that changed, so untouched indexes stay
    for (int c = 0; c < ColumnCount; ++c) {
        const QVariant value = bound(m_buffer, Columns[c]);
        if (!inserting && !m_original.isEmpty()) {
            const QVariant before = bound(m_original, Columns[c]);
            if (before.isNull() == value.isNull() && (value.isNull() || before == value))
                continue;
        }
        changed |= 1 << c;
        values << value;
    }

    // In bulk mode the view keeps its rows, so the old order key is not needed.
    const QVariant oldKey = inserting || m_bulk || changed == 0 ? QVariant() : orderKeyOf(m_editRowId);
    if (changed == 0) {
        // Nothing to write: the record stays as it is.
        m_state = State::Browse;
        m_buffer.clear();
        m_original.clear();
        emit afterPost();
        notifyScroll();
        return true;
    }
    // A row is one statement, which SQLite undoes by itself when it is refused: the bulk transaction stays and
    // keeps every earlier row, so the row needs no savepoint of its own.
    if (m_bulk && !m_bulk->begin()) {
        m_error = m_bulk->errorString();
        return false;
    }
    std::unique_ptr<SqliteStatement>& statement = inserting ? m_insertStatement : m_updateStatements[changed];
    if (!statement) {
        QString sql;
        if (inserting) {
            sql = QStringLiteral("INSERT INTO emil (Emil, Nev, Kuldve, csoport, vnev, knev, honap, nap) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        } else {
            QStringList sets;
            for (int c = 0; c < ColumnCount; ++c) {
                if (changed & (1 << c))
                    sets << QString::fromLatin1(ColumnNames[c]) + QStringLiteral(" = ?");
            }
            sql = QStringLiteral("UPDATE emil SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ?");
        }
        statement = std::make_unique<SqliteStatement>(m_db, sql);
    }
    if (!inserting)
        values << m_editRowId;
    if (!statement->run(values)) {
        m_error = statement->errorString();
        return false;
    }
    const qint64 rowid = inserting ? statement->lastInsertId() : m_editRowId;
    if (m_bulk && !m_bulk->rowDone()) {
        m_error = m_bulk->errorString();
        return false;
    }
    m_rowCache.remove(rowid);
    m_state = State::Browse;
    const QVariantList written = std::exchange(m_buffer, QVariantList());
    m_original.clear();

    if (m_bulk) {
        // The view keeps its rows until endBulk(). The row now holds what was written, so it is taken from the
        // buffer rather than read back: a bulk pass writes many rows and reads each only once.
        QVariantList fresh(FieldCount);
        for (int f = 0; f < FieldCount; ++f) {
            const QVariant& v = written[f];
            switch (fields().at(f).kind) {
            case AddressField::Text:
                fresh[f] = v.isNull() ? textOrNull(v) : QVariant(cut(v, fields().at(f).size));
                break;
            case AddressField::Boolean:
                fresh[f] = v.isNull() ? boolOrNull(v) : QVariant(v.toBool());
                break;
            case AddressField::Integer:
                fresh[f] = intOrNull(v);
                break;
            default:
                fresh[f] = v;
                break;
            }
        }
        fresh[Nevnap] = nameDayText(fresh[Honap], fresh[Nap]);
        if (rowid == currentRowId())
            m_current = fresh;
        m_rowCache.insert(rowid, new QVariantList(fresh));
        emit afterPost();
        return true;
    }

    QVariantList fresh;
    if (!fetchRow(rowid, fresh)) {
        const int oldIndex = inserting ? -1 : m_pos;
        m_state = State::Browse;
        m_editRowId = -1;
        if (m_rowReader && m_rowReader->failed()) {
            // Written, but not readable now: the row keeps its place and is read again when next shown.
            m_error = m_rowReader->errorString();
            readCurrent();
            notifyScroll();
            return false;
        }
        // Another computer deleted the record meanwhile: the update found no row, so nothing was saved.
        m_error = QStringLiteral("A rekordot közben törölték.");
        if (oldIndex >= 0 && oldIndex < int(m_ids.size()) && m_ids[size_t(oldIndex)] == rowid)
            m_ids.erase(m_ids.begin() + oldIndex);
        setCursor(oldIndex >= 0 ? oldIndex : m_pos);
        m_eof = m_bof = false;
        notifyReset();
        notifyScroll();
        return false;
    }
    const bool inView = matchesFilter(fresh);
    const QVariant newKey = orderKeyOf(rowid);
    const int oldIndex = inserting ? -1 : m_pos;
    if (!inserting && inView && oldIndex >= 0 && compareKeys(oldKey, newKey) == 0) {
        readCurrent();
        emit afterPost();
        if (!m_suspended)
            emit rowChanged(oldIndex + 1);
        notifyScroll();
        return true;
    }
    if (oldIndex >= 0)
        m_ids.erase(m_ids.begin() + oldIndex);
    if (inView) {
        const int at = insertPosition(newKey, rowid);
        m_ids.insert(m_ids.begin() + at, rowid);
        setCursor(at);
    } else {
        // The record left the view: the cursor stands on the record that took its place.
        setCursor(oldIndex >= 0 ? oldIndex : m_pos);
    }
    m_eof = m_bof = false;
    emit afterPost();
    notifyReset();
    notifyScroll();
    return true;
}

void AddressTable::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_state = State::Browse;
    m_buffer.clear();
    m_original.clear();
    m_editRowId = -1;
    readCurrent();
    notifyScroll();
}

bool AddressTable::remove()
{
    if (m_state == State::Insert) {
        cancel();
        return true;
    }
    if (m_state == State::Edit)
        cancel();
    const qint64 rowid = currentRowId();
    if (m_state != State::Browse || rowid < 0) {
        m_error = QStringLiteral("Üres adathalmazon a művelet nem végezhető el.");
        return false;
    }
    if (!m_db.exec(QStringLiteral("DELETE FROM emil WHERE rowid = ?"), {rowid})) {
        m_error = m_db.errorString();
        return false;
    }
    m_rowCache.remove(rowid);
    m_ids.erase(m_ids.begin() + m_pos);
    setCursor(m_pos);
    m_eof = m_bof = false;
    notifyReset();
    notifyScroll();
    return true;
}

bool AddressTable::beginBulk()
{
    if (m_bulk)
        return true;
    m_bulk = std::make_unique<BulkTransaction>(m_db);
    if (!m_bulk->begin()) {
        m_error = m_bulk->errorString();
        m_bulk.reset();
        return false;
    }
    return true;
}

bool AddressTable::endBulk()
{
    if (!m_bulk)
        return true;
    const bool ok = m_bulk->commit();
    if (!ok)
        m_error = m_bulk->errorString();
    m_bulk.reset();
    refresh();
    return ok;
}

bool AddressTable::scan(const std::function<bool(const QVariantList& values)>& visit)
{
    const std::unique_ptr<AddressReader> reader = openReader();
    while (reader->next()) {
        if (!visit(reader->values()))
            break;
    }
    if (reader->failed()) {
        m_error = reader->errorString();
        return false;
    }
    return true;
}

std::unique_ptr<AddressReader> AddressTable::openReader() const
{
    QVariantList binds;
    const QString where = whereClause(binds, QStringLiteral("e."));
    return std::make_unique<AddressReader>(
        m_db.handle(), SelectRow + where + QStringLiteral(" ORDER BY ") + orderClause(QStringLiteral("e.")), binds);
}
