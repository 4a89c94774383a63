/*
 * Shows the alarm list's QML view hand-made rows and checks the texts, positions and signals that
 * come out, with no server behind it. Before each run a fresh proxy model and a QQuickWidget are
 * made; rows enter through the model's tree, and the resulting items are looked up by name in the
 * loaded scene. Clicks go the other way: a mouse event at an item's scene position must come back
 * as a qmlLeftClicked signal. Delegates appear and grow some time after a row is added, so checks
 * after a change mostly poll with a time-out before comparing directly.
 */
#include <QtTest>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>

#include "alarms/alarmsmanager.h"
#include "alarmsfixture.h"
#include "general/quickloader.h"
#include "qmltreemodel/qmltreemodel.h"
#include "qmltreemodel/qmltreemodelitem.h"
#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "quiet.h"
#include "shell/presssettle.h"

namespace {

// The QML warnings printed while a test watches (the rows' binding loops).
QStringList &qmlWarnings()
{
    // A message handler is a plain function and can carry no state, so the list is a static
    // reached through this function. It outlives a test run, and whoever reads it has to clear it
    // first.
    static QStringList warnings;
    return warnings;
}
// Null until rowsGrowWithoutABindingLoop stores what qInstallMessageHandler returned.
// recordQmlWarnings calls it without a check, so that handler may run only once this is set.
QtMessageHandler g_previousHandler = nullptr;

void recordQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matches on the wording of the QML engine's message; other warnings are passed on but do not
    // count against the test.
    if (type == QtWarningMsg && message.contains(QLatin1String("Binding loop")))
        qmlWarnings().append(message);
    g_previousHandler(type, context, message);
}

// Builds one element of a row's "guards" array. All crews share one position, so the distance is
// whatever the test passes and does not follow from the coordinates: guard(2, 1549) is "ГБР-2" at
// 1549 metres.
QJsonObject guard(int idDev, double distance)
{
    return {{"idDev", idDev}, {"name", QStringLiteral("ГБР-%1").arg(idDev)}, {"lon", 49.1}, {"lat", 55.7},
            {"distance", distance}};
}

}

// The alarm list view over hand-made alarm rows: what each row shows and
// what its buttons and links ask of the model.
class TestAlarmsList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // QtTest pairs a slot ending in _data with the test of the same name and runs that test once
    // per row added there, with init() and cleanup() around each run.
    void guardsNearestFourWithDistances_data();
    void guardsNearestFourWithDistances();
    void detailsNotYetArrived();
    void actionsKeepTheirColumnWithoutCrews();
    void timeAheadOfTheClockIsNoNegativeAge_data();
    void timeAheadOfTheClockIsNoNegativeAge();
    void serverTextsAreNotMarkup();
    void buttonsAndLinksReachTheModel();
    void rowsGrowWithoutABindingLoop_data();
    void rowsGrowWithoutABindingLoop();
    void aPressAsTheRowsMoveTakesNothing_data();
    void aPressAsTheRowsMoveTakesNothing();

private:
    QmlTreeModelItem *addRow(int idDev, const QJsonObject &fields);
    // Searches the scene anew on each call, because delegates come and go. Callers index the
    // result and rely on it following the order of the rows.
    QList<QQuickItem *> items(const QString &name) const
    {
        return QuickItems::find(m_view->rootObject(), name);
    }
    QString textOf(const QString &name, int at = 0) const
    {
        const QList<QQuickItem *> found = items(name);
        return found.size() > at ? found.at(at)->property("text").toString() : QStringLiteral("<none>");
    }
    void click(QQuickItem *item);

    // Declared before m_view so that it is destroyed after it; the view's QML holds a plain
    // pointer to this model.
    std::unique_ptr<QmlTreeProxyModel> m_model;
    std::unique_ptr<QQuickWidget> m_view;
};

