/*
 * Loads the QML object list into a QQuickWidget over a small tree and checks what is drawn, how
 * keys and clicks act, and when rows get made. init() builds a source model, a proxy over it, the
 * message object and the view anew for every test function and every data row, and cleanup() takes
 * them down again. Tests change the model, the proxy or the status mask, then find the resulting
 * items with row() and part() and read their properties. Documents of rows are made later than the
 * rows, so a test that shows new rows has to wait before it reads them.
 */
#include "devicestab/deviceslistview.h"
#include "deviceslist/devicesfilters.h"
#include "devicestab/devicestabmessages.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "quiet.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The object list view over a small fixture tree:
//   Все объекты (-1234567890)
//     Грузовики (-5)
//       101 online, tags, sensors, guard marks
//       102 blocked
//       103 icon 77, which has no file
//     Без группы (0)
//       104
class tst_DevicesListView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again for every data row, so no test sees
    // rows, a mask or a current row left by another.
    void init();
    void cleanup();

    void groupRows();
    void objectRowTexts();
    void statusLineFollowsMask_data();
    void statusLineFollowsMask();
    void satellitesColour_data();
    void satellitesColour();
    void blockedObjectHalfTransparent();
    void iconFallsBackToZero();
    void serverTextsArePlain();
    void longNamesEndInEllipsisWithWholeNameInTip_data();
    void longNamesEndInEllipsisWithWholeNameInTip();
    void hostileFieldsKeepTheRow();
    void keysMoveCurrentRow_data();
    void keysMoveCurrentRow();
    void rightAndLeftExpandAndCollapse();
    void otherKeysArePassedOn();
    void clicksReachTheProxy();
    void rowsMadeInTheBackground();
    void viewFollowsTheSearchesCurrentRow();
    void grabScreenshot();

private:
    // Makes an item, gives it its fields and appends it under the parent; with a null parent it
    // becomes a top row. The fields are set before the append, so the views learn of the item with
    // its data complete.
    QmlTreeModelItem *addItem(const QVariant &tag, const QString &name, QmlTreeModelItem *parent,
                              const QJsonObject &fields);
    // Finds a row by its kind ("groupRow" or "deviceRow") and its tag written as text, such as
    // "-5". Null means that no such row is shown with its document made, so callers verify it or
    // try again.
    QQuickItem *row(const QString &kind, const QString &tag) const;
    QQuickItem *part(QQuickItem *row, const char *name) const;
    QQuickItem *listView() const;
    // The tag of the model's current item, or INT_MIN when that tag is invalid. A plain toInt()
    // would give 0 there, which is the tag of the real row "Без группы".
    int currentTag() const;
    // Waits until every row the list made has its document (they are made
    // in time slices) and the list has laid them out.
    void waitForRows();

    // Lives as long as the test object, so all runs share one folder and init() writes the same
    // pictures into it again.
    QTemporaryDir m_data;
    QmlTreeModel *m_model = nullptr;
    QmlTreeProxyModel *m_proxy = nullptr;
    DevicesTabMessages *m_messages = nullptr;
    QQuickWidget *m_widget = nullptr;
    QmlTreeModelItem *m_root = nullptr;
    QmlTreeModelItem *m_group = nullptr;
    QmlTreeModelItem *m_noGroup = nullptr;
};

QmlTreeModelItem *tst_DevicesListView::addItem(const QVariant &tag, const QString &name,
                                               QmlTreeModelItem *parent, const QJsonObject &fields)
{
    auto *item = new QmlTreeModelItem(tag, name);
    item->setJsonObject(fields, true);
    m_model->appendItem(item, parent);
    return item;
}

