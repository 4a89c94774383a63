/*
 * Turns the control descriptions of a report template into form widgets and reads the widgets'
 * values back as text. addRows() picks the starting text for each element, createControl() builds
 * the matching widget and tags it with the element's id, and controlValue() later recognises the
 * widget by its class. Values travel as text in both directions, so what controlValue() returns
 * can be stored and given to addRows() again.
 */
#include "reports/templatecontrols.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QtDebug>

#include "widgets/decimalspinbox.h"

namespace TemplateControls {

namespace {

const char IdProperty[] = "id";

}

// A limit written as a bare number, such as 5 without quotes, becomes empty text; createControl()
// still sees the key and sets that limit to 0.
QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QWidget *createControl(const QJsonObject &element, const QString &value)
{
    const QString type = textOf(element.value(QStringLiteral("type")));
    const bool hasMin = element.contains(QStringLiteral("min"));
    const bool hasMax = element.contains(QStringLiteral("max"));
    const QString min = textOf(element.value(QStringLiteral("min")));
    const QString max = textOf(element.value(QStringLiteral("max")));
    QWidget *widget = nullptr;
    if (type == QLatin1String("lineedit")) {
        widget = new QLineEdit(value);
    } else if (type == QLatin1String("checkbox")) {
        auto *box = new QCheckBox;
        box->setChecked(value == QLatin1String("true"));
        widget = box;
    } else if (type == QLatin1String("spinbox")) {
        auto *box = new QSpinBox;
        // Qt keeps the range valid by moving the other limit: a minimum of 150 with no "max" lifts
        // the standard maximum of 99 to 150, so the box can hold only 150.
        if (hasMin)
            box->setMinimum(min.toInt());
        if (hasMax)
            box->setMaximum(max.toInt());
        box->setValue(value.toInt());
        widget = box;
    } else if (type == QLatin1String("spinboxd")) {
        // Shown and typed in the locale; stored in the C form below.
        auto *box = new DecimalSpinBox;
        if (hasMin)
            box->setMinimum(min.toDouble());
        if (hasMax)
            box->setMaximum(max.toDouble());
        box->setValue(value.toDouble());
        widget = box;
    }
    if (widget)
        widget->setProperty(IdProperty, textOf(element.value(QStringLiteral("id"))));
    // The widget has no parent yet, so the caller must place it in a layout or delete it.
    return widget;
}

QString controlValue(const QWidget *widget, bool *known)
{
    if (known)
        *known = true;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return line->text();
    if (const auto *box = qobject_cast<const QCheckBox *>(widget))
        return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    if (const auto *box = qobject_cast<const QSpinBox *>(widget))
        return QString::number(box->value());
    // Always written with a point, so 2.5 gives "2.500000", which createControl() can read back
    // under any locale.
    if (const auto *box = qobject_cast<const QDoubleSpinBox *>(widget))
        return QString::number(box->value(), 'f', 6);
    if (known)
        *known = false;
    return QString();
}

void addRows(QFormLayout *layout, const QJsonArray &elements, const QJsonValue &stored)
{
    for (const QJsonValue &value : elements) {
        const QJsonObject element = value.toObject();
        const QString type = textOf(element.value(QStringLiteral("type")));
        const QString id = textOf(element.value(QStringLiteral("id")));
        QString initial = textOf(element.value(QStringLiteral("default")));
        // The first entry with the same id wins, even when its value is empty: a field the user
        // cleared stays empty and does not fall back to the default. A stored value that is not a
        // JSON string also reads as empty.
        if (stored.isArray()) {
            for (const QJsonValue &entry : stored.toArray()) {
                if (entry.toObject().value(QStringLiteral("id")).toString() == id) {
                    initial = entry.toObject().value(QStringLiteral("value")).toString();
                    break;
                }
            }
        }
        QWidget *widget = createControl(element, initial);
        if (!widget) {
            qDebug().noquote() << "Unknown control type" << type;
            continue;
        }
        // The layout hands the widget to the parent widget it is installed on, which then deletes
        // it.
        layout->addRow(textOf(element.value(QStringLiteral("name"))), widget);
    }
}

} // namespace TemplateControls