// A check that fails here makes QtTest skip the test function, so the tests can take a loaded and
// visible view for granted.
void TestAlarmsList::init()
{
    // Registers the compiled resources by hand, which Qt needs when they are linked in from a
    // static library. The qrc: address below is resolved through them.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(alarmslist);
    m_model = std::make_unique<QmlTreeProxyModel>();
    // No tree is handed over here; the tests fill the one that treeModel() returns.
    m_model->setSourceModel(nullptr);
    m_view = std::make_unique<QQuickWidget>();
    m_view->resize(1200, 400);
    // The offset of 0 goes with timeAheadOfTheClockIsNoNegativeAge, which formats its expected
    // times in plain local time.
    QuickLoader::load(m_view.get(), QUrl(QStringLiteral("qrc:/qml/alarmslist/List.qml")),
                      {{QStringLiteral("alarmModel"), QVariant::fromValue<QObject *>(m_model.get())},
                       {QStringLiteral("customTimeZoneOffset"), 0}});
    QCOMPARE(m_view->status(), QQuickWidget::Ready);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestAlarmsList::cleanup()
{
    // The view goes before the model that its bindings read.
    m_view.reset();
    m_model.reset();
}

QmlTreeModelItem *TestAlarmsList::addRow(int idDev, const QJsonObject &fields)
{
    auto *row = new QmlTreeModelItem(idDev, QStringLiteral("Объект %1").arg(idDev));
    // The fields are set before the row joins the tree, so the view meets it complete. A row that
    // is already listed needs update() after setData().
    row->setJsonObject(fields, true);
    m_model->treeModel()->appendItem(row);
    return row;
}

// Clicks the middle of an item through the widget, as a user would. The scene's coordinates serve
// as the widget's: an item at (100, 20) that is 30 by 10 is clicked at (115, 25). The item has to
// be in view.
void TestAlarmsList::click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestAlarmsList::guardsNearestFourWithDistances_data()
{
    QTest::addColumn<QJsonArray>("guards");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("distances");

    QTest::newRow("none") << QJsonArray() << QStringList() << QStringList();
    // The farther crew comes first in the input, so the order shown must come from the distance.
    // 1000 is still written in metres, while 1549 becomes 1.5 km.
    QTest::newRow("metres-and-kilometres")
        << QJsonArray{guard(2, 1549), guard(1, 1000)} << QStringList{"ГБР-1", "ГБР-2"}
        << QStringList{"1000 м", "1.5 км"};
    // Sorted, the distances are 12.4, 700.6, 1001, 5000, 9000 and 20000; the last two are cut off.
    // Metres are rounded to whole numbers, and 1001 reads "1 км" without a decimal.
    QTest::newRow("four-nearest-of-six")
        << QJsonArray{guard(1, 9000), guard(2, 12.4), guard(3, 5000), guard(4, 700.6), guard(5, 20000), guard(6, 1001)}
        << QStringList{"ГБР-2", "ГБР-4", "ГБР-6", "ГБР-3"} << QStringList{"12 м", "701 м", "1 км", "5 км"};
}

void TestAlarmsList::guardsNearestFourWithDistances()
{
    QFETCH(QJsonArray, guards);
    QFETCH(QStringList, names);
    QFETCH(QStringList, distances);
    QJsonObject fields{{"alarmName", "Тревожная кнопка"}};
    // Without crews the key is left out altogether, rather than set to an empty array.
    if (!guards.isEmpty())
        fields.insert(QStringLiteral("guards"), guards);
    addRow(5, fields);
    // Waiting for the row matters in the "none" case: zero crew names would match at once, before
    // anything was drawn.
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("alarmRow")).size(), 1, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("guardName")).size(), names.size(), 2000);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(textOf(QStringLiteral("guardName"), i), names.at(i));
        QCOMPARE(textOf(QStringLiteral("guardDistance"), i), distances.at(i));
    }
}