void tst_DevicesListView::init()
{
    QVERIFY(m_data.isValid());
    const QString icons = m_data.path() + "/images/devices";
    QVERIFY(QDir().mkpath(icons));
    // Only 0.png and 5.png are written. Icon 77 of object 103 and the unusable id of object 105
    // therefore have no picture of their own, which the fallback tests rely on.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(icons + "/0.png"));
    QVERIFY(picture.save(icons + "/5.png"));

    m_model = new QmlTreeModel;
    m_proxy = new QmlTreeProxyModel;
    m_proxy->setSourceModel(m_model);
    // The tester checks the proxy's rows and signals on every change and reports an inconsistency
    // as a test failure. As a child of the proxy it is deleted with it.
    new QAbstractItemModelTester(m_proxy, QAbstractItemModelTester::FailureReportingMode::QtTest, m_proxy);
    m_messages = new DevicesTabMessages;
    m_messages->setDeviceStatusMask(DevicesTabMessages::DefaultStatusMask);

    // Taken once, so tm_event and tm_move stay 3700 seconds apart. 3700 s is 1 h 1 min 40 s: the
    // expected "1 ч 1 мин" stays right for the next 19 seconds, and a row read later than that
    // would say 2 min.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    m_root = addItem(-1234567890, "Все объекты", nullptr,
                     {{"level", 0}, {"totalDevices", 4}, {"onlineDevices", 1}});
    m_group = addItem(-5, "Грузовики", m_root, {{"level", 1}, {"totalDevices", 3}, {"onlineDevices", 1}});
    // Object 101 fills every item of the status line. Its values mix numbers with numbers sent as
    // strings and carry fractions, so that conversion and rounding are both tested, and its name
    // and tag hold markup that must come out as typed.
    addItem(101, "Камаз <b>1</b>", m_group,
            {{"level", 1}, {"id_icon", 5}, {"dev_type_name", "Тягач"}, {"f_offline", 0},
             {"tm_event", double(now)}, {"tm_move", double(now - 3700)}, {"is_moving", "true"},
             {"speed", "42.6"}, {"sat", "3"}, {"odometer", "1234.4"}, {"motometer", 7200},
             {"f_alarm", 1}, {"d_outputs", 1}, {"d_inputs", 2},
             {"tagsList", QJsonArray{QJsonObject{{"name", "<i>VIP</i>"}, {"color", 0xFF0000}}}},
             {"sensors", QJsonArray{
                  QJsonObject{{"type", 1}, {"value", 55.4}, {"color", 0x00AA00}, {"name", "Бак"}},
                  QJsonObject{{"type", 2}, {"value", 1}},
                  QJsonObject{{"type", 6}, {"value", 12.34}},
                  QJsonObject{{"type", 5}, {"value", 20.6}},
                  QJsonObject{{"type", 7}, {"value", 3}, {"units", "об"}, {"iconSource", "/images/sensors/rpm.png"}},
                  QJsonObject{{"type", 7}, {"value", 4}, {"units", "x"}, {"iconSource", "/../../etc/x.png"}}}}});
    // Its sensor has a type but no value and its speed is missing, so the row has to show dashes
    // for both.
    addItem(102, "Блок", m_group, {{"level", 1}, {"id_icon", 5}, {"f_block", 1}, {"f_offline", 1},
                                   {"sat", "7"}, {"sensors", QJsonArray{QJsonObject{{"type", 1}}}}});
    // Has no "sat" field at all, the case of an unknown number of satellites.
    addItem(103, "Без картинки", m_group, {{"level", 1}, {"id_icon", 77}, {"f_offline", 1}});
    m_noGroup = addItem(0, "Без группы", m_root, {{"level", 1}});
    addItem(104, "Одинокий", m_noGroup, {{"level", 1}});
    // Fields a broken server might send: none of them may break the row.
    addItem(105, "Кривой", m_noGroup, {{"level", "abc"}, {"id_icon", "../5"}, {"sensors", "garbage"},
                                       {"tagsList", 5}, {"sat", "много"}, {"speed", QJsonArray{}}});
    // The root is opened before the group inside it, and "Без группы" stays closed. That gives the
    // six rows the key tests count on: root, group, 101, 102, 103, "Без группы".
    m_model->expandItem(m_model->indexOfItem(m_root));
    m_model->expandItem(m_model->indexOfItem(m_group));

    m_widget = new QQuickWidget;
    m_widget->resize(420, 700);
    DevicesListView::Context context;
    // The view gets the proxy, not the source model. Row numbers in these tests are therefore rows
    // of the flat list, and a source item is reached through mapToSource().
    context.model = m_proxy;
    context.messages = m_messages;
    context.guardMode = true;
    context.dataFolder = m_data.path();
    DevicesListView::load(m_widget, context);
    // Checked right after load() with no waiting, so an error in the QML ends init() here instead
    // of showing up later as missing rows.
    QCOMPARE(m_widget->status(), QQuickWidget::Ready);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    // Three, not five: 104 and 105 lie in the closed group and have no rows yet.
    QTRY_COMPARE_WITH_TIMEOUT(QuickItems::find(m_widget->rootObject(), "deviceRow").size(), 3, 2000);
    waitForRows();
}

