/*
 * Tests the dashboard that shows the current row of an object tree, from its data mask up to the
 * texts its QML view displays. Before each test a fresh source model, proxy and dashboard are
 * chained together, and address requests go into a list instead of to a service. Tests change rows
 * or the current item in the source model and read the outcome from the dashboard's item, address,
 * title or signals. Those that look at the view must call init() on the dashboard first, since the
 * root object is read only after it.
 */
#include <QtTest>

#include <QAction>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>

#include "dashboard/devicedashboard.h"
#include "general/commondata.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"

namespace {

// One address request as the dashboard made it. The callback is kept with the position so that a
// test can answer late, out of order or not at all.
struct Lookup
{
    double lon;
    double lat;
    DeviceDashboard::AddressAnswer answer;
};

// A complete object row to start from. Position values are texts, and the inputs "0,12.5,0,3" are
// expected on the dashboard as "2=12.5 4=3 ".
QJsonObject objectRow(int tag, const QString &lon, const QString &lat)
{
    return QJsonObject{{"tag", QString::number(tag)},
                       {"name", QStringLiteral("Объект %1").arg(tag)},
                       {"lon", lon},
                       {"lat", lat},
                       {"a_inputs", "0,12.5,0,3"},
                       {"a_inputs_raw", "0,0,0"},
                       {"tm_event", 1700000000},
                       {"sensors", QJsonArray{QJsonObject{{"name", "Топливо"}, {"value", 12.345}, {"color", 255}}}}};
}

// Texts in menu order, either of the whole data menu or only of its checked entries.
QStringList menuTexts(DeviceDashboard &dash, bool checkedOnly)
{
    QStringList texts;
    for (QAction *action : dash.dataMenu()->actions()) {
        if (!checkedOnly || action->isChecked())
            texts << action->text();
    }
    return texts;
}

// An item of the view by its object name, also among the items a view's
// delegates made, which are no object children of the view.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// What a text item of the view shows: its text as it stands when plain,
// else what is left of it once read as markup.
QString shownText(const QQuickItem *text)
{
    const QString source = text->property("text").toString();
    if (text->property("textFormat").toInt() == 0) // Text.PlainText
        return source;
    // Reading the markup back turns "&lt;1 мин" into "<1 мин", so a test can state the text a user
    // sees whichever format the item uses.
    QTextDocument document;
    document.setHtml(source);
    return document.toPlainText();
}

// Returns null when no entry has this text; the caller triggers the result directly, so the text
// must match the menu exactly.
QAction *menuEntry(DeviceDashboard &dash, const QString &text)
{
    for (QAction *action : dash.dataMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}

// Qt Test runs init() and cleanup() around each test function and again around each of its data
// rows, so the models and the dashboard are never carried over. The temporary directory and the
// common data do live as long as the test object.
class TestDeviceDashboard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void heightFollowsMask_data();
    void heightFollowsMask();
    void maskReadFromSettings_data();
    void maskReadFromSettings();
    void maskWrittenOnEveryChange();
    void inputsFormatted_data();
    void inputsFormatted();

    void showsCurrentRow_data();
    void showsCurrentRow();
    void changeOfAnotherRowIgnored();
    void addressAskedOncePerPosition();
    void lateAddressAnswersIgnored();
    void viewShowsNoObjectForGroupRow();
    void titleNamesTheObject();
    void wideEnoughForItsLongestLine();
    void dataShownAsItStands_data();
    void dataShownAsItStands();
    void sensorsTableLeavesTheTranslatorsAlone();

private:
    void makeDashboard(QSettings *settings);
    void build();
    QmlTreeModelItem *addRow(int tag, const QJsonObject &json, QmlTreeModelItem *parent = nullptr);

    QTemporaryDir m_dir;
    CommonData m_common;
    QmlTreeModel *m_model = nullptr;
    QmlTreeProxyModel *m_proxy = nullptr;
    DeviceDashboard *m_dash = nullptr;
    // Requests since the last makeDashboard(), oldest first.
    QList<Lookup> m_lookups;
};

void TestDeviceDashboard::init()
{
    m_model = new QmlTreeModel;
    m_proxy = new QmlTreeProxyModel;
    m_proxy->setSourceModel(m_model);
    makeDashboard(nullptr);
}

// Replaces the current dashboard, so a test can call it again with settings of its own after
// init() has made one without. The lookup is set here as well, otherwise a replaced dashboard
// would record no requests.
void TestDeviceDashboard::makeDashboard(QSettings *settings)
{
    // Null on the first call of each test, which delete accepts.
    delete m_dash;
    m_dash = new DeviceDashboard(nullptr, &m_common, settings);
    m_dash->setModel(m_proxy);
    m_lookups.clear();
    m_dash->setAddressLookup([this](double lon, double lat, DeviceDashboard::AddressAnswer answer) {
        m_lookups.append({lon, lat, answer});
    });
}

// Taken down in the reverse of the order of construction: the dashboard uses the proxy, and the
// proxy uses the source model.
void TestDeviceDashboard::cleanup()
{
    delete m_dash;
    // makeDashboard() deletes whatever this points to, so a stale pointer would be deleted a
    // second time in the next init().
    m_dash = nullptr;
    delete m_proxy;
    delete m_model;
}

// The data is set before the item enters the model, so the row is complete when it appears.
// Without a parent the row goes to the top level.
QmlTreeModelItem *TestDeviceDashboard::addRow(int tag, const QJsonObject &json, QmlTreeModelItem *parent)
{
    auto *item = new QmlTreeModelItem(tag, json.value("name").toString());
    item->setJsonObject(json);
    m_model->appendItem(item, parent);
    return item;
}

void TestDeviceDashboard::heightFollowsMask_data()
{
    QTest::addColumn<uint>("mask");
    QTest::addColumn<int>("height");
    // 153 is 1 + 8 + 16 + 128. The bit 128 adds no height, as the row with 0x80 alone shows, so
    // the 42 above the bare 30 come from the other three.
    QTest::newRow("default-time-inputs-raw-and-unused-bit") << 153u << 72;
    QTest::newRow("nothing") << 0u << 30;
    QTest::newRow("unused-bit-only") << 0x80u << 30;
    QTest::newRow("address-and-coordinates") << 0x6u << 79;
    QTest::newRow("sensors") << 0x20u << 150;
    // The 225 above the bare 30 add up from the parts: 42 for the bits of the first row, 49 for
    // address and coordinates, 120 for the sensors and 14 for the remaining bit 0x40.
    QTest::newRow("everything") << 0xFFu << 255;
}

void TestDeviceDashboard::heightFollowsMask()
{
    QFETCH(uint, mask);
    QFETCH(int, height);
    QSignalSpy changed(m_dash, &DeviceDashboard::dataMaskChanged);
    m_dash->setDataMask(mask);
    QCOMPARE(DeviceDashboard::heightForMask(mask), height);
    QCOMPARE(m_dash->minimumHeight(), height);
    // Only the minimum follows the mask; the upper limit stays the same for all rows.
    QCOMPARE(m_dash->maximumHeight(), 1000);
    QCOMPARE(changed.count(), 1);
}

void TestDeviceDashboard::maskReadFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<QStringList>("checked");
    // The bit 128 in 153 has no menu entry, so four set bits give three checked entries.
    QTest::newRow("no-key") << QVariant() << 153u
                            << QStringList{"Время", "Сост. входов", "Сост. входов (raw)"};
    QTest::newRow("address-and-sensors") << QVariant(34) << 34u << QStringList{"Адрес", "Датчики"};
    // A stored text that is no number must lead to the default mask and not to 0, which would hide
    // all the data.
    QTest::newRow("not-a-number") << QVariant("много") << 153u
                                  << QStringList{"Время", "Сост. входов", "Сост. входов (raw)"};
}

