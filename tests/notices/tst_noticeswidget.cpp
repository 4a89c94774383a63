#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSemaphore>
#include <QThread>
#include <QToolButton>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "cachedatabase.h"
#include "general/appinfo.h"
#include "general/commondata.h"
#include "general/threadconnection.h"
#include "general/useraccount.h"
#include "elidedlabel.h"
#include "notices/importantnoticeband.h"
#include "shell/floatingwindows.h"
#include "shell/presssettle.h"
#include "notices/noticesfiltermodel.h"
#include "notices/noticesmanager.h"
#include "notices/noticesmodel.h"
#include "notices/noticeswidget.h"
#include "notices/settlebar.h"
#include "noticesfixture.h"
#include "quickitems.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "quiet.h"

using namespace NoticesFixture;

namespace {

using NoticeMap = QMap<int, QByteArray>;

// The band shows in its window (which a test may leave hidden).
bool shown(const QWidget *band)
{
    return band->isVisibleTo(band->window());
}

// A notice JSON as a load delivers it.
QByteArray noticeText(int id, int type = 0, const QString &title = QString(), const QString &senderData = QString(),
                      const QString &channel = QStringLiteral("ovlex.speed"), const QString &message = QString())
{
    QJsonObject json{{"id", id},
                     {"idUpdate", id},
                     {"time", 1700000000 + id},
                     {"channel", channel},
                     {"type", type},
                     {"title", title.isEmpty() ? QStringLiteral("Уведомление %1").arg(id) : title},
                     {"message", message.isEmpty() ? QStringLiteral("Текст %1").arg(id) : message},
                     {"TTL", 0}};
    if (!senderData.isEmpty())
        json.insert("senderData", senderData);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The notice a load delivers under uid, from its notice JSON.
NoticeRecord recordOf(int uid, const QByteArray &text, bool isNew)
{
    const QJsonObject json = QJsonDocument::fromJson(text).object();
    NoticeRecord notice;
    notice.uid = uid;
    notice.id = json.value("id").toInt();
    // One server life: the cache's row of a notice is its id (as insertRow makes it).
    notice.localId = notice.id;
    notice.idUpdate = json.value("idUpdate").toInt();
    notice.time = qint64(json.value("time").toDouble());
    notice.channel = json.value("channel").toString();
    notice.type = json.value("type").toInt();
    notice.title = json.value("title").toString();
    notice.message = json.value("message").toString();
    notice.senderData = json.value("senderData").toString();
    notice.receiverData = json.value("receiverData").toString();
    notice.ttl = json.value("TTL").toInt();
    notice.isNew = isNew;
    notice.readSenderData();
    return notice;
}

}

// The notices dock: batches shown newest on top, the count on the status-bar
// button, filters, closing, clearing and restoring, the arrival sound and
// toast, important notices' pop-ups and the map link.
Q_DECLARE_METATYPE(QList<QList<int>>)

class TestNoticesWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void batchesListNewestOnTop();
    void filters_data();
    void filters();
    void searchMatchingNothingKeepsTheDockOpen();
    void filterMaskRestoredAtNextStart();
    void filterBarDrivesTheDock();
    void closingARowClosesThatNoticeOnly();
    void sameNoticeAgainReplacesItsRow();
    void withdrawnRowLeavesWithoutStatement();
    void clearAllAndRestoreAll();
    void soundAndToastAtMostOncePerInterval();
    void importantNoticesShareOneBand();
    void importantNoticeStormIsOneBand();
    void typingLandsWhileImportantNoticesArrive();
    void aQuestionLeavesTheBandInSight_data();
    void aQuestionLeavesTheBandInSight();
    void acknowledgingDoesNotWaitForTheCacheLock();
    void aPressThatWouldNotCountIsAnswered();
    void waitingListInTimeOrder();
    void frontKeptInTheCache_data();
    void frontKeptInTheCache();
    void acknowledgedWhileTheCacheIsClosed_data();
    void acknowledgedWhileTheCacheIsClosed();
    void buttonsKeepTheirPlacesWhateverArrives();
    void buttonsTakeOnlyWhatWasListed_data();
    void buttonsTakeOnlyWhatWasListed();
    void acknowledgedNoticesAreStoredAndNotShownAgain();
    void noticesFromTheCacheAreNotAnnounced();
    void withdrawnImportantNoticeLeavesTheBand();
    void emptyListIsNotANothingFound();
    void clearedSearchShowsEveryNoticeOnce();
    void newRowsKeepTheVisibleRowsInPlace();
    void newMatchingRowLandsInViewUnderASearch();
    void scrolledListKeepsItsRowsWhileNoticesArrive_data();
    void scrolledListKeepsItsRowsWhileNoticesArrive();
    void buttonOffMarksEveryRowRead();
    void titleClickAndMapLink();
    void serverTextsShownAsPlainText();
    void resetEmptiesTheList();
    void restoreAllKeepsTheDockOpen();
    void dockOpenAtAResetOpensAgainAtTheStart();
    void dockPlacedAtTheMapsBottomRightWithinIt();
    void dockKeepsTheMapsCorner_data();
    void dockKeepsTheMapsCorner();

private:
    // restore: the notices come from the cache as the list starts (read);
    // otherwise the server pushed them (new).
    void deliver(const NoticeMap &notices, bool restore = true);
    void deliverRecords(const NoticeRecords &notices);
    QList<int> shownIds() const;
    QList<QQuickItem *> items(const QString &name) const
    {
        return QuickItems::find(m_widget->quickWidget()->rootObject(), name);
    }
    void click(QQuickItem *item);
    // A key as the operator types it: to the window that has the focus.
    void type(char key);
    // An important notice pushed by the server, under uid = id.
    void pushImportant(int id);
    // Shows the window with the "Быстрый поиск" line focused in it.
    QLineEdit *focusQuickSearch();
    // Waits until the rows stand still (they grow in when they arrive).
    void waitForRows(int rows);
    static QList<QQuickItem *> sortedByY(QList<QQuickItem *> list);
    QQuickItem *listView() const { return items("noticesListView").first(); }
    // The rows the list view shows, top down, as "id@y": the notice each
    // delegate in the view (wholly or in part) shows and its place in the view.
    QStringList rowsInView() const;
    // Until no row grows in and the view stands still.
    void waitUntilStill();
    // Every notice shown once, in order: read from the rows on the screen,
    // the list scrolled from its top to its bottom a view at a time.
    void readThroughTheList(const QList<int> &expected);
    void createWidget();

    QTemporaryDir *m_dir = nullptr;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
    QWidget *m_map = nullptr;
    HintLayout *m_hints = nullptr;
    // The shell's placement over the map, as the main window has it.
    FloatingWindows *m_floating = nullptr;
    CommonData m_common;
    UserAccount m_account;
    NoticesWidget *m_widget = nullptr;
    QStringList m_played;
    // The clock of the important-notice band in the tests that set it.
    qint64 m_now = 0;
};

void TestNoticesWidget::initTestCase()
{
    HintLabel::setDurationsForTest(1, 1);
    // A button takes what it shows at once, unless a test says otherwise.
    PressSettle::setSettleTimeForTest(0);
}

void TestNoticesWidget::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(CacheDatabase::open(m_dir->path()));
    m_settings = std::make_unique<QSettings>(m_dir->filePath("options.ini"), QSettings::IniFormat);
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    m_map = new QWidget(m_window.get());
    m_map->setGeometry(0, 0, 900, 700);
    m_hints = new HintLayout(m_map);
    m_floating = new FloatingWindows(m_map, m_hints, m_window.get());
    m_account.idUser = 1;
    m_played.clear();
    createWidget();
}

void TestNoticesWidget::createWidget()
{
    m_widget = new NoticesWidget(nullptr, &m_account, m_settings.get(), &m_common, m_hints, m_window.get());
    m_widget->setAnchorWidget(m_map);
    m_widget->setFloatingWindows(m_floating);
    m_widget->setSoundPlayer([this](const QString &file) { m_played << file; });
    QVERIFY(m_widget->init());
    m_widget->resize(400, 500);
    // At the window's foot, as the main window has it.
    ImportantNoticeBand *band = m_widget->importantBand();
    const int height = band->sizeHint().height();
    band->setGeometry(0, m_window->height() - height, m_window->width(), height);
}

