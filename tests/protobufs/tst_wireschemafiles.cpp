/*
 * Checks the shape of the .proto files themselves through the descriptors compiled into the
 * program. One row names a file and its imports; the test finds that file in the generated pool
 * and verifies that it is plain proto2 with top-level messages and no options, services or
 * extensions.
 */
#include <QtTest>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "wireschema.h"

using google::protobuf::FileDescriptor;

class TstWireSchemaFiles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { registerWireSchema(); }

    void fileShape_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("imports");
        QTest::newRow("packet") << "packet.proto" << QStringList();
        QTest::newRow("auth") << "auth.proto" << QStringList();
        QTest::newRow("device") << "device.proto" << QStringList();
        QTest::newRow("configs") << "configs.proto" << QStringList({"device.proto"});
        QTest::newRow("media") << "media.proto" << QStringList();
        QTest::newRow("table") << "table.proto" << QStringList();
        QTest::newRow("geotypes") << "geotypes.proto" << QStringList();
        // The order of the imports matters, because the lists are compared element by element.
        QTest::newRow("events") << "events.proto"
                                << QStringList({"geotypes.proto", "geozones.proto", "configs.proto"});
        QTest::newRow("events-tree") << "events-tree.proto"
                                     << QStringList({"stat.proto", "geotypes.proto", "configs.proto"});
        QTest::newRow("modem") << "modem.proto" << QStringList();
        QTest::newRow("reports") << "reports.proto" << QStringList();
        QTest::newRow("stat") << "stat.proto" << QStringList();
        QTest::newRow("notice") << "notice.proto" << QStringList();
        QTest::newRow("geozones") << "geozones.proto" << QStringList({"geotypes.proto"});
        QTest::newRow("geocode") << "geocode.proto" << QStringList();
    }
    void fileShape()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, imports);
        // The generated pool knows only files whose generated code is linked in and registered,
        // and returns null for others. The check that follows stops the test before fd is used and
        // prints the file name.
        const FileDescriptor *fd =
            google::protobuf::DescriptorPool::generated_pool()->FindFileByName(file.toStdString());
        QVERIFY2(fd, qPrintable(file));
        QCOMPARE(QString::fromStdString(fd->package()), QString());
        QCOMPARE(int(fd->syntax()), int(FileDescriptor::SYNTAX_PROTO2));
        // An options message with nothing set serializes to zero bytes, so the size catches any
        // option without naming it.
        QCOMPARE(int(fd->options().ByteSizeLong()), 0);
        QCOMPARE(fd->service_count(), 0);
        QCOMPARE(fd->extension_count(), 0);
        QStringList actual;
        for (int i = 0; i < fd->dependency_count(); ++i)
            actual << QString::fromStdString(fd->dependency(i)->name());
        QCOMPARE(actual, imports);
        // Global names only, and no packed or otherwise optioned field.
        for (int m = 0; m < fd->message_type_count(); ++m) {
            const auto *message = fd->message_type(m);
            // This also rules out map fields, since protobuf gives each of them a nested entry
            // type.
            QCOMPARE(message->nested_type_count(), 0);
            QCOMPARE(message->enum_type_count(), 0);
            QCOMPARE(int(message->options().ByteSizeLong()), 0);
            for (int f = 0; f < message->field_count(); ++f)
                QCOMPARE(int(message->field(f)->options().ByteSizeLong()), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TstWireSchemaFiles)
#include "tst_wireschemafiles.moc"
