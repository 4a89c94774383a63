/*
 * Checks what the cache readers return for stored, incomplete, missing and unreachable data.
 * Before each test a new cache database is opened in a temporary folder and filled with a few
 * devices, field definitions and information rows. The tests read it through EditorStore and
 * TypeListStore and compare the resulting messages as JSON text or as sorted strings. Expected
 * values therefore depend directly on the inserts in init(), and the two must be changed together.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "configs.pb.h"
#include "device.pb.h"
#include "general/messagetojson.h"
#include "general/sharednames.h"
#include "stores/editorstore.h"
#include "stores/typeliststore.h"

namespace {

// The helpers, the readers and the closing of the connection all have to use this same connection
// name.
const QString Cache = SharedNames::MainDatabase;

// Binds the values to the question marks in order and returns false when the statement fails, so a
// broken insert stops init() at its QVERIFY.
bool run(const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query(QSqlDatabase::database(Cache));
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// The set fields as JSON; empty when no field is set at all.
QString json(const google::protobuf::Message &message)
{
    // Separates a record that was not found from one whose fields are set but empty: device 99
    // gives an empty string here, while device 6 gives full JSON with zeros and empty texts.
    if (message.ByteSizeLong() == 0)
        return QString();
    QByteArray out;
    messageToJson(message, out);
    return QString::fromUtf8(out);
}

// "id:idField:value" of each row, sorted: the readers promise no order.
QStringList rowsOf(const PBDeviceInfoRows &rows)
{
    QStringList list;
    for (const PBDeviceInfoRow &row : rows.rows())
        list << QStringLiteral("%1:%2:%3").arg(row.id()).arg(row.idfield()).arg(QString::fromStdString(row.value()));
    // Sorts as text, not by number. The ids 11 to 16 come out the same either way, but an id of 9
    // would land after 11 in the expected lists.
    list.sort();
    return list;
}

}

// The readers of the account cache that the object editor, the new-object
// wizard and the advanced search share.
class TestDeviceCacheReaders : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadDevice_data();
    void loadDevice();
    void loadInfoRows_data();
    void loadInfoRows();
    void closedConnectionLeavesMessagesCleared();

private:
    // Created in init() and deleted in cleanup(), so each test has its own folder.
    QTemporaryDir *m_dir = nullptr;
};

void TestDeviceCacheReaders::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
    // Device 5 has real values nearly everywhere, device 6 is NULL from serial onwards, and device
    // 7 has an apostrophe, doubled as SQL requires. The expected records leave out tm_install
    // although it is stored for device 5.
    QVERIFY(run("insert into device (id_dev, name, id_dev_group, id_dev_type, serial, sim1, sim2, id_icon, "
                "id_profile_parking, tm_install) values "
                "(5, 'МАЗ Е192АН16', 2, 1, '866104021', '+79001112233', '', 14, 3, 1600000000), "
                "(6, 'Сотрудник 6', 0, 3, null, null, null, null, null, null), "
                "(7, 'O''Brien', 1, 2, '', '1', '2', 3, 1, null)"));
    QVERIFY(run("insert into object_info_fields (id_field, name, field_type) values "
                "(1, 'Марка ТС', 1), (24, 'Гос. номер', 1), (31, 'Объём бака', 2), (22, 'Описание', 3)"));
    // Field 99 has no definition: its rows must never come back.
    QVERIFY(run("insert into object_info (id, id_dev, id_field, value) values "
                "(11, 5, 1, 'МАЗ'), (12, 5, 24, 'Е192АН16'), (13, 5, 31, '200'), (14, 5, 99, 'orphan'), "
                "(15, 6, 22, '<p>It''s</p>'), (16, 6, 99, 'orphan')"));
}

void TestDeviceCacheReaders::cleanup()
{
    // The connection is closed before the folder is deleted, because an open database file cannot
    // be removed on Windows.
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

void TestDeviceCacheReaders::loadDevice_data()
{
    QTest::addColumn<int>("idDev");
    // The comparison is on text, so the order of the keys matters as well as their values.
    QTest::addColumn<QString>("expected");
    QTest::newRow("stored-device")
        << 5
        << QStringLiteral("{\"idDev\":5,\"name\":\"МАЗ Е192АН16\",\"idDevType\":1,\"idProfileParking\":3,"
                          "\"serial\":\"866104021\",\"sim1\":\"+79001112233\",\"sim2\":\"\",\"idDevGroup\":2,"
                          "\"idIcon\":14}");
    // NULL columns are present and empty (or 0), like stored empty values.
    QTest::newRow("null-columns")
        << 6
        << QStringLiteral("{\"idDev\":6,\"name\":\"Сотрудник 6\",\"idDevType\":3,\"idProfileParking\":0,"
                          "\"serial\":\"\",\"sim1\":\"\",\"sim2\":\"\",\"idDevGroup\":0,\"idIcon\":0}");
    QTest::newRow("apostrophe-in-name")
        << 7
        << QStringLiteral("{\"idDev\":7,\"name\":\"O'Brien\",\"idDevType\":2,\"idProfileParking\":1,"
                          "\"serial\":\"\",\"sim1\":\"1\",\"sim2\":\"2\",\"idDevGroup\":1,\"idIcon\":3}");
    QTest::newRow("missing-device-empty-record") << 99 << QString();
}

void TestDeviceCacheReaders::loadDevice()
{
    QFETCH(int, idDev);
    QFETCH(QString, expected);
    // A second call replaces what the first one filled.
    PBDevice device;
    device = EditorStore(Cache).device(5);
    device = EditorStore(Cache).device(idDev);
    QCOMPARE(json(device), expected);
    // The presence of idDev tells a found device from a missing one: it is set for 5, 6 and 7 and
    // unset for 99.
    QCOMPARE(device.has_iddev(), idDev != 99);
}

void TestDeviceCacheReaders::loadInfoRows_data()
{
    QTest::addColumn<int>("idDev");
    QTest::addColumn<int>("fieldType");
    QTest::addColumn<QStringList>("rows");
    // Of the rows of device 5, only fields 1 and 24 are defined with type 1, which leaves rows 11
    // and 12.
    QTest::newRow("text-fields") << 5 << 1 << QStringList{"11:1:МАЗ", "12:24:Е192АН16"};
    QTest::newRow("parameters") << 5 << 2 << QStringList{"13:31:200"};
    // A type of -1 turns the type filter off, so row 13 joins in, but row 14 still stays out
    // because field 99 is undefined.
    QTest::newRow("all-types-without-undefined-field")
        << 5 << -1 << QStringList{"11:1:МАЗ", "12:24:Е192АН16", "13:31:200"};
    QTest::newRow("description-as-stored") << 6 << 3 << QStringList{"15:22:<p>It's</p>"};
    QTest::newRow("only-undefined-fields") << 6 << 1 << QStringList();
    QTest::newRow("type-without-values") << 5 << 3 << QStringList();
    QTest::newRow("unknown-device") << 77 << -1 << QStringList();
}

void TestDeviceCacheReaders::loadInfoRows()
{
    QFETCH(int, idDev);
    QFETCH(int, fieldType);
    QFETCH(QStringList, rows);
    PBDeviceInfoRows loaded;
    loaded = EditorStore(Cache).infoRows(5, -1);
    loaded = EditorStore(Cache).infoRows(idDev, fieldType);
    // The id asked for is returned even when there are no rows, as for the unknown device 77.
    QCOMPARE(loaded.iddev(), idDev);
    QCOMPARE(rowsOf(loaded), rows);
}

void TestDeviceCacheReaders::closedConnectionLeavesMessagesCleared()
{
    PBDevice device;
    device = EditorStore(Cache).device(5);
    PBDeviceInfoRows rows;
    rows = EditorStore(Cache).infoRows(5, -1);
    PBDevTypes types;
    // Gives the message an entry in advance, so that the size of 0 at the end proves the old
    // content was replaced.
    types.add_devtypes()->set_id(1);
    PBInfoFields fields;
    fields = TypeListStore(Cache).infoFields(-1);
    // Without this check, an empty field list after closing could just mean that there was nothing
    // to read.
    QVERIFY(fields.fields_size() > 0);

    // Passing false fetches the connection without opening it. A reader that reopened it would
    // find device 5 again and fail the checks below.
    QSqlDatabase::database(Cache, false).close();
    device = EditorStore(Cache).device(5);
    rows = EditorStore(Cache).infoRows(5, -1);
    types = TypeListStore(Cache).devTypes();
    fields = TypeListStore(Cache).infoFields(-1);
    QCOMPARE(json(device), QString());
    // Unlike the device record, the rows message keeps the id that was asked for and has just an
    // empty list.
    QCOMPARE(json(rows), QStringLiteral("{\"idDev\":5,\"rows\":[]}"));
    QCOMPARE(types.devtypes_size(), 0);
    QCOMPARE(fields.fields_size(), 0);
}

QTEST_GUILESS_MAIN(TestDeviceCacheReaders)
#include "tst_devicecachereaders.moc"
