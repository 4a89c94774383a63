#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class QFormLayout;
class QWidget;

// The input controls a report template declares under "controls": one
// element {"type", "name", "id", "default", "min", "max"} becomes one widget
// carrying the element's "id" in its dynamic property "id".
//
// | type       | widget         | initial value from text    | value text             |
// | "lineedit" | QLineEdit      | the text                   | the text               |
// | "checkbox" | QCheckBox      | ticked when the text is    | "true" / "false"       |
// |            |                | exactly "true"             |                        |
// | "spinbox"  | QSpinBox       | integer (0 if not a number)| decimal                |
// | "spinboxd" | QDoubleSpinBox | number (0 if not a number) | 6 decimals, fixed      |
//
// "min" and "max" set the spin boxes' limits before the value, so the value is
// clamped into them; without them the widget keeps its standard range (0 to
// 99, or 0.00 to 99.99). Every key is read as text: a value that is not a JSON
// string counts as empty text.
namespace TemplateControls {

QString textOf(const QJsonValue &value);

// The widget for element with the given initial value text; null for an
// unknown type.
QWidget *createControl(const QJsonObject &element, const QString &value);

// The widget's value text; known is set false for a widget of another class
// (its value is then empty).
QString controlValue(const QWidget *widget, bool *known = nullptr);

// One row ("name", widget) per element of elements in order; the value is
// the stored one of the same "id" (stored: an array of {"id", "value"})
// when there is one, else the element's "default". An element of an
// unknown type is skipped with a debug line.
void addRows(QFormLayout *layout, const QJsonArray &elements, const QJsonValue &stored);

} // namespace TemplateControls
