#pragma once

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "reports/reportparametersform.h"

// A named widget of the reports page: looked up in the page and in its tool
// bar (which moves under the dock's tabs in dock mode).
template <class T = QWidget>
T *pagePart(const ReportParametersForm *form, const QString &name)
{
    if (T *found = form->page()->findChild<T *>(name))
        return found;
    return form->toolButtons()->findChild<T *>(name);
}

inline QPushButton *pageButton(const ReportParametersForm *form, const QString &name)
{
    return pagePart<QPushButton>(form, name);
}

inline QComboBox *pageCombo(const ReportParametersForm *form, const QString &name)
{
    return pagePart<QComboBox>(form, name);
}

inline QDateTimeEdit *pageDateEdit(const ReportParametersForm *form, const QString &name)
{
    return pagePart<QDateTimeEdit>(form, name);
}