void TestDeviceDashboard::maskReadFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(uint, mask);
    QFETCH(QStringList, checked);
    // The file is named after the data row because the directory is shared by all rows; one common
    // file would pass a stored mask on to "no-key".
    QSettings settings(m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentDataTag())), QSettings::IniFormat);
    if (stored.isValid())
        settings.setValue("DashboardMask", stored);

    // The mask has to be in the settings before the dashboard is made, since it is expected to be
    // in force right after construction.
    makeDashboard(&settings);
    QCOMPARE(m_dash->dataMask(), mask);
    QCOMPARE(m_dash->minimumHeight(), DeviceDashboard::heightForMask(mask));
    // The menu lists the same entries in the same order whatever the mask. The extra brackets are
    // needed because the macro would split the list at its commas.
    QCOMPARE(menuTexts(*m_dash, false),
             (QStringList{"Адрес", "Время", "Датчики", "Координаты", "Сост. входов", "Сост. входов (raw)",
                          "Стоянка/Движение"}));
    QCOMPARE(menuTexts(*m_dash, true), checked);
}

void TestDeviceDashboard::maskWrittenOnEveryChange()
{
    const QString path = m_dir.filePath(QStringLiteral("options.ini"));
    QSettings settings(path, QSettings::IniFormat);
    makeDashboard(&settings);
    QSignalSpy changed(m_dash, &DeviceDashboard::dataMaskChanged);

    // Each step toggles one entry, starting from the default 153 with height 72: 153 + 32 = 185,
    // then 185 - 1 = 184, then 184 - 32 = 152. The heights follow with 72 + 120 = 192, 192 - 14 =
    // 178 and 178 - 120 = 58.
    const struct
    {
        const char *entry;
        uint mask;
        int height;
    } steps[] = {{"Датчики", 185, 192}, {"Время", 184, 178}, {"Датчики", 152, 58}};
    for (const auto &step : steps) {
        menuEntry(*m_dash, QString::fromUtf8(step.entry))->trigger();
        QCOMPARE(m_dash->dataMask(), step.mask);
        QCOMPARE(m_dash->minimumHeight(), step.height);
        // A second QSettings on the same path sees the new value at once, as instances within one
        // process share their data, so no sync is needed before reading.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("DashboardMask").toUInt(), step.mask);
    }
    QCOMPARE(changed.count(), 3);
}

