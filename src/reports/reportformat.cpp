/*
 * Picks a report's output format by walking a preference order that starts with the selected
 * format.
 */
#include "reports/reportformat.h"

namespace ReportFormat {

QString choose(const QString &selected, const QStringList &offered, QString *error)
{
    const QString view = QStringLiteral("lm");
    const QString excel = QStringLiteral("xls");
    const QString pdf = QStringLiteral("pdf");
    QStringList order;
    if (selected == excel)
        order = QStringList{excel, view, pdf};
    else if (selected == pdf)
        order = QStringList{pdf, view, excel};
    else if (selected == view)
        order = QStringList{view, excel, pdf};
    // Reached for an empty selection and for any unknown name alike.
    if (order.isEmpty()) {
        if (error)
            *error = QStringLiteral("Выберите формат вывода отчета.");
        return QString();
    }
    // With "pdf" selected and only "xls" offered, "pdf" and "lm" are passed over and "xls" is
    // returned; error is left untouched on success.
    for (const QString &format : qAsConst(order)) {
        if (offered.contains(format))
            return format;
    }
    if (error)
        *error = QStringLiteral("Формат вывода задан некорректно.");
    return QString();
}

} // namespace ReportFormat
