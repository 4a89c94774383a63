#include "dialogdeviceeditor/infofieldswidget.h"

#include <QStandardItemModel>
#include <QVBoxLayout>

#include "configs.pb.h"
#include "device.pb.h"
#include "dialogdeviceeditor/infotableview.h"

InfoFieldsWidget::InfoFieldsWidget(QWidget *parent)
    : QWidget(parent)
    , m_table(new InfoTableView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table);
}

void InfoFieldsWidget::setSearchMode(bool searchMode)
{
    m_table->setSearchMode(searchMode);
}

void InfoFieldsWidget::setFields(const PBInfoFields &fields)
{
    InfoFieldChoices choices;
    for (const PBInfoField &field : fields.fields())
        choices.append({field.id(), QString::fromStdString(field.name())});
    m_table->setFields(choices);
}

void InfoFieldsWidget::setReadOnly(bool readOnly)
{
    m_table->setReadOnly(readOnly);
}

void InfoFieldsWidget::clear()
{
    model()->removeRows(0, model()->rowCount());
}

void InfoFieldsWidget::addInfoRow(const PBDeviceInfoRow &row)
{
    m_table->addRow(row.idfield(), QString::fromStdString(row.value()));
}

void InfoFieldsWidget::appendEmptyRow()
{
    m_table->appendEmptyRow();
}

PBDeviceInfoRows InfoFieldsWidget::infoRows() const
{
    PBDeviceInfoRows rows;
    const QStandardItemModel *table = model();
    for (int row = 0; row < table->rowCount(); ++row) {
        const int idField = table->index(row, 0).data(InfoTableView::FieldIdRole).toInt();
        const QString value = table->index(row, 1).data().toString().trimmed();
        if (idField == 0 || value.isEmpty())
            continue;
        PBDeviceInfoRow *entry = rows.add_rows();
        entry->set_idfield(idField);
        entry->set_value(value.toStdString());
    }
    return rows;
}

QStandardItemModel *InfoFieldsWidget::model() const
{
    return m_table->infoModel();
}