void TestDeviceDashboard::inputsFormatted_data()
{
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("text");
    // Inputs are numbered from 1 by their place in the list, and skipped ones still use up their
    // number. A space follows each pair, the last one included.
    QTest::newRow("zeros-skipped") << "0,12.5,0,3" << "2=12.5 4=3 ";
    QTest::newRow("all-zero") << "0,0,0" << "";
    QTest::newRow("empty") << "" << "";
    // The 1 is the second entry, hence "2=1 ": texts and empty entries are left out without moving
    // the numbers.
    QTest::newRow("garbage-skipped") << "abc,1,,x2" << "2=1 ";
    QTest::newRow("not-finite-skipped") << "nan,inf,-2" << "3=-2 ";
    // Six significant digits, with an exponent for large numbers, as QString::number gives by
    // default.
    QTest::newRow("default-precision") << "1.23456789,1e7" << "1=1.23457 2=1e+07 ";
}

void TestDeviceDashboard::inputsFormatted()
{
    QFETCH(QString, inputs);
    QFETCH(QString, text);
    QCOMPARE(DeviceDashboard::formatInputs(inputs), text);
}

void TestDeviceDashboard::showsCurrentRow_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("inputs");
    QTest::newRow("object") << 17 << "17" << "2=12.5 4=3 ";
    QTest::newRow("group") << -5 << "-5" << "";
    // 0 stands for no current row in this table. The dashboard then shows an item whose tag is -1.
    QTest::newRow("nothing-current") << 0 << "-1" << "";
}

void TestDeviceDashboard::showsCurrentRow()
{
    QFETCH(int, current);
    QFETCH(QString, tag);
    QFETCH(QString, inputs);
    QmlTreeModelItem *group = addRow(-5, QJsonObject{{"tag", "-5"}, {"name", "Группа"}, {"totalDevices", 1}});
    addRow(17, objectRow(17, "37.6", "55.7"), group);
    // Row 17 is made current before the spy exists, so choosing it again is no change and gives no
    // signal, while a move to the group or to nothing gives exactly one.
    m_model->setCurrentItemByTag(17);

    QSignalSpy changed(m_dash, &DeviceDashboard::itemChanged);
    if (current)
        m_model->setCurrentItemByTag(current);
    else
        m_model->setCurrentItem(nullptr);
    QCOMPARE(changed.count(), current == 17 ? 0 : 1);
    // Going through QVariant gives the same text whether the tag is held as a number or as a
    // string.
    QCOMPARE(m_dash->item().value("tag").toVariant().toString(), tag);
    QCOMPARE(m_dash->item().value("a_inputs").toString(), inputs);
}