void TestNoticesWidget::cleanup()
{
    PressSettle::setSettleTimeForTest(0);
    PressSettle::setClockForTest(nullptr);
    delete m_widget;
    m_widget = nullptr;
    m_window.reset();
    m_settings.reset();
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

void TestNoticesWidget::deliver(const NoticeMap &notices, bool restore)
{
    NoticeRecords records;
    for (auto it = notices.constBegin(); it != notices.constEnd(); ++it)
        records.append(recordOf(it.key(), it.value(), !restore));
    deliverRecords(records);
}

void TestNoticesWidget::deliverRecords(const NoticeRecords &notices)
{
    emit m_widget->manager()->newNotices(notices);
    emit m_widget->manager()->taskComplited(NoticesTask::Load, true);
}

QList<int> TestNoticesWidget::shownIds() const
{
    QList<int> ids;
    NoticesFilterModel *proxy = m_widget->proxy();
    for (int row = 0; row < proxy->rowCount(); ++row)
        ids << proxy->noticeAt(row)->id;
    return ids;
}

void TestNoticesWidget::click(QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_widget->quickWidget(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestNoticesWidget::waitForRows(int rows)
{
    QTRY_COMPARE_WITH_TIMEOUT(items("noticeEntry").size(), rows, 3000);
    for (QQuickItem *entry : items("noticeEntry"))
        QTRY_COMPARE_WITH_TIMEOUT(entry->scale(), 1.0, 3000);
}

QList<QQuickItem *> TestNoticesWidget::sortedByY(QList<QQuickItem *> list)
{
    std::sort(list.begin(), list.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    return list;
}

void TestNoticesWidget::batchesListNewestOnTop()
{
    deliver({{1, noticeText(11)}, {2, noticeText(12)}, {3, noticeText(13)}});
    QCOMPARE(shownIds(), (QList<int>{13, 12, 11}));
    deliver({{4, noticeText(14)}, {5, noticeText(15)}});
    QCOMPARE(shownIds(), (QList<int>{15, 14, 13, 12, 11}));
    QCOMPARE(QString::number(m_widget->proxy()->noticeAt(0)->uid), QStringLiteral("5"));
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 5"));
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Уведомлений:  5"));
    QCOMPARE(m_widget->button()->styleSheet(), QStringLiteral("color: black;"));
}

void TestNoticesWidget::filters_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("newOnly");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("shown");

    // Rows (newest first): 6 important type 0, 5 type 3 "Foo", 4 type 1
    // "foo bar" from sender "Bar", 3 type 2 "BAR", 2 type 1, 1 type 7;
    // 4, 5 and 6 arrived new.
    QTest::newRow("no-filter") << 0 << false << "" << QList<int>{6, 5, 4, 3, 2, 1};
    QTest::newRow("type-1-and-important") << 2 << false << "" << QList<int>{6, 4, 2};
    QTest::newRow("types-2-and-3") << 12 << false << "" << QList<int>{6, 5, 3};
    QTest::newRow("type-0-only") << 1 << false << "" << QList<int>{6};
    QTest::newRow("type-7") << 128 << false << "" << QList<int>{6, 1};
    QTest::newRow("new-only") << 0 << true << "" << QList<int>{6, 5, 4};
    QTest::newRow("two-words-any-case") << 0 << false << "Foo  bar" << QList<int>{4};
    QTest::newRow("word-in-channel") << 0 << false << "#" << QList<int>{};
    QTest::newRow("word-in-sender-name") << 0 << false << "bar" << QList<int>{4, 3};
    QTest::newRow("channel-part") << 0 << false << "geozones" << QList<int>{2};
    QTest::newRow("all-filters") << 2 << true << "foo" << QList<int>{4};
    QTest::newRow("blanks-only") << 0 << false << "   " << QList<int>{6, 5, 4, 3, 2, 1};
}

void TestNoticesWidget::filters()
{
    QFETCH(int, mask);
    QFETCH(bool, newOnly);
    QFETCH(QString, search);
    QFETCH(QList<int>, shown);

    deliver({{1, noticeText(1, 7)},
             {2, noticeText(2, 1, QString(), QString(), "geozones.in")},
             {3, noticeText(3, 2, "BAR")}});
    deliver({{4, noticeText(4, 1, "foo bar", R"({"name":"Bar"})")},
             {5, noticeText(5, 3, "Foo")},
             {6, noticeText(6, 0, QString(), R"({"important":false})")}},
            false);
    m_widget->importantBand()->clear();
    m_widget->setFilterTypes(mask);
    m_widget->setFilterNewOnly(newOnly);
    m_widget->findChild<QLineEdit *>("searchEdit")->setText(search);
    QCOMPARE(shownIds(), shown);
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" %1").arg(shown.size()));
    // Filters that match nothing leave the list's rows in place: the counter stays black.
    QCOMPARE(m_widget->button()->styleSheet(), QStringLiteral("color: black;"));
}

void TestNoticesWidget::searchMatchingNothingKeepsTheDockOpen()
{
    deliver({{1, noticeText(1, 0, "Заправка")}, {2, noticeText(2, 0, "Слив")}});
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(2);
    QCOMPARE(items("noticesNothingFound").first()->isVisible(), false);

    auto *search = m_widget->findChild<QLineEdit *>("searchEdit");
    search->setText(QStringLiteral("нет такого"));
    QCOMPARE(shownIds(), QList<int>{});
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 0"));
    // The list is refreshed and more notices arrive; the dock stays with the search usable.
    m_widget->proxy()->refresh();
    deliver({{3, noticeText(3, 0, "Другое")}});
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(m_widget->button()->isChecked(), true);
    QCOMPARE(search->isVisible(), true);
    QCOMPARE(search->isEnabled(), true);
    QTRY_COMPARE_WITH_TIMEOUT(items("noticesNothingFound").first()->isVisible(), true, 2000);
    QCOMPARE(items("noticesNothingFound").first()->property("text").toString(), QStringLiteral("Ничего не найдено"));

    // The operator clears the search: every row is back.
    search->clear();
    QCOMPARE(shownIds(), (QList<int>{3, 2, 1}));
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 3"));
    QTRY_COMPARE_WITH_TIMEOUT(items("noticesNothingFound").first()->isVisible(), false, 2000);

    // Closed by the operator with the search on, it opens again with it.
    search->setText(QStringLiteral("нет такого"));
    m_widget->button()->setChecked(false);
    QCOMPARE(m_widget->isVisible(), false);
    m_widget->button()->setChecked(true);
    m_widget->proxy()->refresh();
    QCOMPARE(m_widget->isVisible(), true);

    // Only an empty list hides the dock.
    QVERIFY(QMetaObject::invokeMethod(m_widget, "clearAll"));
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->styleSheet(), QStringLiteral("color: gray;"));
}

void TestNoticesWidget::filterMaskRestoredAtNextStart()
{
    QSignalSpy changed(m_widget, &NoticesWidget::filterTypesChanged);
    m_widget->setFilterTypes(6);
    m_widget->setFilterNewOnly(true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 6);
    // An equal mask changes nothing.
    m_widget->setFilterTypes(6);
    QCOMPARE(changed.size(), 1);
    delete m_widget;
    createWidget();
    QCOMPARE(m_widget->filterTypes(), 6);
    QCOMPARE(m_widget->filterNewOnly(), true);
    QCOMPARE(m_settings->value("Notices/FilterTypes").toInt(), 6);
}

void TestNoticesWidget::filterBarDrivesTheDock()
{
    deliver({{1, noticeText(1, 1)}, {2, noticeText(2, 2)}});
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(2);
    click(items("levelFilter1").first());
    QCOMPARE(m_widget->filterTypes(), 2);
    QCOMPARE(shownIds(), QList<int>{1});
    QTRY_COMPARE_WITH_TIMEOUT(items("levelFilter1").first()->opacity(), 1.0, 1000);
    QCOMPARE(items("levelFilter2").first()->opacity(), 0.3);
    click(items("levelFilter1").first());
    QCOMPARE(m_widget->filterTypes(), 0);
    click(items("filterNewOnly").first());
    QCOMPARE(m_widget->filterNewOnly(), true);
}

void TestNoticesWidget::closingARowClosesThatNoticeOnly()
{
    // Notice 42 is shown under uid 7; notice 9 still carries uid 7 from an
    // earlier run of the list.
    QVERIFY(insertRow(42, 1));
    QVERIFY(insertRow(9, 2));
    QVERIFY(exec("update notices set uid = 7"));
    deliver({{7, noticeText(42)}, {8, noticeText(43)}});
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(2);
    // The lower row is notice 42.
    click(sortedByY(items("noticeClose")).last());
    QCOMPARE(shownIds(), QList<int>{43});
    // Written off the window thread.
    QTRY_COMPARE_WITH_TIMEOUT(value("select f_closed from notices where id = 42").toInt(), 1, 5000);
    QCOMPARE(value("select f_closed from notices where id = 9").toInt(), 0);
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 1"));
}

void TestNoticesWidget::sameNoticeAgainReplacesItsRow()
{
    deliver({{1, noticeText(10)}, {2, noticeText(20)}});
    deliver({{3, noticeText(10, 0, "Изменено")}}, false);
    QCOMPARE(shownIds(), (QList<int>{10, 20}));
    QCOMPARE(m_widget->proxy()->noticeAt(0)->title, QStringLiteral("Изменено"));
    QCOMPARE(QString::number(m_widget->proxy()->noticeAt(0)->uid), QStringLiteral("3"));
    // The old uid names no row any more.
    emit m_widget->manager()->removeNotice(1, false);
    QCOMPARE(shownIds(), (QList<int>{10, 20}));
    emit m_widget->manager()->removeNotice(3, false);
    QCOMPARE(shownIds(), QList<int>{20});
}

void TestNoticesWidget::withdrawnRowLeavesWithoutStatement()
{
    QVERIFY(insertRow(10, 1));
    QVERIFY(exec("update notices set uid = 1"));
    deliver({{1, noticeText(10)}, {2, noticeText(20)}});
    emit m_widget->manager()->removeNotice(1, false);
    QCOMPARE(shownIds(), QList<int>{20});
    QCOMPARE(value("select f_closed from notices where id = 10").toInt(), 0);
}

void TestNoticesWidget::clearAllAndRestoreAll()
{
    for (int id = 1; id <= 5; ++id)
        QVERIFY(insertRow(id, id));
    QVERIFY(exec("update notices set type = 1 where id = 1"));
    QVERIFY(exec("update notices set tm_removed = 1700000100, f_closed = 1 where id = 5"));
    QVERIFY(exec("update notices set f_closed = 1 where id = 4"));
    m_widget->manager()->clearQueue();
    m_widget->manager()->addTask(NoticesTask::Load, true);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(), (QList<int>{3, 2, 1}), 5000);

    // "Очистить всё" also takes the rows the filter hides.
    SqlQuery::resetWindowThreadLoad();
    m_widget->setFilterTypes(2);
    QCOMPARE(shownIds(), QList<int>{1});
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_COMPARE_WITH_TIMEOUT(items("clearAllLink").size(), 1, 3000);
    click(items("clearAllLink").first());
    QCOMPARE(m_widget->model()->rowCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(count("f_closed = 0"), 0, 5000);
    QCOMPARE(m_widget->isVisible(), false);

    // Every stored notice but the withdrawn one comes back under new uids.
    m_widget->setFilterTypes(0);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    click(items("restoreAllLink").first());
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(), (QList<int>{4, 3, 2, 1}), 5000);
    QCOMPARE(value("select group_concat(uid) from (select uid from notices where id < 5 order by id)").toString(),
             QStringLiteral("1,2,3,4"));
    QVERIFY(value("select uid from notices where id = 5").isNull());
    // Closing and reopening were written by a worker, never on the window thread.
    QCOMPARE(SqlQuery::windowThreadLoad(SharedNames::MainDatabase).writes, 0);
}