void tst_DevicesListView::waitForRows()
{
    // The list puts its rows, and the highlight, under this item as children.
    QQuickItem *content = listView()->property("contentItem").value<QQuickItem *>();
    QVERIFY(content);
    // Reads the children anew on every call, since rows can come or go while the wait below runs
    // the event loop. A child with no "content" property counts as ready, one whose "content" is
    // null does not, and an empty list is ready at once.
    const auto loaded = [content] {
        const auto rows = content->childItems();
        return std::all_of(rows.cbegin(), rows.cend(), [](const QQuickItem *row) {
            // The highlight has no document to wait for.
            return !row->property("content").isValid() || !row->property("content").isNull();
        });
    };
    // The retry runs the event loop, which is what gives the rows time to be made; a plain check
    // would see the same state again and again.
    QTRY_VERIFY_WITH_TIMEOUT(loaded(), 2000);
    // A frame lays the rows out at the heights of their documents.
    m_widget->grabFramebuffer();
}

void tst_DevicesListView::cleanup()
{
    // The view goes first because its QML is bound to the proxy and the messages, and the proxy
    // goes before the model it reads from.
    delete m_widget;
    delete m_proxy;
    delete m_model;
    delete m_messages;
    m_widget = nullptr;
}

QQuickItem *tst_DevicesListView::row(const QString &kind, const QString &tag) const
{
    // Only rows whose documents are made: one being made has not all its bindings yet.
    const auto rows = QuickItems::findShown(m_widget->rootObject(), kind);
    // Tags are compared as text, so "0" matches the row with tag 0 and not one whose tag is empty.
    for (QQuickItem *r : rows) {
        if (r->property("rowTag").toString() == tag)
            return r;
    }
    return nullptr;
}

QQuickItem *tst_DevicesListView::part(QQuickItem *row, const char *name) const
{
    // A null row gives a null part, so part(row(...)) can stand inside a retried condition while
    // the row is still being made.
    if (!row)
        return nullptr;
    const auto found = QuickItems::find(row, QString::fromLatin1(name));
    return found.isEmpty() ? nullptr : found.first();
}

QQuickItem *tst_DevicesListView::listView() const
{
    return m_widget->rootObject()->findChild<QQuickItem *>("devicesListView");
}

int tst_DevicesListView::currentTag() const
{
    // currentItem() is used without a null check: the test relies on the model giving an item with
    // an invalid tag when nothing is current.
    return m_model->currentItem()->tag().isValid() ? m_model->currentItem()->tag().toInt() : INT_MIN;
}

void tst_DevicesListView::groupRows()
{
    // Tags are negative for the root and the real group and 0 for "Без группы"; all three are
    // drawn as group rows.
    QQuickItem *root = row("groupRow", "-1234567890");
    QQuickItem *group = row("groupRow", "-5");
    QVERIFY(root);
    QVERIFY(group);
    // The root has a name colour of its own, different from that of the groups below it.
    QCOMPARE(part(root, "groupName")->property("color").value<QColor>(), QColor("#e8702a"));
    QCOMPARE(part(group, "groupName")->property("color").value<QColor>(), QColor("#0C457D"));
    QCOMPARE(part(group, "groupName")->property("text").toString(), QString("Грузовики"));
    QCOMPARE(part(root, "totalDevices")->property("text").toString(), QString("4 всего"));
    QCOMPARE(part(root, "onlineDevices")->property("text").toString(), QString("1 в работе"));
    // The state names what the button will do, not how the group stands: the open group says
    // "collapse" and the closed one "expand".
    QCOMPARE(part(group, "expandButton")->property("state").toString(), QString("collapse"));
    QCOMPARE(part(row("groupRow", "0"), "expandButton")->property("state").toString(), QString("expand"));
}

