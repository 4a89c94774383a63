#include "dialogdeviceeditor/dialogdeviceeditor.h"

#include <QSqlDatabase>

#include "configs.pb.h"
#include "general/sqlquery.h"

void DialogDeviceEditor::loadDevTypes(const QString &connectionName, PBDevTypes &types)
{
    types.Clear();
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    SqlQuery query(&db);
    if (!query.exec(QStringLiteral("select id_dev_type, name from dev_types order by name")))
        return;
    while (query.next()) {
        PBDevType *type = types.add_devtypes();
        type->set_id(query.value(0).toInt());
        type->set_name(query.value(1).toString().toStdString());
    }
}

void DialogDeviceEditor::loadInfoFields(const QString &connectionName, PBInfoFields &fields,
                                        const int &fieldType)
{
    fields.Clear();
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    SqlQuery query(&db);
    QString statement = QStringLiteral("select id_field, name, field_type from object_info_fields");
    if (fieldType != -1)
        statement += QStringLiteral(" where field_type = %1").arg(fieldType);
    if (!query.exec(statement + QStringLiteral(" order by name")))
        return;
    while (query.next()) {
        PBInfoField *field = fields.add_fields();
        field->set_id(query.value(0).toInt());
        field->set_name(query.value(1).toString().toStdString());
        field->set_type(query.value(2).toInt());
    }
}