void TestDeviceDashboard::changeOfAnotherRowIgnored()
{
    QmlTreeModelItem *shown = addRow(17, objectRow(17, "37.6", "55.7"));
    QmlTreeModelItem *other = addRow(18, objectRow(18, "30", "50"));
    m_model->setCurrentItemByTag(17);
    QSignalSpy changed(m_dash, &DeviceDashboard::itemChanged);

    // Row 18 changes while 17 is current, so the dashboard has to tell which row a change of the
    // model belongs to.
    other->setJsonObject(QJsonObject{{"name", "Другое имя"}}, true);
    other->update();
    QCOMPARE(changed.count(), 0);

    shown->setJsonObject(QJsonObject{{"a_inputs", "5"}}, true);
    shown->update();
    QCOMPARE(changed.count(), 1);
    // The changed input is formatted anew: a single "5" becomes "1=5 ".
    QCOMPARE(m_dash->item().value("a_inputs").toString(), QStringLiteral("1=5 "));
}

void TestDeviceDashboard::addressAskedOncePerPosition()
{
    QmlTreeModelItem *atZero = addRow(16, objectRow(16, "0", "0"));
    QmlTreeModelItem *moving = addRow(17, objectRow(17, "37.6", "55.7"));
    Q_UNUSED(atZero);

    m_model->setCurrentItemByTag(16);
    // Coordinates 0, 0 count as no position, so no address is asked for.
    QCOMPARE(m_lookups.size(), 0);

    m_model->setCurrentItemByTag(17);
    QCOMPARE(m_lookups.size(), 1);
    QCOMPARE(m_lookups.last().lon, 37.6);
    QCOMPARE(m_lookups.last().lat, 55.7);
    // This text stands in until the answer arrives.
    QCOMPARE(m_dash->address(), QStringLiteral("не найден"));
    m_lookups.last().answer(QStringLiteral("Москва, Тверская 1"));
    QCOMPARE(m_dash->address(), QStringLiteral("Москва, Тверская 1"));

    // An update without a new position must not cost another request.
    moving->setJsonObject(QJsonObject{{"speed", "40"}}, true);
    moving->update();
    QCOMPARE(m_lookups.size(), 1);

    moving->setJsonObject(QJsonObject{{"lon", "37.7"}}, true);
    moving->update();
    QCOMPARE(m_lookups.size(), 2);
    QCOMPARE(m_lookups.last().lon, 37.7);
    // While the request for the new position is open, the old address of the same object stays. A
    // switch to another object resets it, as lateAddressAnswersIgnored() shows.
    QCOMPARE(m_dash->address(), QStringLiteral("Москва, Тверская 1"));
}

void TestDeviceDashboard::lateAddressAnswersIgnored()
{
    QmlTreeModelItem *first = addRow(17, objectRow(17, "37.6", "55.7"));
    addRow(18, objectRow(18, "30.3", "59.9"));

    m_model->setCurrentItemByTag(17);
    first->setJsonObject(QJsonObject{{"lat", "55.8"}}, true);
    first->update();
    m_model->setCurrentItemByTag(18);
    // One request for 17, one after its latitude changed and one for 18. Only the last belongs to
    // what is shown now.
    QCOMPARE(m_lookups.size(), 3);

    // Both answers for 17 arrive after the switch to 18 and must leave its address untouched.
    m_lookups.at(0).answer(QStringLiteral("старое место объекта 17"));
    m_lookups.at(1).answer(QStringLiteral("новое место объекта 17"));
    QCOMPARE(m_dash->address(), QStringLiteral("не найден"));
    m_lookups.at(2).answer(QStringLiteral("Санкт-Петербург"));
    QCOMPARE(m_dash->address(), QStringLiteral("Санкт-Петербург"));

    // The callback is copied out and called once the dashboard is gone. There is nothing left to
    // compare; the test passes if the call does not touch the deleted object.
    DeviceDashboard::AddressAnswer pending = m_lookups.at(2).answer;
    delete m_dash;
    m_dash = nullptr;
    pending(QStringLiteral("после закрытия"));
}