void TestAlarmsList::detailsNotYetArrived()
{
    // Between them the two rows cover both ways a time can be unknown: row 5 has no alarmTime at
    // all, and row 7 has "0". Both must read "н/д".
    addRow(5, {{"alarmName", "Запрос информации..."}, {"devTime", "0"}, {"devSpeed", 0}});
    addRow(7, {{"alarmName", "Ложная"}, {"alarmTime", "0"}, {"devSpeed", 42.6}, {"devIsEngineLock", 1}});
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("alarmRow")).size(), 2, 2000);
    QCOMPARE(textOf(QStringLiteral("alarmName"), 0), QStringLiteral("Запрос информации..."));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("alarmTimeText"), 0), QStringLiteral("<b>Время:</b> н/д"), 2000);
    QCOMPARE(textOf(QStringLiteral("devTimeText"), 0), QStringLiteral("<b>Обновлено:</b> н/д"));
    QCOMPARE(textOf(QStringLiteral("alarmTimeText"), 1), QStringLiteral("<b>Время:</b> н/д"));
    // Speed 0 is worded as standing still; 42.6 is rounded to 43.
    QCOMPARE(textOf(QStringLiteral("speedStatus"), 0), QStringLiteral("Стоит"));
    QCOMPARE(textOf(QStringLiteral("speedStatus"), 1), QStringLiteral("43 км/ч"));
    // The item exists in both rows and only its visibility differs, so counting items would prove
    // nothing. Row 5 lacks the key, which counts as not locked.
    QCOMPARE(items(QStringLiteral("engineLockStatus")).at(0)->isVisible(), false);
    QCOMPARE(items(QStringLiteral("engineLockStatus")).at(1)->isVisible(), true);
    QCOMPARE(textOf(QStringLiteral("alarmAddressText"), 0), QStringLiteral("<b>Адрес:</b> Нет данных"));

    // The details arrive: the time shows how long ago and when, together
    // with the alarm's name (not a second later, at the next count).
    const qint64 then = QDateTime::currentSecsSinceEpoch() - 120;
    QmlTreeModelItem *row = m_model->treeModel()->itemByTag(5);
    // Both fields are set before the single update(), so the view learns of them together.
    row->setData(QStringLiteral("alarmName"), QStringLiteral("Тревожная кнопка"));
    row->setData(QStringLiteral("alarmTime"), QString::number(then));
    row->update();
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("alarmName"), 0), QStringLiteral("Тревожная кнопка"), 2000);
    // Compared without polling on purpose: once the new name is visible, the time has to be there
    // too.
    QVERIFY2(textOf(QStringLiteral("alarmTimeText"), 0).contains(QStringLiteral("мин. назад (")),
             qPrintable(textOf(QStringLiteral("alarmTimeText"), 0)));
}

void TestAlarmsList::actionsKeepTheirColumnWithoutCrews()
{
    // An alarm without a crew nearby leaves its crews cell empty; the
    // buttons stay under "Действия", where the other rows have them.
    addRow(5, {{"alarmName", "Тревожная кнопка"}, {"guards", QJsonArray{guard(1, 900)}}});
    addRow(7, {{"alarmName", "Тревожная кнопка"}});
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("btnLock")).size(), 2, 2000);
    // A single crew name in the whole list confirms that row 7's crews cell is empty, which is the
    // case under test.
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("guardName")).size(), 1, 2000);
    for (const QString &name : {QStringLiteral("btnLock"), QStringLiteral("btnUnlock"), QStringLiteral("btnCancel")}) {
        const QList<QQuickItem *> buttons = items(name);
        QCOMPARE(buttons.size(), 2);
        // Each button lies in its own row's delegate, so positions are comparable only in scene
        // coordinates. The default QPointF is the button's top left corner.
        QCOMPARE(buttons.at(1)->mapToScene(QPointF()).x(), buttons.at(0)->mapToScene(QPointF()).x());
    }
}

void TestAlarmsList::timeAheadOfTheClockIsNoNegativeAge_data()
{
    QTest::addColumn<int>("ahead");
    QTest::addColumn<QString>("age");

    // The object's clock runs a few minutes fast: just now.
    QTest::newRow("four-minutes-ahead") << 236 << QStringLiteral("только что ");
    // Far ahead: no age at all, the time alone.
    QTest::newRow("a-day-ahead") << 86400 << QString();
}