void TestNoticesWidget::soundAndToastAtMostOncePerInterval()
{
    m_settings->setValue("Notices/Sound", true);
    // Pushed notices (what the cache held comes back quietly).
    deliver({{1, noticeText(1)}, {2, noticeText(2)}}, false);
    deliver({{3, noticeText(3)}}, false);
    QCOMPARE(m_played, QStringList{AppInfo::programFile(QStringLiteral("sounds/notify.wav"))});
    QCOMPARE(m_hints->hints().size(), 1);
    QCOMPARE(m_hints->hints().first()->text(), QStringLiteral("Получено новое уведомление"));

    // The interval runs anew, shortened: still silent within it, heard after it.
    const int soundInterval = 100;
    m_widget->setSoundInterval(soundInterval);
    deliver({{4, noticeText(4)}}, false);
    QCOMPARE(m_played.size(), 1);
    Quiet::wait(2 * soundInterval);
    deliver({{5, noticeText(5)}}, false);
    QCOMPARE(m_played.size(), 2);
    QCOMPARE(m_hints->hints().size(), 2);

    // Without the setting only the toast.
    m_settings->setValue("Notices/Sound", false);
    Quiet::wait(2 * soundInterval);
    deliver({{6, noticeText(6)}}, false);
    QCOMPARE(m_played.size(), 2);
    QCOMPARE(m_hints->hints().size(), 3);
}

void TestNoticesWidget::importantNoticesShareOneBand()
{
    ImportantNoticeBand *band = m_widget->importantBand();
    deliver({{1, noticeText(1, 0, "Первое", R"({"important":true})")},
             {2, noticeText(2)},
             {3, noticeText(3, 0, "Второе", R"({"name":"x","important":false})")},
             {4, noticeText(4, 0, "Третье", R"({"important" :true})")}},
            false);
    // Notice 3 counts as important whatever the key's value; notice 4's text has no "important": key.
    QCOMPARE(band->heldIds(), (QList<int>{1, 3}));
    QCOMPARE(band->accessibleName(), QStringLiteral("Важное уведомление"));
    // A part of the main window that never takes the focus.
    QVERIFY(!band->isWindow());
    QCOMPARE(band->window(), m_window.get());
    QCOMPARE(band->focusPolicy(), Qt::NoFocus);
    QCOMPARE(shown(band), true);
    QVERIFY(band->height() <= 100);
    // One band, no scene of its own.
    QCOMPARE(band->findChildren<QQuickWidget *>().size(), 0);
    QCOMPARE(m_window->findChildren<ImportantNoticeBand *>().size(), 1);
    // The dock the operator has not opened stays closed ("Notices/RiseOnNew" is off).
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->isChecked(), false);
    // The newest is shown, the other waits; the texts are the notice's.
    QCOMPARE(band->currentId(), 3);
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("Второе"));
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeSender")->text(), QStringLiteral("x"));
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeMessage")->text(), QStringLiteral("Текст 3"));
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeChannel")->text(), QStringLiteral("#ovlex.speed"));
    QCOMPARE(band->findChild<QToolButton *>("importantNoticeMore")->text(), QStringLiteral("ещё 1"));
    QCOMPARE(band->findChild<QToolButton *>("importantNoticeMore")->isVisibleTo(band), true);

    // Each is acknowledged on its own: the waiting one is shown next.
    QSignalSpy acknowledged(band, &ImportantNoticeBand::acknowledged);
    QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledge"), Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 1);
    const NoticeVersions versions = acknowledged.at(0).at(0).value<NoticeVersions>();
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().id, 3);
    QCOMPARE(band->heldIds(), QList<int>{1});
    QCOMPARE(band->currentId(), 1);
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("Первое"));
    QCOMPARE(band->findChild<QToolButton *>("importantNoticeMore")->isVisibleTo(band), false);
    QCOMPARE(shown(band), true);
    // Important rows pass every filter.
    m_widget->setFilterTypes(8);
    QCOMPARE(shownIds(), (QList<int>{3, 1}));

    // With "Notices/RiseOnNew" the dock opens for a new notice.
    m_settings->setValue("Notices/RiseOnNew", true);
    deliver({{5, noticeText(5)}}, false);
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(m_widget->button()->isChecked(), true);
}

void TestNoticesWidget::type(char key)
{
    QWindow *focused = QGuiApplication::focusWindow();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
}

void TestNoticesWidget::pushImportant(int id)
{
    deliver({{id, noticeText(id, 3, QStringLiteral("Тревога %1").arg(id), R"({"name":"УАЗ","important":true})")}},
            false);
}

QLineEdit *TestNoticesWidget::focusQuickSearch()
{
    auto *search = new QLineEdit(m_window.get());
    search->setObjectName("quickSearch");
    search->setPlaceholderText(QStringLiteral("Быстрый поиск"));
    search->setGeometry(10, 10, 200, 24);
    search->raise();
    m_window->show();
    m_window->activateWindow();
    [&] { QVERIFY(QTest::qWaitForWindowActive(m_window.get())); }();
    search->setFocus();
    return search;
}

void TestNoticesWidget::typingLandsWhileImportantNoticesArrive()
{
    QLineEdit *search = focusQuickSearch();
    ImportantNoticeBand *band = m_widget->importantBand();
    QString typed;
    for (int i = 0; i < 10; ++i) {
        pushImportant(i + 1);
        // The band is up and counting before each digit.
        QCOMPARE(shown(band), true);
        QCOMPARE(band->heldIds().size(), i + 1);
        Quiet::wait(Quiet::events);
        const char digit = char('0' + i);
        type(digit);
        typed += QLatin1Char(digit);
    }
    // Every digit is in the field, which kept the focus; the band is
    // there, counting, and takes no input away.
    QCOMPARE(search->text(), typed);
    QCOMPARE(QGuiApplication::focusWindow(), m_window->windowHandle());
    QCOMPARE(QApplication::focusWidget(), search);
    QCOMPARE(shown(band), true);
    QCOMPARE(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll")->text(),
             QStringLiteral("Подтвердить все (10)"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // Its buttons take a click and leave the focus where it was.
    QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledge"), Qt::LeftButton);
    QCOMPARE(band->heldIds().size(), 9);
    QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll"), Qt::LeftButton);
    QCOMPARE(shown(band), false);
    pushImportant(11);
    Quiet::wait(Quiet::events);
    type('x');
    QCOMPARE(search->text(), typed + QStringLiteral("x"));
    QCOMPARE(shown(band), true);
}

void TestNoticesWidget::aQuestionLeavesTheBandInSight_data()
{
    QTest::addColumn<Qt::WindowModality>("modality");
    // The alarms' engine-lock question is a window-modal box of the window.
    QTest::newRow("window-modal-engine-lock-question") << Qt::WindowModal;
    QTest::newRow("application-modal-question") << Qt::ApplicationModal;
}

// While the operator answers a question, the band stays where it is, in
// sight, and counts what comes; the answer goes to the question, and the
// typing to the main window afterwards.
void TestNoticesWidget::aQuestionLeavesTheBandInSight()
{
    QFETCH(Qt::WindowModality, modality);
    QLineEdit *search = focusQuickSearch();
    ImportantNoticeBand *band = m_widget->importantBand();
    pushImportant(1);
    QTRY_VERIFY_WITH_TIMEOUT(shown(band), 2000);
    const QRect at(band->mapToGlobal(QPoint(0, 0)), band->size());

    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Блокировка двигателя"),
                                QStringLiteral("Отправить команду блокировки двигателя на объект?"),
                                QMessageBox::Yes | QMessageBox::No, m_window.get());
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(modality);
    QSignalSpy answered(box, &QMessageBox::finished);
    box->open();
    QVERIFY(QTest::qWaitForWindowActive(box));
    for (int id = 2; id <= 4; ++id) {
        pushImportant(id);
        Quiet::wait(Quiet::events);
        QCOMPARE(shown(band), true);
        QCOMPARE(QRect(band->mapToGlobal(QPoint(0, 0)), band->size()), at);
        QCOMPARE(QGuiApplication::focusWindow(), box->windowHandle());
    }
    QCOMPARE(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll")->text(),
             QStringLiteral("Подтвердить все (4)"));
    // The box takes the operator's answer: "Yes" by its key.
    QPointer<QMessageBox> question(box);
    type('Y');
    QVERIFY(answered.wait(2000));
    QCOMPARE(answered.at(0).at(0).toInt(), int(QMessageBox::Yes));
    QTRY_VERIFY_WITH_TIMEOUT(!question, 2000);
    // Where the window manager would give the focus back to the main window
    // (a platform without one leaves none), the test does.
    if (!QGuiApplication::focusWindow())
        m_window->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), m_window->windowHandle(), 2000);
    type('5');
    QCOMPARE(search->text(), QStringLiteral("5"));
    QCOMPARE(band->heldIds().size(), 4);
}

// In the band's first second a press takes nothing: the line under the
// button fills meanwhile, and a press that comes sooner is answered on the
// band; once the notice has settled the line is gone and the press counts.
void TestNoticesWidget::aPressThatWouldNotCountIsAnswered()
{
    // The program's own clock drives the buttons here; only the time they
    // read is the test's.
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
    m_now = 1000000;
    PressSettle::setClockForTest([this] { return m_now; });
    // Laid out as it shows: the answer stands apart from the buttons.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    ImportantNoticeBand *band = m_widget->importantBand();
    auto *acknowledge = band->findChild<QPushButton *>("importantNoticeAcknowledge");
    auto *acknowledgeAll = band->findChild<QPushButton *>("importantNoticeAcknowledgeAll");
    QWidget *line = band->findChild<QWidget *>("importantNoticeAcknowledgeSettle");
    QWidget *allLine = band->findChild<QWidget *>("importantNoticeAcknowledgeAllSettle");
    QVERIFY(line && allLine);
    QSignalSpy acknowledged(band, &ImportantNoticeBand::acknowledged);
    pushImportant(1);
    QTRY_VERIFY_WITH_TIMEOUT(shown(band), 2000);
    // Just shown: the press is taken as a press, and answered.
    QCOMPARE(acknowledge->isEnabled(), true);
    QCOMPARE(line->property("settling").toBool(), true);
    QCOMPARE(band->notTakenText(), QString());
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 0);
    QCOMPARE(band->heldIds(), QList<int>{1});
    QCOMPARE(band->notTakenText(), QStringLiteral("Окно только что открылось: нажмите ещё раз."));
    // The line under the button says what it means.
    QCOMPARE(acknowledge->toolTip(), SettleBar::explanation());

    // The line goes by itself once the notice has been on screen long enough.
    m_now += PressSettle::SettleMs;
    band->updateButtons();
    QCOMPARE(line->property("settling").toBool(), false);
    QCOMPARE(acknowledge->toolTip(), QString());
    // A second arrives: "Подтвердить все" counts what a press takes now,
    // the first alone, until the second has settled too.
    pushImportant(2);
    QCOMPARE(line->property("settling").toBool(), false);
    QCOMPARE(allLine->property("settling").toBool(), false);
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (1)"));
    m_now += PressSettle::SettleMs;
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgeAll->text(), QStringLiteral("Подтвердить все (2)"), 5000);
    // A third comes; the first is taken and the newest comes to the front
    // in that moment: a press on it is answered so, the count of the one
    // still waiting in sight beside the answer.
    pushImportant(3);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 1);
    QCOMPARE(band->heldIds(), (QList<int>{2, 3}));
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 1);
    QCOMPARE(band->notTakenText(), QStringLiteral("Уведомление только что сменилось: нажмите ещё раз."));
    auto *more = band->findChild<QToolButton *>("importantNoticeMore");
    auto *refusal = band->findChild<QLabel *>("importantNoticeRefusal");
    QVERIFY(more && refusal);
    QVERIFY(more->isVisibleTo(band));
    QCOMPARE(more->text(), QStringLiteral("ещё 1"));
    QVERIFY(!more->geometry().intersects(refusal->geometry()));
    QVERIFY(!acknowledge->geometry().intersects(refusal->geometry()));
    m_now += PressSettle::SettleMs;
    QTRY_COMPARE_WITH_TIMEOUT(band->currentListed(), true, 5000);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 2);
    QCOMPARE(band->heldIds(), QList<int>{2});
}