void TestDeviceDashboard::viewShowsNoObjectForGroupRow()
{
    QmlTreeModelItem *group = addRow(-5, QJsonObject{{"tag", "-5"}, {"name", "Группа"}});
    addRow(17, objectRow(17, "37.6", "55.7"), group);
    m_model->setCurrentItemByTag(17);
    m_dash->init();
    QQuickItem *root = m_dash->quickWidget()->rootObject();
    // The root object is null when the QML fails to load; the first QML error is then the message
    // of the failure.
    QVERIFY2(root, qPrintable(m_dash->quickWidget()->errors().isEmpty()
                                  ? QString() : m_dash->quickWidget()->errors().first().toString()));
    auto *panel = root->findChild<QQuickItem *>(QStringLiteral("noObjectPanel"));
    auto *data = root->findChild<QQuickItem *>(QStringLiteral("dataColumn"));
    QVERIFY(panel && data);
    QCOMPARE(panel->isVisible(), false);
    QCOMPARE(data->isVisible(), true);

    auto *address = root->findChild<QQuickItem *>(QStringLiteral("addressLine"));
    QVERIFY(address);
    m_dash->setAddress(QString());
    QCOMPARE(address->property("text").toString(), QStringLiteral("<b>Адрес:</b> Нет данных"));
    // The line is markup because of its bold label, so the address put into it has to be escaped:
    // "<i>" becomes "&lt;i&gt;" and "&" becomes "&amp;".
    m_dash->setAddress(QStringLiteral("<i>Тверская</i> & 1"));
    QCOMPARE(address->property("text").toString(),
             QStringLiteral("<b>Адрес:</b> &lt;i&gt;Тверская&lt;/i&gt; &amp; 1"));

    // The loaded view has to follow the change of row: the panel and the data column swap their
    // visibility.
    m_model->setCurrentItemByTag(-5);
    QCOMPARE(panel->isVisible(), true);
    QCOMPARE(data->isVisible(), false);
}

void TestDeviceDashboard::titleNamesTheObject()
{
    QmlTreeModelItem *group = addRow(-5, QJsonObject{{"tag", "-5"}, {"name", "Группа"}});
    addRow(17, objectRow(17, "37.6", "55.7"), group);
    m_dash->init();
    QCOMPARE(m_dash->windowTitle(), QStringLiteral("Приборная панель"));
    m_model->setCurrentItemByTag(17);
    QCOMPARE(m_dash->windowTitle(), QStringLiteral("Приборная панель: Объект 17"));
    // A group is no object: the plain title again.
    m_model->setCurrentItemByTag(-5);
    QCOMPARE(m_dash->windowTitle(), QStringLiteral("Приборная панель"));
}

// The moving line ("Движется: <date> (<how long>)") is no longer cut: the
// view is at least as wide as its longest one-line row, whatever the mask.
void TestDeviceDashboard::wideEnoughForItsLongestLine()
{
    // Coordinates with many decimals and a moving line with date and duration make the rows long
    // enough to matter.
    QJsonObject row = objectRow(17, "37.617698123", "55.755863456");
    row.insert("is_moving", "true");
    row.insert("tm_move", 1700000000);
    addRow(17, row);
    m_model->setCurrentItemByTag(17);
    m_dash->setDataMask(DeviceDashboard::ShowTime | DeviceDashboard::ShowMoving | DeviceDashboard::ShowCoordinates);
    m_dash->init();
    QQuickItem *root = m_dash->quickWidget()->rootObject();
    QVERIFY(root);
    auto *moving = root->findChild<QQuickItem *>(QStringLiteral("movingLine"));
    QVERIFY(moving);
    // The view may fill in its texts only after events have run, so this check and the later ones
    // of its kind poll instead of comparing once.
    QTRY_VERIFY(moving->property("text").toString().contains(QStringLiteral("Движется")));
    // Must be more than the line itself needs, which leaves room for what surrounds it.
    const int needed = m_dash->neededWidth();
    QVERIFY2(needed > moving->property("neededWidth").toReal(), qPrintable(QString::number(needed)));
    QTRY_VERIFY(m_dash->quickWidget()->minimumWidth() >= needed);
    m_dash->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dash));
    // Shrunk to the smallest size it proposes, the window must still give the line its full width.
    m_dash->resize(m_dash->minimumSizeHint());
    QTRY_VERIFY2(moving->width() >= moving->property("neededWidth").toReal(),
                 qPrintable(QStringLiteral("%1 < %2").arg(moving->width()).arg(moving->property("neededWidth").toReal())));
}

