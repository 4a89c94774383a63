#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>
#include <string>

// Reflection helpers for the schema tests: they look up any generated type by
// name, build a message with exactly its required fields set, walk into nested
// and repeated members, and check labels, numbers and types.
namespace SchemaCheck {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

inline QByteArray bytesOf(const std::string &s) { return QByteArray(s.data(), int(s.size())); }

inline const Descriptor *find(const QString &typeName)
{
    return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(
        typeName.toStdString());
}

inline std::unique_ptr<Message> create(const QString &typeName)
{
    const Descriptor *type = find(typeName);
    if (!type)
        return nullptr;
    return std::unique_ptr<Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(type)->New());
}

// Sets every required field (recursively for required message fields) to a
// non-default value.
inline void fill(Message *message)
{
    const Descriptor *type = message->GetDescriptor();
    const auto *reflection = message->GetReflection();
    for (int i = 0; i < type->field_count(); ++i) {
        const FieldDescriptor *field = type->field(i);
        if (!field->is_required())
            continue;
        switch (field->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: reflection->SetInt32(message, field, 7); break;
        case FieldDescriptor::CPPTYPE_INT64: reflection->SetInt64(message, field, 7); break;
        case FieldDescriptor::CPPTYPE_UINT32: reflection->SetUInt32(message, field, 7); break;
        case FieldDescriptor::CPPTYPE_UINT64: reflection->SetUInt64(message, field, 7); break;
        case FieldDescriptor::CPPTYPE_FLOAT: reflection->SetFloat(message, field, 1.5f); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: reflection->SetDouble(message, field, 1.5); break;
        case FieldDescriptor::CPPTYPE_BOOL: reflection->SetBool(message, field, false); break;
        case FieldDescriptor::CPPTYPE_STRING: reflection->SetString(message, field, "x"); break;
        case FieldDescriptor::CPPTYPE_ENUM:
            reflection->SetEnum(message, field, field->enum_type()->value(0));
            break;
        case FieldDescriptor::CPPTYPE_MESSAGE: fill(reflection->MutableMessage(message, field)); break;
        }
    }
}

// Follows "a/b/c" from outer, adding one entry to each repeated member on the
// way and filling the required fields of each level; returns the last level.
inline Message *descend(Message *outer, const QString &path)
{
    Message *level = outer;
    const QStringList steps = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &step : steps) {
        const FieldDescriptor *field = level->GetDescriptor()->FindFieldByName(step.toStdString());
        if (!field || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            return nullptr;
        const auto *reflection = level->GetReflection();
        level = field->is_repeated() ? reflection->AddMessage(level, field)
                                     : reflection->MutableMessage(level, field);
        fill(level);
    }
    return level;
}

inline bool parses(const Message &message)
{
    std::unique_ptr<Message> back(message.New());
    return back->ParseFromString(message.SerializePartialAsString());
}

// The names of the required fields of a type, in declaration order.
inline QStringList requiredOf(const QString &typeName)
{
    QStringList names;
    const Descriptor *type = find(typeName);
    for (int i = 0; type && i < type->field_count(); ++i) {
        if (type->field(i)->is_required())
            names << QString::fromStdString(type->field(i)->name());
    }
    return names;
}

// The check behind each row of a required-field table: with all required
// fields set the inner message and outer parse; without `field` of the inner
// message neither the inner message alone nor outer around it parses.
inline void verifyMissingFails(const QString &outer, const QString &path, const QString &field)
{
    std::unique_ptr<Message> message = create(outer);
    QVERIFY2(message, qPrintable(outer));
    fill(message.get());
    Message *inner = descend(message.get(), path);
    QVERIFY2(inner, qPrintable(path));
    const FieldDescriptor *required = inner->GetDescriptor()->FindFieldByName(field.toStdString());
    QVERIFY2(required, qPrintable(field));
    QVERIFY2(required->is_required(), "the field is not required");
    QVERIFY2(parses(*inner), "complete inner message does not parse");
    QVERIFY2(parses(*message), "complete outer message does not parse");

    inner->GetReflection()->ClearField(inner, required);
    QVERIFY2(!parses(*inner), "inner message parses without the field");
    QVERIFY2(!parses(*message), "outer message parses without the field");
}

inline void verifyFieldType(const QString &message, const QString &field, int number,
                            const QString &type)
{
    const Descriptor *descriptor = find(message);
    QVERIFY2(descriptor, qPrintable(message));
    const FieldDescriptor *fd = descriptor->FindFieldByName(field.toStdString());
    QVERIFY2(fd, qPrintable(field));
    QCOMPARE(fd->number(), number);
    QCOMPARE(QString::fromLatin1(fd->type_name()), type);
}

// Names of every message type declared in a schema file, in declaration order.
inline QStringList messagesOf(const google::protobuf::FileDescriptor *file)
{
    QStringList names;
    for (int i = 0; i < file->message_type_count(); ++i)
        names << QString::fromStdString(file->message_type(i)->name());
    return names;
}

}