void TestNoticesWidget::waitingListInTimeOrder()
{
    ImportantNoticeBand *band = m_widget->importantBand();
    const auto alarmAt = [](int id, qint64 time, int idUpdate) {
        QJsonObject json = QJsonDocument::fromJson(noticeText(id, 3, QStringLiteral("Тревога %1").arg(id),
                                                              R"({"important":true})"))
                               .object();
        json.insert("time", double(time));
        json.insert("idUpdate", idUpdate);
        return recordOf(id, QJsonDocument(json).toJson(QJsonDocument::Compact), true);
    };
    const qint64 t = 1700000000;
    // 21:17, 21:18, 21:20 as they came; then the first again at 21:21.
    deliverRecords({alarmAt(1, t, 1)});
    deliverRecords({alarmAt(2, t + 60, 2)});
    // One from the cache, older than the shown one.
    deliverRecords({alarmAt(3, t - 60, 3)});
    deliverRecords({alarmAt(4, t + 180, 4)});
    QCOMPARE(band->heldIds(), (QList<int>{3, 1, 2, 4}));
    deliverRecords({alarmAt(1, t + 240, 5)});
    QCOMPARE(band->heldIds(), (QList<int>{3, 2, 4, 1}));
    // The same version again changes nothing.
    deliverRecords({alarmAt(2, t + 60, 2)});
    QCOMPARE(band->heldIds(), (QList<int>{3, 2, 4, 1}));
    // The band still shows what it showed first; "ещё N" lists the rest
    // by their times.
    QCOMPARE(band->currentId(), 1);
    auto *waiting = band->findChild<QMenu *>("importantNoticeWaiting");
    band->showWaiting();
    QStringList titles;
    for (const QAction *entry : waiting->actions())
        titles << entry->text().section(QStringLiteral("  "), 1);
    QCOMPARE(titles, (QStringList{"Тревога 3", "Тревога 2", "Тревога 4"}));
    waiting->close();
    // Acknowledged, the newest waiting one comes next.
    band->acknowledgeCurrent();
    QCOMPARE(band->currentId(), 4);
}

void TestNoticesWidget::frontKeptInTheCache_data()
{
    // The batches a start loads (ids of alarms of one time; a negative id
    // is the one the cache marks as in front), what the operator does after
    // the first batch ("choose 3", "acknowledge", or nothing), and the
    // notice in front at the end.
    QTest::addColumn<QList<QList<int>>>("batches");
    QTest::addColumn<QString>("operatorDoes");
    QTest::addColumn<int>("front");
    QTest::newRow("none-marked-the-newest") << QList<QList<int>>{{1, 2, 3}} << QString() << 3;
    QTest::newRow("marked-in-the-first-batch") << QList<QList<int>>{{-1, 2, 3}} << QString() << 1;
    // The list comes in batches: the marked one takes the front the window
    // chose by itself.
    QTest::newRow("marked-in-a-later-batch") << QList<QList<int>>{{3, 4}, {-1, 2}} << QString() << 1;
    // What the operator chose or left in front meanwhile stays.
    QTest::newRow("chosen-before-the-mark-came") << QList<QList<int>>{{3, 4}, {-1, 2}} << QStringLiteral("choose 3") << 3;
    QTest::newRow("acknowledged-before-the-mark-came")
        << QList<QList<int>>{{3, 4}, {-1, 2}} << QStringLiteral("acknowledge") << 3;
}

// The notice in front is marked on its row of the cache whenever it changes,
// and a start's list brings it to the front again.
void TestNoticesWidget::frontKeptInTheCache()
{
    QFETCH(QList<QList<int>>, batches);
    QFETCH(QString, operatorDoes);
    QFETCH(int, front);
    ImportantNoticeBand *band = m_widget->importantBand();
    for (int id = 1; id <= 4; ++id)
        QVERIFY(insertRow(id, id, QStringLiteral("ovlex.alarm")));
    bool first = true;
    for (const QList<int> &batch : qAsConst(batches)) {
        NoticeRecords records;
        for (int id : batch) {
            NoticeRecord record = recordOf(qAbs(id), noticeText(qAbs(id), 3, QStringLiteral("Тревога %1").arg(qAbs(id)),
                                                                 R"({"important":true})"),
                                           false);
            record.time = 1700000000;
            record.front = id < 0;
            records.append(record);
        }
        deliverRecords(records);
        if (first && operatorDoes == QLatin1String("choose 3"))
            band->showNotice(3);
        else if (first && operatorDoes == QLatin1String("acknowledge"))
            band->acknowledgeCurrent();
        first = false;
    }
    QCOMPARE(band->currentId(), front);
    // Told to the cache: the row in front, and no other.
    QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("f_front = 1 and local_id = %1").arg(front)), 1, 5000);
    QCOMPARE(count(QStringLiteral("f_front = 1")), 1);
}

void TestNoticesWidget::acknowledgedWhileTheCacheIsClosed_data()
{
    QTest::addColumn<int>("nextUser");
    QTest::newRow("same-account-stored-at-the-start") << 1;
    QTest::newRow("another-account-forgotten") << 2;
    // The program ends before the next login.
    QTest::newRow("stored-on-the-way-out") << 0;
}

// A lost connection closes the cache until the next login; the window keeps
// the pending notices and takes a press, stored at the next start of the
// same account's cache.
void TestNoticesWidget::acknowledgedWhileTheCacheIsClosed()
{
    QFETCH(int, nextUser);
    for (int id = 1; id <= 2; ++id)
        QVERIFY(insertRow(id, id, QStringLiteral("ovlex.alarm"), 1700000000 + id));
    QVERIFY(exec("update notices set sender_data = '{\"important\":true}'"));
    m_widget->start();
    m_widget->manager()->clearQueue();
    m_widget->manager()->addTask(NoticesTask::Load, true);
    ImportantNoticeBand *band = m_widget->importantBand();
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), (QList<int>{1, 2}), 5000);
    QCOMPARE(band->currentId(), 2);

    // The connection is lost: the list resets and the cache closes.
    m_widget->reset();
    const QString file = QSqlDatabase::database(SharedNames::MainDatabase, false).databaseName();
    QSqlDatabase::database(SharedNames::MainDatabase, false).close();
    QSqlDatabase::removeDatabase(SharedNames::MainDatabase);
    QCOMPARE(shown(band), true);
    band->acknowledgeCurrent();
    QCOMPARE(band->heldIds(), QList<int>{1});

    if (nextUser == 0) {
        delete m_widget;
        m_widget = nullptr;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QCOMPARE(acknowledgedCount("id = 2"), 1);
        QCOMPARE(acknowledgedCount(), 1);
        return;
    }

    // The next login opens its account's cache and starts the list: the
    // same file again, or another account's.
    if (nextUser == 1) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), SharedNames::MainDatabase);
        db.setDatabaseName(file);
        QVERIFY(db.open());
    } else {
        QVERIFY(QDir().mkpath(m_dir->filePath("other")));
        QVERIFY(CacheDatabase::open(m_dir->filePath("other")));
    }
    m_account.idUser = nextUser;
    if (nextUser != 1)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("acknowledgements made while offline belong to another"));
    m_widget->start();
    if (nextUser == 1) {
        QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount("id = 2"), 1, 5000);
        QCOMPARE(acknowledgedCount(), 1);
        QCOMPARE(band->heldIds(), QList<int>{1});
        QCOMPARE(shown(band), true);
    } else {
        // Another account's notices do not stay, nor go into its cache.
        QCOMPARE(band->heldIds(), QList<int>{});
        QCOMPARE(shown(band), false);
        QCOMPARE(acknowledgedCount(), 0);
    }
}

void TestNoticesWidget::buttonsKeepTheirPlacesWhateverArrives()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    ImportantNoticeBand *band = m_widget->importantBand();
    auto *acknowledge = band->findChild<QPushButton *>("importantNoticeAcknowledge");
    auto *acknowledgeAll = band->findChild<QPushButton *>("importantNoticeAcknowledgeAll");
    const auto inWindow = [this](QWidget *button) {
        return QRect(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
    };
    pushImportant(1);
    QTRY_VERIFY_WITH_TIMEOUT(shown(band), 2000);
    QCOMPARE(acknowledgeAll->isVisibleTo(band), false);
    const QRect single = inWindow(acknowledge);
    const QSize size = band->size();
    const QPoint at = band->pos();
    // A second and a hundredth: "Подтвердить" stays where it was, and the
    // button that appears stands apart from it, never where it was.
    for (int id = 2; id <= 100; ++id) {
        pushImportant(id);
        QCOMPARE(inWindow(acknowledge), single);
        QCOMPARE(acknowledge->text(), QStringLiteral("Подтвердить"));
        QCOMPARE(acknowledgeAll->isVisibleTo(band), true);
        QVERIFY2(!inWindow(acknowledgeAll).intersects(single.adjusted(-20, -20, 20, 20)), qPrintable(QStringLiteral("%1 %2").arg(QTest::toString(inWindow(acknowledgeAll))).arg(QTest::toString(single))));
        QCOMPARE(band->size(), size);
        QCOMPARE(band->pos(), at);
    }
    QCOMPARE(acknowledgeAll->text(), QStringLiteral("Подтвердить все (100)"));
    // The shown notice is the first; "Подтвердить" takes it alone.
    QSignalSpy acknowledged(band, &ImportantNoticeBand::acknowledged);
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QCOMPARE(acknowledged.size(), 1);
    QCOMPARE(acknowledged.at(0).at(0).value<NoticeVersions>().size(), 1);
    QCOMPARE(acknowledged.at(0).at(0).value<NoticeVersions>().first().id, 1);
    QCOMPARE(inWindow(acknowledge), single);
}