void tst_DevicesListView::objectRowTexts()
{
    // 0x3FF sets the ten lowest bits, so no item read below is switched off by the mask.
    m_messages->setDeviceStatusMask(0x3FF);
    QQuickItem *r = row("deviceRow", "101");
    QVERIFY(r);
    // The values are rounded to the nearest: 42.6 gives 43, 55.4 gives 55, 12.34 gives 12.3 with
    // one decimal, 20.6 gives 21 and 1234.4 gives 1234. The motometer counts seconds, so 7200
    // becomes 2 hours.
    QCOMPARE(part(r, "speedItem")->property("text").toString(), QString("43 км/ч"));
    QCOMPARE(part(r, "fuelItem")->property("text").toString(), QString("55 л"));
    QCOMPARE(part(r, "fuelItem")->property("textColor").value<QColor>(), QColor("#00aa00"));
    QCOMPARE(part(r, "voltageItem")->property("text").toString(), QString("12.3 в"));
    QCOMPARE(part(r, "temperatureItem")->property("text").toString(), QString("21°"));
    QCOMPARE(part(r, "odometerItem")->property("text").toString(), QString("1234 км"));
    QCOMPARE(part(r, "motometerItem")->property("text").toString(), QString("2 ч"));
    QCOMPARE(part(r, "movingItem")->property("text").toString(), QString("1 ч 1 мин"));
    QCOMPARE(part(r, "timeItem")->property("text").toString(), QString("На связи"));
    QCOMPARE(part(r, "timeItem")->property("state").toString(), QString("online"));
    // Only the sensor whose icon stays inside the data folder is listed.
    const auto further = QuickItems::find(r, "sensorItem");
    // 101 has six sensors. Those of types 1, 2, 5 and 6 add nothing to this list, and of the two
    // of type 7 one is dropped because its icon path climbs out of the folder, which leaves "3
    // об".
    QCOMPARE(further.size(), 1);
    QCOMPARE(further.first()->property("text").toString(), QString("3 об"));

    QQuickItem *blocked = row("deviceRow", "102");
    // A fuel sensor without a value keeps its place and shows a dash. An object with no usable
    // sensors hides the item instead, as hostileFieldsKeepTheRow() checks.
    QCOMPARE(part(blocked, "fuelItem")->property("text").toString(), QString("- л"));
    QCOMPARE(part(blocked, "timeItem")->property("state").toString(), QString("offline"));
    QCOMPARE(part(blocked, "speedItem")->property("text").toString(), QString("- км/ч"));

    // All items no longer fit on one line of a narrow list: the row grows a line per extra line.
    m_widget->resize(260, 700);
    // The items wrap only once the new width has reached the list, hence the retry.
    QTRY_VERIFY(r->property("statusLines").toInt() > 1);
    const int lines = r->property("statusLines").toInt();
    // The row is one line plus its status lines, 22 pixels each: two status lines make (1 + 2) *
    // 22 = 66. The height is read from the parent, the item the list itself lays out.
    QCOMPARE(r->parentItem()->height(), (1 + lines) * 22.0);
}

void tst_DevicesListView::statusLineFollowsMask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    // These five do not depend on the mask: they are expected for object 101 even with mask 0.
    const QStringList always{"alarmItem", "engineLockItem", "guardItem", "ignitionItem", "timeItem"};
    // 391 is 0x187, the bits 0x1, 0x2, 0x4, 0x80 and 0x100, one for each of the five optional
    // items expected here. The last data row sets 0x78, which shares no bit with it, so together
    // they show that a bit turns on its own item and no other.
    QTest::newRow("default-391") << 391
        << always + QStringList{"tagChips", "movingItem", "speedItem", "fuelItem", "voltageItem"}
        << QStringList{"satellitesItem", "odometerItem", "motometerItem", "temperatureItem", "sensorItem"};
    QTest::newRow("none-0") << 0 << always
        << QStringList{"tagChips", "movingItem", "speedItem", "fuelItem", "voltageItem", "satellitesItem",
                       "odometerItem", "motometerItem", "temperatureItem", "sensorItem"};
    QTest::newRow("satellites-odometer-hours-temperature") << (0x10 | 0x8 | 0x20 | 0x40)
        << always + QStringList{"satellitesItem", "odometerItem", "motometerItem", "temperatureItem"}
        << QStringList{"tagChips", "movingItem", "speedItem", "fuelItem", "voltageItem", "sensorItem"};
}

void tst_DevicesListView::statusLineFollowsMask()
{
    QFETCH(int, mask);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);

    // The items are read straight after the change, without a retry, so the mask has to reach them
    // within this call.
    m_messages->setDeviceStatusMask(mask);
    QQuickItem *r = row("deviceRow", "101");
    QVERIFY(r);
    for (const QString &name : shown) {
        QQuickItem *item = part(r, name.toLatin1().constData());
        QVERIFY2(item, qPrintable(name));
        // isVisible() is false also when a parent item is hidden, so this proves that the item can
        // really be seen.
        QVERIFY2(item->isVisible(), qPrintable(name + " hidden"));
    }
    for (const QString &name : hidden) {
        QQuickItem *item = part(r, name.toLatin1().constData());
        // A switched off item may be missing altogether or exist unseen; both count as hidden.
        QVERIFY2(!item || !item->isVisible(), qPrintable(name + " shown"));
    }
}

void tst_DevicesListView::satellitesColour_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QColor>("colour");
    // 3 satellites are too few and 7 are enough, so the limit lies somewhere between them; these
    // rows do not pin down where. A missing number is coloured like too few.
    QTest::newRow("three-red") << "101" << QColor("red");
    QTest::newRow("seven-normal") << "102" << QColor("black");
    QTest::newRow("unknown-red") << "103" << QColor("red");
}