void TestAlarmsList::timeAheadOfTheClockIsNoNegativeAge()
{
    QFETCH(int, ahead);
    QFETCH(QString, age);
    // Taken once and used for both the fields and the expected text, so a second passing during
    // the test cannot make them differ.
    const qint64 time = QDateTime::currentSecsSinceEpoch() + ahead;
    addRow(5, {{"alarmName", "Тревожная кнопка"}, {"devTime", QString::number(time)}, {"alarmTime", QString::number(time)}});
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("alarmRow")).size(), 1, 2000);
    const QString when = QDateTime::fromSecsSinceEpoch(time).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // With an age the time stands in brackets after it, the age bringing its own trailing space;
    // without one the time stands bare.
    const QString shown = age.isEmpty() ? when : age + QStringLiteral("(%1)").arg(when);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("devTimeText")), QStringLiteral("<b>Обновлено:</b> ") + shown, 2000);
    QCOMPARE(textOf(QStringLiteral("alarmTimeText")), QStringLiteral("<b>Время:</b> ") + shown);
}

// The label's own <b> tags must survive while the server's values are escaped: "&" becomes "&amp;"
// and "<" becomes "&lt;". textOf() reads the text property, not the rendered text, so the escapes
// are visible here.
void TestAlarmsList::serverTextsAreNotMarkup()
{
    addRow(5, {{"devAddress", "<img src=x>ул. Тукая, 5 & Co"}, {"alarmAddress", "<b>жирный</b>"}});
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("alarmRow")).size(), 1, 2000);
    QCOMPARE(textOf(QStringLiteral("devAddressText")),
             QStringLiteral("<b>Адрес:</b> &lt;img src=x&gt;ул. Тукая, 5 &amp; Co"));
    QCOMPARE(textOf(QStringLiteral("alarmAddressText")), QStringLiteral("<b>Адрес:</b> &lt;b&gt;жирный&lt;/b&gt;"));
    // A long address wraps and makes the row taller.
    const qreal before = items(QStringLiteral("alarmDelegate")).first()->height();
    QmlTreeModelItem *row = m_model->treeModel()->itemByTag(5);
    // 40 letters and a space, eight times over: 328 characters, with the spaces as the places to
    // wrap.
    row->setData(QStringLiteral("alarmAddress"), QString(40, QLatin1Char('x')).append(QStringLiteral(" ")).repeated(8));
    row->update();
    QTRY_VERIFY_WITH_TIMEOUT(items(QStringLiteral("alarmDelegate")).first()->height() > before, 2000);
}

void TestAlarmsList::buttonsAndLinksReachTheModel()
{
    addRow(5, {{"alarmName", "A"}});
    addRow(7, {{"alarmName", "B"}, {"guards", QJsonArray{guard(52, 300)}}});
    QTRY_COMPARE_WITH_TIMEOUT(items(QStringLiteral("btnLock")).size(), 2, 2000);
    // The signal has two overloads: buttons emit the one with a single argument, crew links the
    // one with two. Each needs its own spy.
    QSignalSpy buttons(m_model.get(), qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));
    QSignalSpy links(m_model.get(), qOverload<int, const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));

    click(items(QStringLiteral("btnUnlock")).at(1));
    QTRY_COMPARE_WITH_TIMEOUT(buttons.size(), 1, 2000);
    // The unlock button sends 2 and the cancel button 3. The row is not part of this signal; it is
    // read from the model's current item, which the click has to move first.
    QCOMPARE(buttons.first().first().toInt(), 2);
    QCOMPARE(m_model->treeModel()->currentItem()->tag().toInt(), 7);
    click(items(QStringLiteral("btnCancel")).at(0));
    QTRY_COMPARE_WITH_TIMEOUT(buttons.size(), 2, 2000);
    QCOMPARE(buttons.last().first().toInt(), 3);
    QCOMPARE(m_model->treeModel()->currentItem()->tag().toInt(), 5);

    click(items(QStringLiteral("guardName")).at(0));
    QTRY_COMPARE_WITH_TIMEOUT(links.size(), 1, 2000);
    QCOMPARE(links.first().at(0).toInt(), 0);
    // Row 5 is current at this point, yet the target is 7, the row that holds the link. Comparing
    // parsed objects ignores key order but not types: the crew's id is a number, the target's a
    // string.
    QCOMPARE(QJsonDocument::fromJson(links.first().at(1).toString().toUtf8()).object(),
             (QJsonObject{{"guardIdDev", 52}, {"targetIdDev", "7"}}));
}