void TestNoticesWidget::buttonsTakeOnlyWhatWasListed_data()
{
    const int settle = PressSettle::SettleMs;
    // Notices 1 and 2 come at 0 ms, the window showing 1; at "at" ms
    // "arrival" comes (notice 3, or another version of 1 or 2), and "button"
    // is pressed at "press" ms (or released only after the arrival).
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("arrival");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("press");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<QList<int>>("held");
    QTest::newRow("all-listed-long-enough") << "all" << 0 << 0 << settle << QList<int>{1, 2} << QList<int>{};
    QTest::newRow("all-window-shown-just-now") << "all" << 0 << 0 << settle - 1 << QList<int>{} << QList<int>{1, 2};
    QTest::newRow("all-one-came-in-the-same-turn")
        << "all" << 3 << settle << settle << QList<int>{1, 2} << QList<int>{3};
    QTest::newRow("all-one-came-just-before") << "all" << 3 << settle << 2 * settle - 1 << QList<int>{1, 2}
                                              << QList<int>{3};
    QTest::newRow("all-one-came-between-press-and-release")
        << "all" << 3 << -1 << settle << QList<int>{1, 2} << QList<int>{3};
    QTest::newRow("all-one-listed-long-enough") << "all" << 3 << settle << 2 * settle << QList<int>{1, 2, 3}
                                                << QList<int>{};
    QTest::newRow("all-waiting-one-changed-just-before")
        << "all" << 2 << settle << 2 * settle - 1 << QList<int>{1} << QList<int>{2};
    QTest::newRow("current-shown-long-enough") << "current" << 0 << 0 << settle << QList<int>{1} << QList<int>{2};
    QTest::newRow("current-while-another-comes")
        << "current" << 3 << settle << settle << QList<int>{1} << QList<int>{2, 3};
    QTest::newRow("current-changed-just-before")
        << "current" << 1 << settle << 2 * settle - 1 << QList<int>{} << QList<int>{1, 2};
    QTest::newRow("current-changed-long-enough")
        << "current" << 1 << settle << 2 * settle << QList<int>{1} << QList<int>{2};
}

void TestNoticesWidget::buttonsTakeOnlyWhatWasListed()
{
    QFETCH(QString, button);
    QFETCH(int, arrival);
    QFETCH(int, at);
    QFETCH(int, press);
    QFETCH(QList<int>, taken);
    QFETCH(QList<int>, held);
    PressSettle::setSettleTimeForTest(PressSettle::SettleMs);
    m_now = 1000000;
    const qint64 start = m_now;
    PressSettle::setClockForTest([this] { return m_now; });
    ImportantNoticeBand *band = m_widget->importantBand();
    // Notice 3, or a later version of notice 1 or 2.
    const auto versionOf = [](int id) {
        QJsonObject json = QJsonDocument::fromJson(noticeText(id, 3, QStringLiteral("Тревога %1, повторно").arg(id),
                                                              R"({"important":true})"))
                               .object();
        json.insert("idUpdate", id + 100);
        return QJsonDocument(json).toJson(QJsonDocument::Compact);
    };
    deliver({{1, noticeText(1, 3, "Тревога 1", R"({"important":true})")},
             {2, noticeText(2, 3, "Тревога 2", R"({"important":true})")}},
            false);
    QCOMPARE(band->currentId(), 2);
    band->showNotice(1);
    QCOMPARE(shown(band), true);
    auto *target = band->findChild<QPushButton *>(button == QLatin1String("all") ? "importantNoticeAcknowledgeAll"
                                                                                  : "importantNoticeAcknowledge");
    QSignalSpy acknowledged(band, &ImportantNoticeBand::acknowledged);
    if (arrival > 0 && at >= 0) {
        m_now = start + at;
        deliverRecords({recordOf(arrival, versionOf(arrival), true)});
    }
    m_now = start + press;
    band->updateButtons();
    // While a press would take nothing, the line under the button fills.
    QCOMPARE(band->findChild<QWidget *>(target->objectName() + QStringLiteral("Settle"))->property("settling").toBool(),
             taken.isEmpty());
    QTest::mousePress(target, Qt::LeftButton);
    if (arrival > 0 && at < 0) {
        m_now += 5;
        deliverRecords({recordOf(arrival, versionOf(arrival), true)});
    }
    QTest::mouseRelease(target, Qt::LeftButton);

    QList<int> ids;
    for (const QList<QVariant> &signal : qAsConst(acknowledged)) {
        for (const NoticeVersion &version : signal.at(0).value<NoticeVersions>())
            ids.append(version.id);
    }
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, taken);
    QList<int> left = band->heldIds();
    std::sort(left.begin(), left.end());
    QCOMPARE(left, held);
    QCOMPARE(shown(band), !held.isEmpty());
    // The notices it left wait for their own acknowledgement, and get it.
    if (!held.isEmpty()) {
        m_now += PressSettle::SettleMs;
        band->updateButtons();
        QCOMPARE(band->listedIds().size(), held.size());
        QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll"), Qt::LeftButton);
        QCOMPARE(band->heldIds(), QList<int>());
    }
}

void TestNoticesWidget::acknowledgingDoesNotWaitForTheCacheLock()
{
    for (int id = 1; id <= 300; ++id)
        pushImportant(id);
    ImportantNoticeBand *band = m_widget->importantBand();
    QCOMPARE(band->heldIds().size(), 300);
    // The cache holds the very versions the window shows.
    for (int id = 1; id <= 300; ++id)
        QVERIFY(insertRow(id, id, QStringLiteral("ovlex.speed"), 1700000000 + id));

    // Another writer (the object list's, on a big account) holds the cache's
    // write lock while the operator acknowledges everything.
    const DatabaseSource source = DatabaseSource::of(SharedNames::MainDatabase);
    QSemaphore locked;
    QSemaphore release;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        ThreadConnection connection(QStringLiteral("LockHolder"));
        connection.open(source);
        SqlQuery transaction(&connection.database());
        transaction.transaction();
        locked.release();
        release.tryAcquire(1, 10000);
        transaction.commit();
    }));
    writer->start();
    QVERIFY(locked.tryAcquire(1, 5000));
    QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll"), Qt::LeftButton);
    // The click has returned without the lock: the window is gone, the write waits.
    QCOMPARE(shown(band), false);
    QCOMPARE(acknowledgedCount(), 0);
    // A reload meanwhile does not bring them back.
    deliverRecords({recordOf(301, noticeText(5, 3, "Тревога 5", R"({"important":true})"), false)});
    QCOMPARE(band->heldIds(), QList<int>());
    release.release();
    QVERIFY(writer->wait(5000));
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(), 300, 5000);
}

void TestNoticesWidget::acknowledgedNoticesAreStoredAndNotShownAgain()
{
    for (int id = 1; id <= 3; ++id)
        QVERIFY(insertRow(id, id));
    QVERIFY(exec("update notices set sender_data = '{\"important\":true}'"));
    m_widget->manager()->clearQueue();
    m_widget->manager()->addTask(NoticesTask::Load, true);
    ImportantNoticeBand *band = m_widget->importantBand();
    QTRY_COMPARE_WITH_TIMEOUT(band->heldIds(), (QList<int>{1, 2, 3}), 5000);
    QCOMPARE(band->currentId(), 3);
    band->acknowledgeCurrent();
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(), 1, 5000);
    QCOMPARE(acknowledgedCount("id = 3"), 1);
    QCOMPARE(band->heldIds(), (QList<int>{1, 2}));

    // The list starts over (a reconnect): the acknowledged notice is listed
    // but does not pop up; the others do.
    m_widget->reset();
    QCOMPARE(band->heldIds(), (QList<int>{1, 2}));
    m_widget->manager()->clearQueue();
    m_widget->manager()->addTask(NoticesTask::Load, true);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->model()->rowCount(), 3, 5000);
    QCOMPARE(band->heldIds(), (QList<int>{1, 2}));
    QCOMPARE(shown(band), true);
    QTest::mouseClick(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll"), Qt::LeftButton);
    QCOMPARE(shown(band), false);
    QTRY_COMPARE_WITH_TIMEOUT(acknowledgedCount(), 3, 5000);
    QCOMPARE(m_widget->model()->rowCount(), 3);
}

void TestNoticesWidget::noticesFromTheCacheAreNotAnnounced()
{
    m_settings->setValue("Notices/Sound", true);
    m_settings->setValue("Notices/RiseOnNew", true);
    // What the cache held as the list started (a login or a reconnect).
    deliver({{1, noticeText(1)}, {2, noticeText(2)}}, true);
    QCOMPARE(m_played, QStringList());
    QCOMPARE(m_hints->hints().size(), 0);
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 2"));
    QCOMPARE(int(m_widget->model()->at(0).isNew), 0);
    // Pushed since: announced.
    deliver({{3, noticeText(3)}}, false);
    QCOMPARE(m_played.size(), 1);
    QCOMPARE(m_hints->hints().size(), 1);
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(int(m_widget->model()->at(0).isNew), 1);
}