void tst_DevicesListView::satellitesColour()
{
    QFETCH(QString, tag);
    QFETCH(QColor, colour);
    m_messages->setDeviceStatusMask(0x10);
    QCOMPARE(part(row("deviceRow", tag), "satellitesItem")->property("textColor").value<QColor>(), colour);
}

void tst_DevicesListView::blockedObjectHalfTransparent()
{
    QQuickItem *blocked = row("deviceRow", "102");
    QQuickItem *normal = row("deviceRow", "101");
    // Object 102 differs from 101 by its f_block field; the mark and the half opacity come
    // together. 101 is checked as well, so a row that is dimmed for everyone would fail.
    QCOMPARE(blocked->opacity(), 0.5);
    QCOMPARE(part(blocked, "blockMark")->isVisible(), true);
    QCOMPARE(normal->opacity(), 1.0);
    QCOMPARE(part(normal, "blockMark")->isVisible(), false);
}

void tst_DevicesListView::iconFallsBackToZero()
{
    // The address ends in a slash, so a file name can be added to it directly.
    const QString folder = QUrl::fromLocalFile(m_data.path() + "/images/devices/").toString();
    QQuickItem *missing = part(row("deviceRow", "103"), "deviceIcon");
    QQuickItem *present = part(row("deviceRow", "101"), "deviceIcon");
    // The fallback may come only after the row is shown, so the source is waited for. For 101 no
    // wait is needed, because 5.png exists.
    QTRY_COMPARE(missing->property("source").toUrl().toString(), folder + "0.png");
    QTRY_COMPARE(missing->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(present->property("source").toUrl().toString(), folder + "5.png");
    QCOMPARE(present->property("status").toInt(), 1);
}

void tst_DevicesListView::longNamesEndInEllipsisWithWholeNameInTip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("nameItem");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    // The phrase has 42 characters; five of them make 210, cut to 190. The cut falls inside a
    // word, so the name does not end in a space that could be lost in a comparison.
    const QString longName = QStringLiteral("Автоколонна №7 Северный Центральный округ ").repeated(5).left(190);
    QTest::newRow("object-190-characters") << "deviceRow" << 103 << "deviceName" << longName << true;
    // The tags are part of the name here: they must stay in the text, and the tip must show them
    // too.
    QTest::newRow("object-markup") << "deviceRow" << 103 << "deviceName" << "<b>" + longName + "</b>" << true;
    QTest::newRow("object-short") << "deviceRow" << 103 << "deviceName" << "Одинокий" << false;
    QTest::newRow("group-190-characters") << "groupRow" << -5 << "groupName" << longName << true;
}