void TestDeviceDashboard::dataShownAsItStands_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("expected");
    // Read once, before the first row runs. The row with now - 10 shows "<1 мин" only while less
    // than 50 seconds have passed since then.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A standing object's first minute reads "<1 мин", which markup would swallow with what follows.
    QTest::newRow("standing-under-a-minute")
        << QJsonObject{{"is_moving", "false"}, {"tm_move", double(now - 10)}} << "movingLine" << "(<1 мин)";
    QTest::newRow("moving-under-a-minute")
        << QJsonObject{{"is_moving", "true"}, {"tm_move", double(now - 5)}} << "movingLine" << "(<1 мин)";
    QTest::newRow("coordinates-with-markup")
        << QJsonObject{{"lon", "<b>37.6</b>"}, {"lat", "55&7"}} << "coordinatesLine" << "<b>37.6</b> Широта: 55&7";
    QTest::newRow("sensor-name-with-markup")
        << QJsonObject{{"sensors", QJsonArray{QJsonObject{{"name", "<i>Бак</i> & <2>"}, {"value", 1}}}}}
        << "sensorName" << "<i>Бак</i> & <2>";
}

// Texts made of data are shown as they stand, whatever characters of
// markup they hold.
void TestDeviceDashboard::dataShownAsItStands()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QString, item);
    QFETCH(QString, expected);
    QJsonObject row = objectRow(17, "37.6", "55.7");
    // insert() replaces a key that exists, so the fields of the data row win over those of
    // objectRow().
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    addRow(17, row);
    m_model->setCurrentItemByTag(17);
    m_dash->setDataMask(DeviceDashboard::ShowTime | DeviceDashboard::ShowMoving | DeviceDashboard::ShowCoordinates
                        | DeviceDashboard::ShowSensors);
    m_dash->init();
    m_dash->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dash));
    QQuickItem *root = m_dash->quickWidget()->rootObject();
    QVERIFY(root);
    // Searched again on every poll, because delegates may be created late. findItem() is needed
    // since delegate items are not object children of the root.
    auto textOf = [root, item]() -> QQuickItem * {
        QQuickItem *found = findItem(root, item);
        // A label's text is its inner "label" item.
        auto *label = found ? found->property("label").value<QQuickItem *>() : nullptr;
        return label ? label : found;
    };
    // Waits for the item first, as shownText() below reads from it without a null check.
    QTRY_VERIFY(textOf());
    QTRY_VERIFY2(shownText(textOf()).contains(expected), qPrintable(shownText(textOf())));
}

// The application's translators are changed by nobody once threads run: a
// translation on another thread (an image written, a network or database
// error) would read a translator in the middle of its loading. The module of
// the first generation of Quick controls does just that: its plugin loads its
// translator again and installs it once more for every new view. The
// dashboard's table is made without it.
void TestDeviceDashboard::sensorsTableLeavesTheTranslatorsAlone()
{
    // Linux lists the files mapped into the process here, so a loaded plugin library shows up by
    // its path.
    const auto controlsPluginLoaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/QtQuick/Controls/libqtquickcontrolsplugin");
    };
    // A plugin loaded earlier in the process would stay mapped and make the later check say
    // nothing about this view.
    QVERIFY(!controlsPluginLoaded());
    QJsonObject row = objectRow(17, "37.6", "55.7");
    row.insert("sensors", QJsonArray{QJsonObject{{"name", "Топливо"}, {"value", 42.5}, {"message", "норма"}},
                                     QJsonObject{{"name", "Температура"}, {"value", 3}}});
    addRow(17, row);
    m_model->setCurrentItemByTag(17);
    m_dash->setDataMask(DeviceDashboard::ShowTime | DeviceDashboard::ShowSensors);
    m_dash->init();
    m_dash->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dash));
    QVERIFY(!controlsPluginLoaded());
    // The table shows every sensor.
    QQuickItem *root = m_dash->quickWidget()->rootObject();
    QVERIFY(root);
    QTRY_COMPARE(QuickItems::find(root, QStringLiteral("sensorName")).size(), 2);
    QStringList values;
    for (QQuickItem *value : QuickItems::find(root, QStringLiteral("sensorValue")))
        values << value->property("text").toString();
    QCOMPARE(values.size(), 2);
    // The second sensor has neither message nor colour, and its value must still appear as "3" and
    // not as a dash.
    QVERIFY2(values.contains("3") && !values.contains("-"), qPrintable(values.join(' ')));
}

// The dashboard is a widget, so the tests need a full application object and a display platform,
// which may be an offscreen one.
QTEST_MAIN(TestDeviceDashboard)
#include "tst_devicedashboard.moc"