void TestNoticesWidget::withdrawnImportantNoticeLeavesTheBand()
{
    deliver({{1, noticeText(1, 0, "a", R"({"important":1})")}, {2, noticeText(2, 0, "b", R"({"important":1})")}},
            false);
    ImportantNoticeBand *band = m_widget->importantBand();
    QCOMPARE(band->currentId(), 2);
    // Withdrawn by the server: no longer to be acknowledged.
    emit m_widget->manager()->noticeWithdrawn(2);
    emit m_widget->manager()->removeNotice(2, false);
    QCOMPARE(band->heldIds(), QList<int>{1});
    QCOMPARE(band->currentId(), 1);
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("a"));
    // Closed in the list before, it waits in the window alone: withdrawn, it leaves it.
    emit m_widget->manager()->removeNotice(1, true);
    QCOMPARE(band->heldIds(), QList<int>{1});
    emit m_widget->manager()->noticeWithdrawn(1);
    QCOMPARE(shown(band), false);
    QCOMPARE(acknowledgedCount(), 0);
}

void TestNoticesWidget::clearedSearchShowsEveryNoticeOnce()
{
    NoticeMap first;
    for (int uid = 1; uid <= 6; ++uid)
        first.insert(uid, noticeText(uid));
    deliver(first);
    deliver({{7, noticeText(7)}, {8, noticeText(8)}}, false);
    // A listed notice changed on the server comes again under a new uid.
    deliver({{9, noticeText(3, 0, "Изменено")}}, false);
    m_widget->button()->setChecked(true);
    m_widget->resize(400, 900);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(8);

    auto *search = m_widget->findChild<QLineEdit *>("searchEdit");
    for (const QString &text : {QStringLiteral("уведомление 1"), QStringLiteral("текст"), QStringLiteral("изменено")}) {
        search->setText(text);
        QVERIFY(shownIds().size() < 8 || text == QStringLiteral("текст"));
        search->clear();
        QCOMPARE(shownIds(), (QList<int>{3, 8, 7, 6, 5, 4, 2, 1}));
        waitForRows(8);
        // Every row of the view shows the notice of its place, each once.
        QStringList titles;
        for (QQuickItem *entry : sortedByY(items("noticeEntry"))) {
            if (entry->isVisible())
                titles << QuickItems::find(entry, "noticeTitle").first()->property("text").toString();
        }
        QCOMPARE(titles, (QStringList{"Изменено", "Уведомление 8", "Уведомление 7", "Уведомление 6", "Уведомление 5",
                                      "Уведомление 4", "Уведомление 2", "Уведомление 1"}));
    }
}

void TestNoticesWidget::emptyListIsNotANothingFound()
{
    deliver({{1, noticeText(1, 0, "Заправка")}, {2, noticeText(2, 0, "Слив")}});
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(2);
    QTRY_COMPARE_WITH_TIMEOUT(items("clearAllLink").size(), 1, 3000);
    click(items("clearAllLink").first());
    // An empty list hides the dock.
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->isChecked(), false);
    // Opened again, it says there is nothing, not that nothing was found.
    m_widget->button()->setChecked(true);
    QCOMPARE(m_widget->isVisible(), true);
    QQuickItem *empty = items("noticesNothingFound").first();
    QTRY_COMPARE_WITH_TIMEOUT(empty->isVisible(), true, 2000);
    QCOMPARE(empty->property("text").toString(), QStringLiteral("Уведомлений нет"));
    // A search on an empty list finds nothing because there is nothing.
    m_widget->findChild<QLineEdit *>("searchEdit")->setText(QStringLiteral("слив"));
    QCOMPARE(empty->property("text").toString(), QStringLiteral("Уведомлений нет"));
}