void TestAlarmsList::rowsGrowWithoutABindingLoop_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("alarms");

    QTest::newRow("first-alarm") << QSize(1200, 400) << 1;
    // The dock on a 1280 pixels wide screen is 640 wide.
    QTest::newRow("first-alarm-lowest-half-screen") << QSize(640, 140) << 1;
    // The list at its lowest (the header and two rows): the rows growing
    // with their texts ask for a taller list and bring the scroll bar,
    // which makes them narrower.
    QTest::newRow("lowest-list") << QSize(1280, 140) << 4;
    QTest::newRow("lowest-list-narrow") << QSize(760, 140) << 3;
}

// A row grows with its wrapped texts, the rows below it move and the list
// keeps room for two whole rows, as the alarms manager shows it: no binding
// loop on the way (the first alarm printed one), and each row ends as tall
// as its texts need.
void TestAlarmsList::rowsGrowWithoutABindingLoop()
{
    QFETCH(QSize, view);
    QFETCH(int, alarms);
    // The view made by init() is dropped; this test looks at the list widget that the manager
    // itself builds.
    m_view.reset();
    AlarmsManager manager{ShellServices()};
    QQuickWidget *list = manager.quickWidget();
    list->resize(view);
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    // Empties what an earlier data row left. The handler is installed only after the list is
    // shown, so warnings from loading are not counted.
    qmlWarnings().clear();
    g_previousHandler = qInstallMessageHandler(recordQmlWarnings);
    // A failing check returns from the function at once. Were the handler left installed, the next
    // run would store recordQmlWarnings as its own predecessor, and it would call itself without
    // end.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    const qint64 then = QDateTime::currentSecsSinceEpoch() - 3600;
    const QString address = QStringLiteral("Республика Татарстан, г. Казань, ул. Николая Ершова, д. 29б, подъезд 3");
    const auto rows = [list] { return QuickItems::find(list->rootObject(), QStringLiteral("alarmRow")); };
    for (int i = 0; i < alarms; ++i) {
        auto *row = new QmlTreeModelItem(5 + i, QStringLiteral("Объект %1").arg(5 + i));
        row->setJsonObject({{"alarmName", "Тревожная кнопка"},
                            {"devTime", QString::number(then)},
                            {"alarmTime", QString::number(then)},
                            {"devAddress", address},
                            {"alarmAddress", address},
                            {"guards", QJsonArray{guard(50 + i, 900), guard(60 + i, 4000)}}},
                           true);
        manager.alarmModel()->treeModel()->appendItem(row);
        // Waits for each row before adding the next, so every growth is laid out on its own. For i
        // = 0 at least one row must exist, for i = 3 at least four.
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() > i, 2000);
    }
    // True once every row's parent is as tall as its texts ask for. A need of 60 or less counts as
    // unsettled, which also rejects a missing property, since that reads as 0.
    const auto settled = [&] {
        for (QQuickItem *row : rows()) {
            const qreal needed = row->property("neededHeight").toReal();
            if (needed <= 60 || !qFuzzyCompare(row->parentItem()->height(), needed))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 2000);
    // Every row made and laid out, down to the last.
    QMetaObject::invokeMethod(QuickItems::find(list->rootObject(), QStringLiteral("alarmsListView")).first(),
                              "positionViewAtEnd");
    // Scrolling to the end can create delegates that did not exist at the first check, so the
    // heights are checked again.
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 2000);
    QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join(QLatin1Char('\n'))));
}

// Two buttons and a link, because they report through different overloads of the signal and a
// refusal has to cover both.
void TestAlarmsList::aPressAsTheRowsMoveTakesNothing_data()
{
    // pressed: what the press hits where the second row had it.
    QTest::addColumn<QString>("pressed");
    QTest::newRow("cancel-button") << QStringLiteral("btnCancel");
    QTest::newRow("lock-button") << QStringLiteral("btnLock");
    QTest::newRow("crew-link") << QStringLiteral("guardName");
}