// A name too long for its row ends in "…" inside the row, and the list's
// tool tip shows it whole, as plain text, while the mouse is over it.
void tst_DevicesListView::longNamesEndInEllipsisWithWholeNameInTip()
{
    QFETCH(QString, kind);
    QFETCH(int, tag);
    QFETCH(QString, nameItem);
    QFETCH(QString, name);
    QFETCH(bool, cut);
    QmlTreeModelItem *item = m_model->itemByTag(tag);
    QVERIFY(item);
    // Setting the name changes the item alone; updateItem() is what tells the views about it.
    item->setName(name);
    m_model->updateItem(item);
    QQuickItem *text = nullptr;
    // The row and its name are looked up anew on every try, since the update may replace them. An
    // earlier pointer could belong to an item that is gone.
    QTRY_VERIFY((text = part(row(kind, QString::number(tag)), nameItem.toLatin1().constData()))
                && text->property("text").toString() == name);
    // Whether a text is cut is known only after it was laid out at its final width, and
    // waitForRows() ends by drawing a frame.
    waitForRows();
    QCOMPARE(text->property("truncated").toBool(), cut);
    QCOMPARE(text->property("elide").toInt(), int(Qt::ElideRight));
    // What is drawn stays inside the row, right of the name's own place.
    const QQuickItem *r = row(kind, QString::number(tag));
    const QRectF shown = text->mapRectToItem(r, QRectF(0, 0, text->width(), text->height()));
    QVERIFY2(shown.right() <= r->width(), qPrintable(QStringLiteral("%1 of %2").arg(shown.right()).arg(r->width())));
    // The half pixel allows for fractional glyph widths.
    QVERIFY(text->property("paintedWidth").toDouble() <= text->width() + 0.5);

    // One tip serves the whole list and is found by its object name. It must start hidden, or the
    // later wait for it would prove nothing.
    QObject *tip = m_widget->rootObject()->findChild<QObject *>(QStringLiteral("nameTip"));
    QVERIFY(tip);
    QCOMPARE(tip->property("visible").toBool(), false);
    // The mouse over the name: with no button pressed a move is a hover.
    const QPoint over = text->mapToScene(QPointF(10, text->height() / 2)).toPoint();
    // Sent to the widget directly, so the test does not depend on where the real mouse pointer is.
    QMouseEvent move(QEvent::MouseMove, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_widget, &move);
    // In an object row the whole row takes the hover, in a group row the name does.
    QQuickItem *hover = part(row(kind, QString::number(tag)), kind == QLatin1String("deviceRow") ? "rowHover" : "nameHover");
    QVERIFY(hover);
    QTRY_COMPARE(hover->property("containsMouse").toBool(), true);
    // The wish for a tip is checked before the tip itself. For a short name the test ends here, as
    // there is no tip to wait for.
    QCOMPARE(row(kind, QString::number(tag))->property("nameTipWanted").toBool(), cut);
    if (!cut)
        return;
    // The long limit leaves room for the tip's own delay.
    QTRY_COMPARE_WITH_TIMEOUT(tip->property("visible").toBool(), true, 3000);
    QCOMPARE(tip->property("text").toString(), name);
    QQuickItem *tipText = tip->property("contentItem").value<QQuickItem *>();
    QVERIFY(tipText);
    QCOMPARE(tipText->property("textFormat").toInt(), int(Qt::PlainText));
    // A name of 190 characters on one line would be wider than the list, so the tip has to wrap
    // it.
    QVERIFY(tip->property("width").toDouble() <= m_widget->width());

    // The mouse leaves the row: the tip goes.
    QMouseEvent away(QEvent::MouseMove, QPoint(5, m_widget->height() - 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_widget, &away);
    QTRY_COMPARE_WITH_TIMEOUT(tip->property("visible").toBool(), false, 3000);
}

void tst_DevicesListView::serverTextsArePlain()
{
    QQuickItem *r = row("deviceRow", "101");
    QQuickItem *name = part(r, "deviceName");
    QCOMPARE(name->property("text").toString(), QString("Камаз <b>1</b>"));
    // The text property returns the tags unchanged whatever the format is, so comparing the text
    // is not enough: with automatic detection the name would still be drawn as markup.
    QCOMPARE(name->property("textFormat").toInt(), 0); // Text.PlainText
    const auto texts = QuickItems::find(r, "tagText");
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first()->property("text").toString(), QString("<i>VIP</i>"));
    QCOMPARE(texts.first()->property("textFormat").toInt(), 0);
}

void tst_DevicesListView::hostileFieldsKeepTheRow()
{
    m_messages->setDeviceStatusMask(0x3FF);
    // 105 lies in the group that init() leaves closed, so its row is made only now and has to be
    // waited for.
    m_model->expandItem(m_model->indexOfItem(m_noGroup));
    QTRY_VERIFY(row("deviceRow", "105"));
    QQuickItem *r = row("deviceRow", "105");
    const QString folder = QUrl::fromLocalFile(m_data.path() + "/images/devices/").toString();
    // An icon id that is no number must not become part of a path: "../5" gives the picture 0.png.
    QCOMPARE(part(r, "deviceIcon")->property("source").toUrl().toString(), folder + "0.png");
    // The mask asks for all items here, so the hidden ones are hidden because of the data:
    // tagsList is a number and sensors a string, where arrays are needed.
    QCOMPARE(part(r, "tagChips")->isVisible(), false);
    // A word instead of a number counts as unknown: a dash, coloured red as for object 103, which
    // has no number at all.
    QCOMPARE(part(r, "satellitesItem")->property("text").toString(), QString("-"));
    QCOMPARE(part(r, "satellitesItem")->property("textColor").value<QColor>(), QColor("red"));
    QCOMPARE(part(r, "speedItem")->property("text").toString(), QString("- км/ч"));
    QCOMPARE(part(r, "fuelItem")->isVisible(), false);
    QCOMPARE(QuickItems::find(r, "sensorItem").size(), 0);
}

void tst_DevicesListView::keysMoveCurrentRow_data()
{
    // Visible rows: 0 root, 1 group, 2..4 objects, 5 "Без группы" (collapsed).
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expectedRow");
    QTest::newRow("down") << 1 << int(Qt::Key_Down) << 2;
    QTest::newRow("down-on-last-row-stays") << 5 << int(Qt::Key_Down) << 5;
    QTest::newRow("up") << 3 << int(Qt::Key_Up) << 2;
    QTest::newRow("up-on-first-row-stays") << 0 << int(Qt::Key_Up) << 0;
    // A page is four rows, held within 0 and 5: from 0 to 4, from 4 to 8 and so back to 5, from 2
    // to -2 and so up to 0, from 5 to 1.
    QTest::newRow("page-down-by-four") << 0 << int(Qt::Key_PageDown) << 4;
    QTest::newRow("page-down-second-to-last") << 4 << int(Qt::Key_PageDown) << 5;
    QTest::newRow("page-up-not-below-zero") << 2 << int(Qt::Key_PageUp) << 0;
    QTest::newRow("page-up-by-four") << 5 << int(Qt::Key_PageUp) << 1;
}

