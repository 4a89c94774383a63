/*
 * Turns a JSON template description into the layout that a report is drawn with.
 * ReportTemplate::load checks the file and reads the names and page settings, then hands the
 * entries of "tables" to readTable, which builds its columns through readColumn. A file that is
 * missing, unreadable or not a JSON object makes the load fail. Odd values inside the layout fall
 * back to defaults, some with a warning, so a partly wrong template still gives a report.
 */
#include "reporttemplate.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

constexpr int MaxDecimals = 10;

// Accepts two spellings of a column: a bare string is just the field name with default settings,
// an object may set the rest. Any other JSON type becomes an empty object here and so yields an
// empty field, which readTable drops.
ColumnLayout readColumn(const QJsonValue &value, const QString &where)
{
    ColumnLayout column;
    if (value.isString()) {
        column.field = value.toString();
        return column;
    }
    const QJsonObject object = value.toObject();
    column.field = object.value(QLatin1String("field")).toString();
    column.title = object.value(QLatin1String("title")).toString();
    if (object.contains(QLatin1String("format"))) {
        bool known = false;
        column.format = ReportTemplate::formatFromName(object.value(QLatin1String("format")).toString(), &known);
        // An unknown format name costs only a warning: the column stays, shown as Auto.
        if (!known)
            qWarning().noquote() << "[Reporter] Unknown column format in" << where << ":"
                                 << object.value(QLatin1String("format")).toVariant().toString();
    }
    // Without the key, decimals stays -1 and means the default. A given value is held within 0 to
    // 10, so 15 becomes 10 and -3 becomes 0; a value that is not an integer counts as 2.
    if (object.contains(QLatin1String("decimals")))
        column.decimals = qBound(0, object.value(QLatin1String("decimals")).toInt(2), MaxDecimals);
    if (object.contains(QLatin1String("total")))
        column.total = object.value(QLatin1String("total")).toBool() ? 1 : 0;
    return column;
}

// The index serves the warnings only. An entry that is not an object arrives here empty and gives
// a table without columns, which means "as stored".
TableLayout readTable(const QJsonObject &object, int index)
{
    TableLayout table;
    table.title = object.value(QLatin1String("title")).toString();
    table.header = object.value(QLatin1String("kind")).toString() == QLatin1String("header");
    const QString where = QStringLiteral("table %1").arg(index);
    const QJsonArray columns = object.value(QLatin1String("columns")).toArray();
    for (const QJsonValue &value : columns) {
        ColumnLayout column = readColumn(value, where);
        if (column.field.isEmpty()) {
            qWarning().noquote() << "[Reporter] A column without \"field\" in" << where << "is left out";
            continue;
        }
        table.columns.append(column);
    }
    return table;
}

} // namespace

// Matching is exact and case-sensitive. Auto is also a valid answer, so the caller tells it from a
// failure by known, which must not be null.
CellFormat ReportTemplate::formatFromName(const QString &name, bool *known)
{
    static const QList<QPair<QString, CellFormat>> names = {
        {QStringLiteral("auto"), CellFormat::Auto},       {QStringLiteral("text"), CellFormat::Text},
        {QStringLiteral("integer"), CellFormat::Integer}, {QStringLiteral("number"), CellFormat::Number},
        {QStringLiteral("datetime"), CellFormat::DateTime}, {QStringLiteral("date"), CellFormat::Date},
        {QStringLiteral("duration"), CellFormat::Duration}, {QStringLiteral("bool"), CellFormat::Bool}};
    for (const auto &entry : names) {
        if (entry.first == name) {
            *known = true;
            return entry.second;
        }
    }
    *known = false;
    return CellFormat::Auto;
}

// On failure error is set and result keeps its old content, because the template is built in a
// local copy and assigned at the very end.
bool ReportTemplate::load(const QString &path, ReportTemplate *result, QString *error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("report template not found: %1").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the report template %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the report template %1 is not a JSON object: %2")
                     .arg(path, parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                              : QStringLiteral("wrong root"));
        return false;
    }
    const QJsonObject root = document.object();
    ReportTemplate tpl;
    tpl.name = root.value(QLatin1String("name")).toString();
    tpl.script = root.value(QLatin1String("script")).toString();
    const QJsonValue layoutValue = root.value(QLatin1String("report"));
    if (!layoutValue.isUndefined() && !layoutValue.isObject())
        qWarning().noquote() << "[Reporter] \"report\" of" << path << "is not an object; the tables are shown as stored";
    const QJsonObject layout = layoutValue.toObject();
    tpl.title = layout.value(QLatin1String("title")).toString();
    const QString orientation = layout.value(QLatin1String("orientation")).toString();
    if (orientation == QLatin1String("landscape"))
        tpl.orientation = ReportTemplate::Orientation::Landscape;
    else if (orientation == QLatin1String("portrait"))
        tpl.orientation = ReportTemplate::Orientation::Portrait;
    // The test for a string keeps the default "object" when the key is absent or of another type.
    if (layout.value(QLatin1String("objectField")).isString())
        tpl.objectField = layout.value(QLatin1String("objectField")).toString();
    // A table's place in this array is its index within the report, so odd entries are kept as
    // empty layouts; skipping one would shift the layouts after it to the wrong tables.
    const QJsonArray tables = layout.value(QLatin1String("tables")).toArray();
    for (int i = 0; i < tables.size(); ++i)
        tpl.tables.append(readTable(tables.at(i).toObject(), i));
    *result = tpl;
    return true;
}