void TestNoticesWidget::newRowsKeepTheVisibleRowsInPlace()
{
    NoticeMap first;
    for (int uid = 1; uid <= 12; ++uid)
        first.insert(uid, noticeText(uid));
    deliver(first);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY_WITH_TIMEOUT(items("noticeEntry").size() >= 3, 3000);
    QQuickItem *listView = items("noticesListView").first();
    const auto rowAt = [this, listView](qreal y) -> int {
        // The notice id of the row at that height of the view, or 0 (rows
        // that grow in are scaled, so their place is read unscaled).
        const qreal contentY = listView->property("contentY").toReal();
        for (QQuickItem *entry : items("noticeEntry")) {
            const qreal top = entry->y() - contentY;
            if (entry->isVisible() && y >= top && y < top + entry->height())
                return QuickItems::find(entry, "noticeTitle").first()->property("text").toString().section(' ', -1).toInt();
        }
        return 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(rowAt(40), 12, 3000);

    // The mouse rests over the list: new notices do not move the row under it.
    const QPoint over = listView->mapToScene({listView->width() / 2, 40}).toPoint();
    QTest::mouseMove(m_widget->quickWidget(), over);
    QTRY_COMPARE_WITH_TIMEOUT(listView->property("holdRows").toBool(), true, 2000);
    deliver({{13, noticeText(13)}, {14, noticeText(14)}}, false);
    QTRY_COMPARE_WITH_TIMEOUT(items("noticeEntry").size() > 3, true, 3000);
    Quiet::wait();
    QCOMPARE(rowAt(40), 12);
    QCOMPARE(shownIds().mid(0, 3), (QList<int>{14, 13, 12}));

    // The mouse leaves: the list stood at its top, and is there again.
    QTest::mouseMove(m_widget->quickWidget(), QPoint(-50, -50));
    QTRY_COMPARE_WITH_TIMEOUT(rowAt(20), 14, 3000);
    QCOMPARE(listView->property("holdRows").toBool(), false);

    // Scrolled down by the operator, away from the mouse: still in place.
    QMetaObject::invokeMethod(listView, "positionViewAtIndex", Q_ARG(int, 3), Q_ARG(int, 0));
    QTRY_COMPARE_WITH_TIMEOUT(listView->property("holdRows").toBool(), true, 2000);
    const int before = rowAt(60);
    QVERIFY(before != 0);
    deliver({{15, noticeText(15)}}, false);
    Quiet::wait();
    QCOMPARE(rowAt(60), before);

    // Back at the top with the mouse away, new rows come in on top.
    listView->setProperty("contentY", listView->property("originY"));
    QTRY_COMPARE_WITH_TIMEOUT(listView->property("holdRows").toBool(), false, 2000);
    deliver({{16, noticeText(16)}}, false);
    QTRY_COMPARE_WITH_TIMEOUT(rowAt(20), 16, 3000);
}

QStringList TestNoticesWidget::rowsInView() const
{
    QQuickItem *view = listView();
    const qreal contentY = view->property("contentY").toReal();
    QList<QPair<qreal, QString>> rows;
    for (QQuickItem *entry : items("noticeEntry")) {
        // Rows that grow in are scaled: their place is read unscaled.
        const qreal top = entry->y() - contentY;
        if (!entry->isVisible() || top + entry->height() <= 0 || top >= view->height())
            continue;
        const QString title = QuickItems::find(entry, "noticeTitle").first()->property("text").toString();
        const QString message = QuickItems::find(entry, "noticeMessage").first()->property("text").toString();
        // The title and the message of one delegate are of one notice.
        const QString id = title.section(' ', -1);
        rows.append({top, message.section(' ', 1, 1) == id ? id : title + "/" + message.section(' ', 0, 1)});
    }
    std::sort(rows.begin(), rows.end());
    QStringList shown;
    for (const auto &row : rows)
        shown << QStringLiteral("%1@%2").arg(row.second).arg(qRound(row.first));
    return shown;
}

void TestNoticesWidget::waitUntilStill()
{
    // The view makes and drops delegates meanwhile: they are looked up anew.
    const auto still = [this] {
        if (listView()->property("moving").toBool())
            return false;
        const QList<QQuickItem *> entries = items("noticeEntry");
        return std::all_of(entries.begin(), entries.end(), [](QQuickItem *entry) { return entry->scale() == 1.0; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(still(), 3000);
}

void TestNoticesWidget::readThroughTheList(const QList<int> &expected)
{
    QQuickItem *view = listView();
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    int next = 0;
    // A bound well beyond the pages the rows take.
    for (int page = 0; page < 10 * expected.size(); ++page) {
        // The delegates of the rows scrolled into view are made at once.
        Quiet::wait(Quiet::events);
        const qreal contentY = view->property("contentY").toReal();
        QList<QQuickItem *> entries;
        for (QQuickItem *entry : sortedByY(items("noticeEntry"))) {
            const qreal top = entry->y() - contentY;
            if (entry->isVisible() && top + entry->height() > 0 && top < view->height())
                entries << entry;
        }
        QVERIFY(!entries.isEmpty());
        const QStringList rows = rowsInView();
        const int first = expected.indexOf(rows.first().section('@', 0, 0).toInt());
        QVERIFY2(first >= 0 && first <= next, qPrintable(rows.join(' ')));
        for (int i = 0; i < rows.size(); ++i) {
            // In the order of the list, one after another without a gap or
            // an overlap that would hide a row.
            QVERIFY2(first + i < expected.size(), qPrintable(rows.join(' ')));
            QCOMPARE(rows.at(i).section('@', 0, 0), QString::number(expected.at(first + i)));
            if (i > 0)
                QCOMPARE(qRound(entries.at(i)->y()), qRound(entries.at(i - 1)->y() + entries.at(i - 1)->height()));
        }
        next = first + rows.size();
        if (view->property("atYEnd").toBool())
            break;
        // The row cut by the view's bottom edge is the next page's first.
        view->setProperty("contentY", contentY + view->height() - 1);
    }
    QCOMPARE(next, expected.size());
}

// With a search text the list stands at its top: a new notice that matches
// lands on top, in view; one that comes while the mouse rests over the list
// waits above until the mouse leaves, then the list is back at its top.
void TestNoticesWidget::newMatchingRowLandsInViewUnderASearch()
{
    NoticeMap first;
    for (int uid = 1; uid <= 8; ++uid)
        first.insert(uid, noticeText(uid, 0, uid == 3 ? QStringLiteral("Тревожная кнопка 3") : QString()));
    deliver(first);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY_WITH_TIMEOUT(items("noticeEntry").size() >= 3, 3000);
    QQuickItem *listView = items("noticesListView").first();
    QTest::mouseMove(m_widget->quickWidget(), QPoint(-50, -50));
    m_widget->findChild<QLineEdit *>("searchEdit")->setText(QStringLiteral("тревож"));
    QCOMPARE(shownIds(), QList<int>{3});
    QTRY_COMPARE_WITH_TIMEOUT(listView->property("holdRows").toBool(), false, 2000);
    const auto topRow = [this, listView]() -> QString {
        const qreal contentY = listView->property("contentY").toReal();
        for (QQuickItem *entry : sortedByY(items("noticeEntry"))) {
            const qreal top = entry->y() - contentY;
            if (entry->isVisible() && top >= -1 && top < entry->height() / 2)
                return QuickItems::find(entry, "noticeTitle").first()->property("text").toString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(topRow(), QStringLiteral("Тревожная кнопка 3"), 3000);
    deliver({{9, noticeText(9)}, {10, noticeText(10, 0, QStringLiteral("Тревожная кнопка 10"))}}, false);
    QCOMPARE(shownIds(), (QList<int>{10, 3}));
    QTRY_COMPARE_WITH_TIMEOUT(topRow(), QStringLiteral("Тревожная кнопка 10"), 3000);
    QCOMPARE(m_widget->windowTitle(), QStringLiteral("Уведомлений:  2"));

    // The mouse over the rows: the one under it stays while another comes.
    QTest::mouseMove(m_widget->quickWidget(), listView->mapToScene({listView->width() / 2, 20}).toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(listView->property("holdRows").toBool(), true, 2000);
    deliver({{11, noticeText(11, 0, QStringLiteral("Тревожная кнопка 11"))}}, false);
    QCOMPARE(shownIds(), (QList<int>{11, 10, 3}));
    Quiet::wait();
    QCOMPARE(topRow(), QStringLiteral("Тревожная кнопка 10"));
    // It leaves: the list stood at its top, and is there again.
    QTest::mouseMove(m_widget->quickWidget(), QPoint(-50, -50));
    QTRY_COMPARE_WITH_TIMEOUT(topRow(), QStringLiteral("Тревожная кнопка 11"), 3000);
    QCOMPARE(listView->property("holdRows").toBool(), false);
    deliver({{12, noticeText(12, 0, QStringLiteral("Тревожная кнопка 12"))}}, false);
    QTRY_COMPARE_WITH_TIMEOUT(topRow(), QStringLiteral("Тревожная кнопка 12"), 3000);
}

void TestNoticesWidget::scrolledListKeepsItsRowsWhileNoticesArrive_data()
{
    QTest::addColumn<int>("notches");
    // The batches come one right after another, while the rows of the last
    // one still grow in, or each after the view stood still.
    QTest::addColumn<bool>("settled");
    // The mouse rests over the list for the first batches before it goes
    // to the map; else it goes there right after the wheel.
    QTest::addColumn<bool>("restsOnTheList");
    // Messages of one line, as alarms have, or of one to four lines.
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("six-notches-batches-one-after-another") << 6 << false << false << false;
    QTest::newRow("six-notches-batches-settled") << 6 << true << false << false;
    QTest::newRow("six-notches-one-line-rows") << 6 << false << false << true;
    QTest::newRow("one-notch-batches-one-after-another") << 1 << false << false << false;
    QTest::newRow("six-notches-mouse-resting-on-the-list") << 6 << false << true << false;
}

// The operator scrolled the list down with the wheel and moved the mouse
// away; notices pushed in batches land above. The rows in view stay where
// they are, and every notice is shown once, in order, newest on top.
void TestNoticesWidget::scrolledListKeepsItsRowsWhileNoticesArrive()
{
    QFETCH(int, notches);
    QFETCH(bool, settled);
    QFETCH(bool, restsOnTheList);
    QFETCH(bool, oneLine);
    QAbstractItemModelTester modelTester(m_widget->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(m_widget->proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto text = [oneLine](int id) {
        const int lines = oneLine ? 0 : id % 4;
        return noticeText(id, id % 4, QString(), QString(), QStringLiteral("ovlex.speed"),
                          QStringLiteral("Текст %1 ").arg(id)
                              + QStringLiteral("сообщение в несколько строк ").repeated(lines * 3));
    };
    NoticeMap first;
    for (int id = 1; id <= 30; ++id)
        first.insert(id, text(id));
    deliver(first);
    m_widget->button()->setChecked(true);
    // As small as it opens, two rows or three in view.
    m_widget->resize(400, 250);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY_WITH_TIMEOUT(items("noticeEntry").size() >= 3, 3000);
    waitUntilStill();
    QQuickItem *view = listView();
    const QPoint over = view->mapToScene({view->width() / 2, view->height() / 2}).toPoint();
    // One arrives while the mouse rests over the list at its top.
    QTest::mouseMove(m_widget->quickWidget(), over);
    QTRY_COMPARE_WITH_TIMEOUT(view->property("holdRows").toBool(), true, 2000);
    deliver({{31, text(31)}}, false);
    waitUntilStill();
    for (int notch = 0; notch < notches; ++notch) {
        QWheelEvent wheel(over, m_widget->quickWidget()->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // The view takes a notch only from a later event than the last.
        wheel.setTimestamp(ulong(1000 * (notch + 1)));
        QApplication::sendEvent(m_widget->quickWidget(), &wheel);
        waitUntilStill();
    }
    if (!restsOnTheList)
        QTest::mouseMove(m_widget->quickWidget(), QPoint(-50, -50));
    waitUntilStill();
    QVERIFY(view->property("contentY").toReal() > view->property("originY").toReal() + 1);
    QCOMPARE(view->property("holdRows").toBool(), true);
    const QStringList reading = rowsInView();

    // 20 new notices in eight pushes; one of them brings notice 33 again,
    // changed on the server: its row leaves its place for the top. One is
    // withdrawn on the way.
    QList<int> expected;
    for (int id = 31; id >= 1; --id)
        expected << id;
    const QList<QList<int>> batches{{32}, {33, 34, 35}, {36, 37}, {38}, {39, 40, 41, 42}, {43, 33}, {44, 45, 46, 47, 48},
                                    {49, 50, 51}};
    int uid = 32;
    for (const QList<int> &batch : batches) {
        NoticeMap pushed;
        for (int id : batch) {
            pushed.insert(uid++, text(id));
            expected.removeOne(id);
            expected.prepend(id);
        }
        deliver(pushed, false);
        if (settled)
            waitUntilStill();
        else
            Quiet::wait(Quiet::events);
        QCOMPARE(rowsInView(), reading);
        if (restsOnTheList && uid > 40)
            QTest::mouseMove(m_widget->quickWidget(), QPoint(-50, -50));
        // The server withdraws notice 37 (uid 37) above the rows in view.
        if (batch.contains(43)) {
            emit m_widget->manager()->removeNotice(37, false);
            expected.removeOne(37);
            Quiet::wait(Quiet::events);
            QCOMPARE(rowsInView(), reading);
        }
    }
    waitUntilStill();
    QCOMPARE(rowsInView(), reading);
    QCOMPARE(expected.size(), 50);
    QCOMPARE(shownIds(), expected);
    readThroughTheList(expected);
}

void TestNoticesWidget::buttonOffMarksEveryRowRead()
{
    deliver({{1, noticeText(1)}});
    deliver({{2, noticeText(2)}, {3, noticeText(3)}}, false);
    m_widget->setFilterNewOnly(true);
    QCOMPARE(shownIds(), (QList<int>{3, 2}));
    m_widget->button()->setChecked(true);
    QCOMPARE(m_widget->isVisible(), true);
    m_widget->button()->setChecked(false);
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(shownIds(), QList<int>{});
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 0"));
    m_widget->setFilterNewOnly(false);
    QCOMPARE(int(m_widget->model()->at(0).isNew), 0);
}

void TestNoticesWidget::titleClickAndMapLink()
{
    m_common.timeOffset = 3600;
    deliver({{1, noticeText(1, 0, "Без места")},
             {2, noticeText(2, 1, "С местом", R"({"name":"УАЗ","lon":"49.1","lat":"55.8","idEvent":"500"})")}});
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    waitForRows(2);
    QList<QQuickItem *> visibleLinks;
    for (QQuickItem *link : items("noticeMapLink")) {
        if (link->isVisible())
            visibleLinks << link;
    }
    QCOMPARE(visibleLinks.size(), 1);

    QSignalSpy map(m_widget, &NoticesWidget::showNoticePopup);
    click(visibleLinks.first());
    QCOMPARE(map.size(), 1);
    const QJsonObject event = map.at(0).at(0).toJsonObject();
    QCOMPARE(event.value("title").toString(), QStringLiteral("С местом"));
    QCOMPARE(event.value("timeString").toString(),
             QDateTime::fromSecsSinceEpoch(1700000002 + 3600).toString("hh:mm dd.MM.yy"));

    QSignalSpy clicked(m_widget, &NoticesWidget::onNoticeClicked);
    click(sortedByY(items("noticeTitle")).first());
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).toJsonObject().value("id").toInt(), 2);
    QCOMPARE(shownIds(), (QList<int>{2, 1}));
}

void TestNoticesWidget::importantNoticeStormIsOneBand()
{
    // A storm of alarms is one band that takes them all; every notice stays
    // in the list.
    const int count = 12;
    ImportantNoticeBand *band = m_widget->importantBand();
    for (int id = 1; id <= count; ++id)
        deliver({{id, noticeText(id, 0, QStringLiteral("Тревога %1").arg(id), R"({"important":true})")}}, false);
    QCOMPARE(m_window->findChildren<ImportantNoticeBand *>().size(), 1);
    QCOMPARE(shown(band), true);
    QCOMPARE(band->heldIds().size(), count);
    // The first arrival is shown until it is acknowledged; the rest wait.
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("Тревога 1"));
    QCOMPARE(band->findChild<QToolButton *>("importantNoticeMore")->text(), QStringLiteral("ещё 11"));
    QCOMPARE(band->findChild<QPushButton *>("importantNoticeAcknowledgeAll")->text(),
             QStringLiteral("Подтвердить все (12)"));
    // The list of the waiting ones in the order they came; a click shows one.
    auto *waiting = band->findChild<QMenu *>("importantNoticeWaiting");
    band->showWaiting();
    QCOMPARE(waiting->actions().size(), count - 1);
    QVERIFY(waiting->actions().first()->text().contains(QStringLiteral("Тревога 2")));
    QVERIFY(waiting->actions().last()->text().contains(QStringLiteral("Тревога 12")));
    // One more arrives: the band's height and its buttons stay; the list
    // as it opens next time has it last.
    const QRect acknowledgeAt = band->findChild<QPushButton *>("importantNoticeAcknowledge")->geometry();
    const int height = band->height();
    deliver({{count + 1, noticeText(count + 1, 0, QStringLiteral("Тревога %1").arg(count + 1),
                                    R"({"important":true})")}},
            false);
    QCOMPARE(band->height(), height);
    QCOMPARE(band->findChild<QPushButton *>("importantNoticeAcknowledge")->geometry(), acknowledgeAt);
    band->showWaiting();
    QCOMPARE(waiting->actions().size(), count);
    QVERIFY(waiting->actions().last()->text().contains(QStringLiteral("Тревога 13")));
    waiting->actions().at(3)->trigger();
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("Тревога 5"));
    band->showWaiting();
    QCOMPARE(waiting->actions().size(), count);
    waiting->close();
    // An acknowledgement shows the newest of the waiting ones.
    band->acknowledgeCurrent();
    QCOMPARE(band->findChild<ElidedLabel *>("importantNoticeTitle")->text(), QStringLiteral("Тревога 13"));
    QCOMPARE(band->heldIds().size(), count);
    QCOMPARE(m_widget->model()->rowCount(), count + 1);
    QCOMPARE(acknowledgedCount(), 0);
}

void TestNoticesWidget::serverTextsShownAsPlainText()
{
    const QString title = QStringLiteral("<b>Жирный</b> & <img src=x>");
    deliver({{1, noticeText(1, 0, title, QString(), "ovlex.<i>x</i>", "<a href='x'>ссылка</a>")}});
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_COMPARE_WITH_TIMEOUT(items("noticeTitle").size(), 1, 3000);
    QCOMPARE(items("noticeTitle").first()->property("text").toString(), title);
    QQuickItem *message = items("noticeMessage").first();
    QCOMPARE(message->property("text").toString(), QStringLiteral("<a href='x'>ссылка</a>"));
    QCOMPARE(message->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(items("noticeChannel").first()->property("text").toString(), QStringLiteral("#ovlex.<i>x</i>"));
}

void TestNoticesWidget::resetEmptiesTheList()
{
    deliver({{1, noticeText(1, 0, "a", R"({"important":1})")}, {2, noticeText(2, 0, "b", R"({"important":1})")}});
    ImportantNoticeBand *band = m_widget->importantBand();
    QCOMPARE(band->heldIds().size(), 2);
    band->showNotice(1);
    m_widget->button()->setEnabled(true);
    m_widget->reset();
    QCOMPARE(m_widget->model()->rowCount(), 0);
    QCOMPARE(m_widget->button()->isEnabled(), false);
    QCOMPARE(m_widget->button()->text(), QStringLiteral(" 0"));
    QCOMPARE(m_widget->manager()->isRunning(), false);
    // The important-notice window is not part of the list: it keeps what
    // waits for the operator, the same notice in front.
    QCOMPARE(band->heldIds(), (QList<int>{1, 2}));
    QCOMPARE(band->currentId(), 1);
    QCOMPARE(shown(band), true);
}

void TestNoticesWidget::restoreAllKeepsTheDockOpen()
{
    for (int id = 1; id <= 3; ++id)
        QVERIFY(insertRow(id, id));
    m_widget->manager()->clearQueue();
    m_widget->manager()->addTask(NoticesTask::Load, true);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(), (QList<int>{3, 2, 1}), 5000);
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_COMPARE_WITH_TIMEOUT(items("restoreAllLink").size(), 1, 3000);
    QSignalSpy visibility(m_widget, &QDockWidget::visibilityChanged);

    // "Показать всё" reloads the list: the dock stays open while it is empty
    // and the notices come again.
    click(items("restoreAllLink").first());
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(m_widget->button()->isChecked(), true);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(), (QList<int>{3, 2, 1}), 5000);
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(visibility.count(), 0);

    // Nothing stored at all: open, saying so.
    QVERIFY(exec("delete from notices"));
    click(items("restoreAllLink").first());
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->manager()->queuedTasks().isEmpty(), true, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(items("noticesNothingFound").first()->isVisible(), true, 2000);
    QCOMPARE(items("noticesNothingFound").first()->property("text").toString(), QStringLiteral("Уведомлений нет"));
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(m_widget->button()->isChecked(), true);
}

void TestNoticesWidget::dockOpenAtAResetOpensAgainAtTheStart()
{
    deliver({{1, noticeText(1)}, {2, noticeText(2)}});
    m_widget->button()->setEnabled(true);
    m_widget->button()->setChecked(true);
    QCOMPARE(m_widget->isVisible(), true);

    // A lost connection: nothing to list until the next login, so the dock
    // closes, also through a second reset before the login.
    m_widget->reset();
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->isEnabled(), false);
    m_widget->reset();
    QCOMPARE(m_widget->isVisible(), false);
    m_widget->start();
    QCOMPARE(m_widget->isVisible(), true);
    QCOMPARE(m_widget->button()->isChecked(), true);
    QCOMPARE(m_widget->button()->isEnabled(), true);
    // The list fills as the notices come, the dock open all along.
    deliver({{1, noticeText(1)}});
    QCOMPARE(shownIds(), QList<int>{1});
    QCOMPARE(m_widget->isVisible(), true);

    // A dock the operator had closed stays closed.
    m_widget->button()->setChecked(false);
    m_widget->reset();
    m_widget->start();
    QCOMPARE(m_widget->isVisible(), false);
    QCOMPARE(m_widget->button()->isChecked(), false);
}

void TestNoticesWidget::dockPlacedAtTheMapsBottomRightWithinIt()
{
    // The map lies right of a side dock and below the alarms' rows.
    m_window->resize(1280, 720);
    m_map->setGeometry(360, 220, 920, 480);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    deliver({{1, noticeText(1)}, {2, noticeText(2)}});
    m_widget->resize(400, 600);
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    const auto mapArea = [this] { return QRect(m_map->mapToGlobal(QPoint(0, 0)), m_map->size()); };
    // Taller than the map: it shrinks to fit, at the map's bottom right.
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);
    QVERIFY(mapArea().contains(m_widget->frameGeometry()));
    QCOMPARE(m_widget->width(), 400);

    // The window grows (the map with it): the dock keeps its corner.
    m_window->resize(1600, 1000);
    m_map->setGeometry(360, 220, 1240, 760);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);
    // The map shrinks (another dock opened beside it): still within it.
    m_map->setGeometry(360, 420, 1240, 300);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);
    QVERIFY(mapArea().contains(m_widget->frameGeometry()));
    // A cramped map (the charts under it, the alarms above): lower than usual
    // rather than over them.
    m_map->setGeometry(360, 420, 1240, 200);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);
    QVERIFY(mapArea().contains(m_widget->frameGeometry()));
    // Too small even for that: from the map's top down, never over the
    // window's title and menus above it.
    m_map->setGeometry(360, 420, 1240, 100);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().top(), mapArea().top(), 2000);
    QVERIFY(m_widget->height() < NoticesWidget::MinimumHeight);
    // Room again: its usual least size is back.
    m_map->setGeometry(360, 220, 1240, 760);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->minimumHeight(), NoticesWidget::MinimumHeight, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);
    // The window is moved (by the window manager, or the operator): the dock goes with the map.
    const QPoint movedFrom = mapArea().bottomRight();
    m_window->move(m_window->pos() + QPoint(-40, -30));
    QTRY_VERIFY_WITH_TIMEOUT(mapArea().bottomRight() != movedFrom, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(m_widget->frameGeometry().bottomRight(), mapArea().bottomRight(), 2000);

    // Hidden, it is left where it is.
    m_widget->button()->setChecked(false);
    const QPoint hiddenAt = m_widget->pos();
    m_map->setGeometry(0, 0, 1600, 1000);
    Quiet::wait(Quiet::events);
    QCOMPARE(m_widget->pos(), hiddenAt);
}