void tst_DevicesListView::keysMoveCurrentRow()
{
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, expectedRow);

    // The expected row numbers hold only for the tree as init() opens it.
    QCOMPARE(m_proxy->rowCount(), 6);
    m_proxy->onRowClicked(startRow, 0);
    // The view takes over the proxy's row with a retry. After the key there is none, because the
    // list handles the key before keyClick() returns.
    QTRY_COMPARE(listView()->property("currentIndex").toInt(), startRow);
    // Keys go to the Quick window inside the widget, where the list gets them.
    QTest::keyClick(m_widget->quickWindow(), Qt::Key(key));
    QCOMPARE(listView()->property("currentIndex").toInt(), expectedRow);
    // The view, the proxy and the source model each hold a current row. All three must agree, or
    // the next key or click would start from the wrong object.
    QCOMPARE(m_proxy->rowIndex(), expectedRow);
    const QModelIndex source = m_proxy->mapToSource(m_proxy->index(expectedRow, 0));
    QCOMPARE(currentTag(), m_model->itemFromIndex(source)->tag().toInt());
}

void tst_DevicesListView::rightAndLeftExpandAndCollapse()
{
    m_proxy->onRowClicked(5, 0); // "Без группы", collapsed
    QTest::keyClick(m_widget->quickWindow(), Qt::Key_Right);
    // The group opens and adds its two objects, 104 and 105: 6 + 2 = 8 rows.
    QCOMPARE(m_proxy->rowCount(), 8);
    QTRY_VERIFY(row("deviceRow", "104"));

    // The opened group is row 5, so its first object is row 6.
    m_proxy->onRowClicked(6, 0); // object 104
    QTest::keyClick(m_widget->quickWindow(), Qt::Key_Left);
    // Left on an object moves to its group and closes it in one step, which brings the list back
    // to six rows.
    QCOMPARE(currentTag(), 0);
    QCOMPARE(m_proxy->rowCount(), 6);

    m_proxy->onRowClicked(1, 0); // open group
    QTest::keyClick(m_widget->quickWindow(), Qt::Key_Left);
    // Left on an open group closes it and keeps it current: 6 rows less its three objects leave 3.
    QCOMPARE(m_proxy->rowCount(), 3);
    QCOMPARE(currentTag(), -5);
}

void tst_DevicesListView::otherKeysArePassedOn()
{
    // The signal is declared in QML and has no C++ function to point to, so the spy needs the text
    // form.
    QSignalSpy keys(m_widget->rootObject(), SIGNAL(keyPressed(int)));
    QTest::keyClick(m_widget->quickWindow(), Qt::Key_F);
    QTest::keyClick(m_widget->quickWindow(), Qt::Key_Down);
    // Down is used up by the list itself; only F comes out, so a window above does not act on a
    // key twice.
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.first().first().toInt(), int(Qt::Key_F));
}

