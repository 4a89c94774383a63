#include "deviceslist/devicesfilters.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegExp>

#include <cmath>
#include <limits>

#include "deviceslist/objectrow.h"

namespace DevicesFilters {

namespace {

const int IgnitionSensor = 2;

qint64 wholeValue(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double whole = std::trunc(value);
    if (whole >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (whole <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

QJsonValue field(const QmlTreeModelItem *item, const char *key)
{
    return item->value(QLatin1String(key));
}

// A JSON number read as a whole number: a fractional or missing one is 0.
int wholeNumber(const QmlTreeValue &value)
{
    return value.toJson().toInt();
}

bool ignitionOn(const QmlTreeModelItem *item)
{
    // The entries are read where they are, not as a JSON copy of the list.
    const QmlTreeValue sensors = item->row().value(QStringLiteral("sensors"));
    const QString typeKey = QStringLiteral("type");
    for (int i = 0; i < sensors.size(); ++i) {
        const QmlTreeRow sensor = sensors.at(i).toRow();
        if (wholeNumber(sensor.value(typeKey)) == IgnitionSensor)
            return wholeNumber(sensor.value(QStringLiteral("value"))) > 0;
    }
    return false;
}

// Upper case for a pattern matched against upper-cased text. The character
// after a backslash keeps its case, so that escapes such as \d and \s keep
// their meaning instead of turning into their negations (\D, \S).
QString upperPattern(const QString &pattern)
{
    QString result;
    result.reserve(pattern.size());
    bool escaped = false;
    for (const QChar c : pattern) {
        if (escaped) {
            result.append(c);
            escaped = false;
        } else {
            escaped = c == QLatin1Char('\\');
            result.append(c.toUpper());
        }
    }
    return result;
}

bool matches(const QRegExp &pattern, const QString &text)
{
    return pattern.indexIn(text) >= 0;
}

} // namespace

qint64 readInteger(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return wholeValue(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
        const double real = text.toDouble(&ok);
        return ok ? wholeValue(real) : 0;
    }
    default:
        return 0;
    }
}

bool readBool(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String: {
        const QString text = value.toString();
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        return false;
    }
}

QString menuText(int filter)
{
    static const char *const texts[] = {
        "Все",       "На связи",  "Без связи", "Без координат", "Охрана",     "Блокировка", "Отключен",
        "Зажигание", "Избранное", "В ремонте", "В простое",     "В движении", "На стоянке",
    };
    if (filter < 0 || filter >= int(sizeof(texts) / sizeof(texts[0])))
        return QString();
    return QString::fromUtf8(texts[filter]);
}

QmlTreeModel::Filter statusPredicate(int filter)
{
    switch (filter) {
    case DevicesFilterOnline:
        return [](const QmlTreeModelItem *item) { return readInteger(field(item, "f_offline")) == 0; };
    case DevicesFilterOffline:
        return [](const QmlTreeModelItem *item) { return readInteger(field(item, "f_offline")) > 0; };
    case DevicesFilterNoCoordinates:
        return [](const QmlTreeModelItem *item) { return readInteger(field(item, "sat")) < 3; };
    case DevicesFilterGuard:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_guard")); };
    case DevicesFilterEngineLock:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_engine_lock")); };
    case DevicesFilterBlocked:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_block")); };
    case DevicesFilterIgnition:
        return ignitionOn;
    case DevicesFilterFavorite:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_favorite")); };
    case DevicesFilterRepair:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_repair")); };
    case DevicesFilterDowntime:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "f_downtime")); };
    case DevicesFilterMoving:
        return [](const QmlTreeModelItem *item) { return readBool(field(item, "is_moving")); };
    case DevicesFilterParked:
        return [](const QmlTreeModelItem *item) { return !readBool(field(item, "is_moving")); };
    default:
        return QmlTreeModel::Filter();
    }
}

QmlTreeModel::Filter searchPredicate(const QString &text)
{
    if (text.isEmpty())
        return QmlTreeModel::Filter();
    enum class Field { NameOrId, TypeName, Sim };
    Field where = Field::NameOrId;
    QString pattern = text;
    if (text.startsWith(QLatin1String("#t:"))) {
        where = Field::TypeName;
        pattern = text.mid(3);
    } else if (text.startsWith(QLatin1String("#p:"))) {
        where = Field::Sim;
        pattern = text.mid(3);
    }
    const QRegExp regExp(upperPattern(pattern), Qt::CaseSensitive, QRegExp::RegExp);
    if (!regExp.isValid())
        return [](const QmlTreeModelItem *) { return false; };
    switch (where) {
    case Field::TypeName:
        return [regExp](const QmlTreeModelItem *item) {
            return matches(regExp, field(item, "dev_type_name").toString().toUpper());
        };
    case Field::Sim:
        return [regExp](const QmlTreeModelItem *item) {
            const QJsonValue sim = field(item, "sim1");
            // A SIM number stored as a number is searched as its digits.
            return matches(regExp, sim.isDouble() ? QString::number(readInteger(sim)) : sim.toString());
        };
    case Field::NameOrId:
        break;
    }
    return [regExp](const QmlTreeModelItem *item) {
        return matches(regExp, item->name().toUpper()) || matches(regExp, item->tag().toString());
    };
}