void TestNoticesWidget::dockKeepsTheMapsCorner_data()
{
    QTest::addColumn<QRect>("map");
    // The dock's size, and the edges its frame keeps: the map's right and
    // bottom, else the window's left or the map's top.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("edges");
    const int corner = Qt::AlignRight | Qt::AlignBottom;
    QTest::newRow("room-for-it") << QRect(360, 220, 920, 480) << QSize(400, 300) << corner;
    // Narrower than the dock (the crew tasks beside it): at the map's corner,
    // reaching left over the dock beside it, at its least width.
    QTest::newRow("narrower-than-the-dock") << QRect(700, 220, 200, 480) << QSize(350, 300) << corner;
    QTest::newRow("109-px-map") << QRect(700, 220, 109, 480) << QSize(350, 300) << corner;
    // A narrow map at the window's left edge: within the window.
    QTest::newRow("narrow-at-the-windows-left-edge")
        << QRect(0, 220, 200, 480) << QSize(350, 300) << int(Qt::AlignLeft | Qt::AlignBottom);
    // Lower than its cramped height: from the map's top down.
    QTest::newRow("lower-than-its-cramped-height")
        << QRect(360, 420, 920, 100) << QSize(400, NoticesWidget::CrampedMinimumHeight)
        << int(Qt::AlignRight | Qt::AlignTop);
}

// Opened from its button, the dock stands at the map area's bottom right
// corner, wherever the map lies and however small it is, and not anywhere
// else to stay off the docks beside a narrow map.
void TestNoticesWidget::dockKeepsTheMapsCorner()
{
    QFETCH(QRect, map);
    QFETCH(QSize, size);
    QFETCH(int, edges);
    m_window->resize(1280, 720);
    m_map->setGeometry(map);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    deliver({{1, noticeText(1)}, {2, noticeText(2)}});
    m_widget->resize(400, 300);
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    const auto check = [&] {
        const QRect frame = m_widget->frameGeometry().translated(-m_window->mapToGlobal(QPoint(0, 0)));
        const QString where = QStringLiteral("frame %1, map %2").arg(QTest::toString(frame), QTest::toString(map));
        QCOMPARE(m_widget->size(), size);
        if (edges & Qt::AlignRight)
            QVERIFY2(frame.right() == map.right(), qPrintable(where));
        else
            QVERIFY2(frame.left() == 0, qPrintable(where));
        if (edges & Qt::AlignBottom)
            QVERIFY2(frame.bottom() == map.bottom(), qPrintable(where));
        else
            QVERIFY2(frame.top() == map.top(), qPrintable(where));
    };
    check();
    // It stays there.
    Quiet::wait(Quiet::events);
    check();
}

QTEST_MAIN(TestNoticesWidget)
#include "tst_noticeswidget.moc"