void tst_DevicesListView::clicksReachTheProxy()
{
    QSignalSpy right(m_proxy, &QmlTreeProxyModel::qmlRightClicked);
    // qmlLeftClicked is overloaded, and this picks the form that carries a value, which names the
    // part that was clicked.
    QSignalSpy left(m_proxy, QOverload<const QVariant &>::of(&QmlTreeProxyModel::qmlLeftClicked));

    QQuickItem *group = row("groupRow", "-5");
    const QPoint groupCentre = group->mapToScene(QPointF(group->width() / 2, group->height() / 2)).toPoint();
    QTest::mouseClick(m_widget, Qt::LeftButton, Qt::NoModifier, groupCentre);
    QCOMPARE(currentTag(), -5);
    QCOMPARE(left.count(), 1);

    QQuickItem *object = row("deviceRow", "102");
    // Near the lower edge of the row, to show that a click there counts for the object too.
    const QPoint objectCentre = object->mapToScene(QPointF(object->width() / 2, object->height() - 5)).toPoint();
    QTest::mouseClick(m_widget, Qt::RightButton, Qt::NoModifier, objectCentre);
    QCOMPARE(currentTag(), 102);
    QCOMPARE(right.count(), 1);

    QQuickItem *star = part(row("deviceRow", "101"), "favoriteStar");
    QTest::mouseClick(m_widget, Qt::LeftButton, Qt::NoModifier,
                      star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    QCOMPARE(currentTag(), 101);
    // The group's click and this one make 2; the right click between them added nothing. A click
    // on the star also makes its object current.
    QCOMPARE(left.count(), 2);
    QCOMPARE(left.last().first().toString(), QString("favorite"));
}

// Rows the list shows anew get their documents a few turns of the event
// loop later, not in the stretch that showed them, and then the right ones.
void tst_DevicesListView::rowsMadeInTheBackground()
{
    // Without a controller on the engine nothing would make objects in time slices.
    QVERIFY(m_widget->engine()->incubationController());
    QmlTreeModelItem *fleet = addItem(-7, "Автопарк", m_root, {{"level", 1}});
    // Sixty rows are far more than the 700 pixel high view holds, so opening the group fills it
    // with new rows.
    for (int id = 201; id <= 260; ++id)
        addItem(id, QString("Объект %1").arg(id), fleet, {{"level", 1}, {"f_offline", 0}});
    // Closing the other group moves the new one up to the fourth row, so that its first objects
    // come into view when it opens.
    m_model->collapseItem(m_model->indexOfItem(m_group));
    QTRY_VERIFY(row("groupRow", "-7"));
    // All rows shown so far are finished first, so any row found waiting below is a new one.
    waitForRows();

    m_model->expandItem(m_model->indexOfItem(fleet));
    // Draws one frame, which makes the list create its rows. The event loop is not run in between,
    // so their documents cannot be finished by it.
    m_widget->grabFramebuffer();
    QQuickItem *content = listView()->property("contentItem").value<QQuickItem *>();
    int waiting = 0;
    for (const QQuickItem *item : content->childItems()) {
        const QVariant document = item->property("content");
        // A null document is one still to be made; an invalid value means that the item, like the
        // highlight, has no such property.
        if (document.isValid() && document.isNull())
            ++waiting;
    }
    QVERIFY2(waiting > 0, "every row was made in the stretch that showed it");

    waitForRows();
    for (int id = 201; id <= 205; ++id)
        QVERIFY2(row("deviceRow", QString::number(id)), qPrintable(QString::number(id)));
    // A row further down is compared by name, to show that a document made late still belongs to
    // its own object.
    QCOMPARE(part(row("deviceRow", "203"), "deviceName")->property("text").toString(), QString("Объект 203"));
}

// A search chooses the first object it shows; the view's current row is
// that object's, also when the rows shown above the one chosen before moved
// it in the view to another row.
void tst_DevicesListView::viewFollowsTheSearchesCurrentRow()
{
    // Root, the group and 103: 103 is current on the third row.
    DevicesFilters::apply(*m_model, DevicesFilterAll, QStringLiteral("картин"), false);
    QCOMPARE(currentTag(), 103);
    QTRY_COMPARE(listView()->property("currentIndex").toInt(), 2);
    // 102 appears above it: 102 is chosen on the third row, 103 moves to the fourth.
    DevicesFilters::apply(*m_model, DevicesFilterAll, QStringLiteral("^б"), false);
    QCOMPARE(currentTag(), 102);
    QCOMPARE(m_proxy->rowIndex(), 2);
    QTRY_COMPARE(listView()->property("currentIndex").toInt(), 2);
    // The index alone could be right while the list's current item is still the old one, so the
    // tag is read from the item. The text is empty while the item has no finished row.
    const auto currentRowTag = [this] {
        auto *item = listView()->property("currentItem").value<QQuickItem *>();
        const auto rows = item ? QuickItems::findShown(item, "deviceRow") : QList<QQuickItem *>();
        return rows.isEmpty() ? QString() : rows.first()->property("rowTag").toString();
    };
    QTRY_COMPARE(currentRowTag(), QString("102"));
}

// Written into the build tree for a person to look at; not compared with anything.
void tst_DevicesListView::grabScreenshot()
{
    m_messages->setDeviceStatusMask(0x3FF);
    // Row 2 is object 101, so the picture shows the highlight on the row with the most items.
    m_proxy->onRowClicked(2, 0);
    Quiet::wait(Quiet::animations);
    const QImage image = m_widget->grabFramebuffer();
    QCOMPARE(image.isNull(), false);
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("deviceslist.png");
    QVERIFY(image.save(path));
    qInfo() << "Screenshot written to" << path;
}

// The class with Q_OBJECT stands in this source file, so its generated code is included here at
// the end.
QTEST_MAIN(tst_DevicesListView)
#include "tst_deviceslistview.moc"
