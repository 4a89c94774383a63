/*
 * Stands between protobuf records and an InfoTableView. Rows come in one at a time, live in the
 * table's model as text and field ids, and go out either as a full list or as the difference from
 * what was loaded. The table keeps no row ids of the stored records, so the caller holds on to the
 * loaded rows and passes them back for the comparison. Fields must be set before rows are added,
 * because a row's name is looked up at that moment.
 */
#include "dialogdeviceeditor/infofieldswidget.h"

#include <QDebug>
#include <QSet>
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

// The input row goes as well, so an editable table needs appendEmptyRow afterwards to take new
// fields again.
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
        const int idField = table->index(row, InfoTableView::KeyColumn).data(InfoTableView::FieldIdRole).toInt();
        const QString value = table->index(row, InfoTableView::ValueColumn).data().toString().trimmed();
        if (idField == 0 || value.isEmpty())
            continue;
        PBDeviceInfoRow *entry = rows.add_rows();
        entry->set_idfield(idField);
        entry->set_value(value.toStdString());
    }
    return rows;
}

bool InfoFieldsWidget::compareInfoRowsChanges(const PBDeviceInfoRows &loaded, PBDeviceInfoRows &changes) const
{
    changes.set_iddev(loaded.iddev());
    const QStandardItemModel *table = model();
    // Fields that still have a row, blank value or not. The last loop deletes what is missing
    // here, so blanking a value is not taken for a deletion.
    QSet<int> keyed;
    for (int row = 0; row < table->rowCount(); ++row) {
        const int idField = table->index(row, InfoTableView::KeyColumn).data(InfoTableView::FieldIdRole).toInt();
        if (idField == 0)
            continue;
        keyed.insert(idField);
        const QString value = table->index(row, InfoTableView::ValueColumn).data().toString().trimmed();
        if (value.isEmpty())
            continue;
        const PBDeviceInfoRow *stored = nullptr;
        for (const PBDeviceInfoRow &candidate : loaded.rows()) {
            if (candidate.idfield() == idField) {
                stored = &candidate;
                break;
            }
        }
        if (stored) {
            const QString storedValue = QString::fromStdString(stored->value()).trimmed();
            if (storedValue == value)
                continue;
            qDebug() << "[InfoFieldsWidget] CHANGED" << value << storedValue;
        }
        // With {id 5, field 2, "a"} loaded, typing "b" gives {5, 2, "b"}; a new field 3 with "c"
        // gives {3, "c"}; removing the row of field 2 gives {2} from the loop below.
        PBDeviceInfoRow *change = changes.add_rows();
        if (stored && stored->has_id())
            change->set_id(stored->id());
        change->set_idfield(idField);
        change->set_value(value.toStdString());
    }
    for (const PBDeviceInfoRow &stored : loaded.rows()) {
        if (!keyed.contains(stored.idfield()))
            changes.add_rows()->set_idfield(stored.idfield());
    }
    return changes.rows_size() > 0;
}

QStandardItemModel *InfoFieldsWidget::model() const
{
    return m_table->infoModel();
}