int countFound(const QmlTreeModel &model)
{
    int found = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QmlTreeModelItem *item = model.item(row);
        if (!item->isFiltered() && item->tag().toLongLong() > 0)
            ++found;
    }
    return found;
}

namespace {

QmlTreeModelItem *rowItem(QmlTreeModel &model, const QModelIndex &row)
{
    return row.isValid() ? model.itemFromIndex(row) : model.item(0);
}

void expandBelow(QmlTreeModel &model, QmlTreeModelItem *item)
{
    const QList<QmlTreeModelItem *> children = item->children();
    for (int i = children.size() - 1; i >= 0; --i) {
        QmlTreeModelItem *child = children.at(i);
        if (!child->hasChildren())
            continue;
        // A group the operator left open may hold closed ones: they open too.
        if (child->isCollapsed())
            model.expandItem(model.indexOfItem(child));
        expandBelow(model, child);
    }
}

void collapseBelow(QmlTreeModel &model, QmlTreeModelItem *item)
{
    const QList<QmlTreeModelItem *> children = item->children();
    for (int i = children.size() - 1; i >= 0; --i) {
        QmlTreeModelItem *child = children.at(i);
        if (!child->hasChildren() || child->isCollapsed())
            continue;
        collapseBelow(model, child);
        model.collapseItem(model.indexOfItem(child));
    }
}

bool isShown(const QmlTreeModelItem *item)
{
    return item->isVisible() && !item->isFiltered();
}

// How many rows a view of the model shows, counted up to limit.
int shownRows(const QmlTreeModel &model, int limit)
{
    int shown = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows && shown < limit; ++row) {
        if (isShown(model.item(row)))
            ++shown;
    }
    return shown;
}

// The first object row a view of the model shows below the top row; fallback when none.
QmlTreeModelItem *firstObjectShown(const QmlTreeModel &model, QmlTreeModelItem *fallback)
{
    const int rows = model.rowCount();
    bool top = true;
    for (int row = 0; row < rows; ++row) {
        QmlTreeModelItem *item = model.item(row);
        if (!isShown(item))
            continue;
        if (!top && item->tag().isValid() && item->tag().toInt() > 0)
            return item;
        top = false;
    }
    return fallback;
}

} // namespace

void expandAll(QmlTreeModel &model, const QModelIndex &row)
{
    QmlTreeModelItem *item = rowItem(model, row);
    QmlTreeBulkChange bulk(model);
    if (item->tag().isValid())
        expandBelow(model, item);
}

void collapseAll(QmlTreeModel &model, const QModelIndex &row)
{
    QmlTreeModelItem *item = rowItem(model, row);
    QmlTreeBulkChange bulk(model);
    if (item->tag().isValid())
        collapseBelow(model, item);
}

QString rootCaption(const QmlTreeModel &model, bool narrowed)
{
    return narrowed ? QStringLiteral("Найдено: %1").arg(countFound(model)) : QStringLiteral("Все объекты");
}

QList<QmlTreeModel::Filter> predicates(int filter, const QString &searchText)
{
    QList<QmlTreeModel::Filter> filters;
    if (QmlTreeModel::Filter status = statusPredicate(filter))
        filters.append(std::move(status));
    if (QmlTreeModel::Filter search = searchPredicate(searchText))
        filters.append(std::move(search));
    return filters;
}

bool finish(QmlTreeModel &model, const QVector<bool> &verdict, int filter, const QString &searchText,
            bool clauseInForce)
{
    if (verdict.size() != model.rowCount())
        return false;
    QmlTreeModelItem *root = nullptr;
    QmlTreeModelItem *found = nullptr;
    {
        // The filter pass, the walk over every group and the rows opened
        // for the view reach it as one new layout: rows appearing and
        // disappearing all over the list would have the proxy look at every
        // row once per run of them.
        QmlTreeBulkChange bulk(model, QmlTreeBulkChange::Relayout);
        model.setFilters(predicates(filter, searchText));
        model.applyFilterVerdict(verdict);

        root = model.itemByTag(ObjectRow::RootTag);
        if (!root->tag().isValid())
            return true;
        const bool narrowed = !searchText.isEmpty() || statusPredicate(filter) || clauseInForce;
        root->setName(rootCaption(model, narrowed));
        if (narrowed)
            expandAll(model);
        else
            collapseAll(model);
        root->update();
        model.expandItem(model.index(0));
        // The rows the view will show are read from the model: the proxy
        // holds the old ones until the change ends.
        if (shownRows(model, 3) == 2)
            model.expandItem(model.index(1));
        // The search selects what it found: the first object shown, however
        // deeply its groups nest (the third row shown is a group when they do).
        if (!searchText.isEmpty())
            found = firstObjectShown(model, root);
    }
    // Made current once the proxy holds the new rows, and once only: the
    // view and the map follow every change of the current row.
    model.setCurrentItem(found ? found : root, false);
    return true;
}

void apply(QmlTreeModel &model, int filter, const QString &searchText, bool clauseInForce)
{
    QVector<bool> verdict;
    model.evaluateFilters(predicates(filter, searchText), 0, model.rowCount() - 1, verdict);
    finish(model, verdict, filter, searchText, clauseInForce);
}

}