// The view scrolls by a row and a press comes at that same moment, before
// the list has been told where the rows went (it is told once the change
// is done): the press finds the row under it moved and takes nothing. Once
// that row has stood, the same press takes it, and the model hears of that
// row and no other.
void TestAlarmsList::aPressAsTheRowsMoveTakesNothing()
{
    QFETCH(QString, pressed);
    // A clock that stands still until the test moves it, so the settle time passes without real
    // waiting.
    qint64 now = PressSettle::now();
    PressSettle::setClockForTest([&now] { return now; });
    // The clock's lambda refers to the local variable above. The guard is declared after it and so
    // runs before it is gone, also when a check fails.
    const auto restoreClock = qScopeGuard([] { PressSettle::setClockForTest(nullptr); });
    PressSettle settle;
    m_view->rootContext()->setContextProperty(QStringLiteral("pressSettle"), &settle);
    QQuickItem *list = items(QStringLiteral("alarmsListView")).first();
    for (int idDev = 1; idDev <= 10; ++idDev)
        addRow(idDev, {{"alarmName", "Тревожная кнопка"}, {"guards", QJsonArray{guard(50 + idDev, 900)}}});
    // Finds a row by its key, such as "row:3", because scrolling changes which delegates exist.
    // Returns null for a row without a delegate, hence the wait before its first use.
    const auto delegateOf = [this](int idDev) -> QQuickItem * {
        for (QQuickItem *row : items(QStringLiteral("alarmDelegate"))) {
            if (row->property("settleKey").toString() == QStringLiteral("row:%1").arg(idDev))
                return row;
        }
        return nullptr;
    };
    // Gives 0 when nothing is current; the ids used here start at 1, so 0 cannot be mistaken for a
    // row.
    const auto currentTag = [this] {
        QmlTreeModelItem *current = m_model->treeModel()->currentItem();
        return current && current->tag().isValid() ? current->tag().toInt() : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(delegateOf(3) && !QuickItems::find(delegateOf(3), QStringLiteral("guardName")).isEmpty(),
                             2000);
    // The list scrolled to the second row, which has stood there since.
    list->setProperty("contentY", delegateOf(2)->y());
    // The key names the alarm's object and the crew, 50 + 3. Once it is known, the settling object
    // has heard of the third row.
    QTRY_VERIFY_WITH_TIMEOUT(settle.knows(QStringLiteral("guard:3:53")), 2000);
    // Events get time to run before the clock jumps, so the rows' places are recorded with the
    // earlier time.
    Quiet::wait(Quiet::events);
    now += PressSettle::SettleMs;
    QQuickItem *target = QuickItems::find(delegateOf(2), pressed).first();
    // Computed once from the second row and used for both presses; the point on the screen stays,
    // and the rows move under it.
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QSignalSpy buttons(m_model.get(), qOverload<const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));
    QSignalSpy links(m_model.get(), qOverload<int, const QVariant &>(&QmlTreeProxyModel::qmlLeftClicked));

    // The third row takes the second's place, and the press comes at once.
    list->setProperty("contentY", delegateOf(3)->y());
    QQuickItem *under = QuickItems::find(delegateOf(3), pressed).first();
    // The third row's item must lie exactly where the second's was. Otherwise the press could miss
    // everything and the check for no signal would pass for the wrong reason.
    QCOMPARE(under->mapToScene(QPointF(under->width() / 2, under->height() / 2)).toPoint(), at);
    // Nothing between the scroll and this press may run the event loop, or the list would learn of
    // the move first. That is why there is no polling here.
    QTest::mousePress(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    // Neither overload fired, and the row was not made current either.
    QCOMPARE(buttons.size() + links.size(), 0);
    QCOMPARE(currentTag(), 0);
    QVERIFY(items(QStringLiteral("pressRefused")).first()->isVisible());

    // The row has stood under the press for the settle time: taken.
    Quiet::wait(Quiet::events);
    now += PressSettle::SettleMs;
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(buttons.size() + links.size(), 1, 2000);
    // A link is judged by its payload, crew 53 = 50 + 3 for object 3; a button by the row that
    // became current.
    if (pressed == QLatin1String("guardName"))
        QCOMPARE(QJsonDocument::fromJson(links.first().at(1).toString().toUtf8()).object(),
                 (QJsonObject{{"guardIdDev", 53}, {"targetIdDev", "3"}}));
    else
        QCOMPARE(currentTag(), 3);
}

// The class with Q_OBJECT lives in this source file, so the generated moc code has to be included
// below.
QTEST_MAIN(TestAlarmsList)
#include "tst_alarmslist.moc"
