#include "noticeswidgetfixture.h"

// The notices dock: batches shown newest on top, the count on the status-bar
// button, filters, closing, clearing and restoring, the arrival sound and
// toast, the map link and where the dock stands.
class TestNoticesWidget : public NoticesWidgetFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixtureCase(); }
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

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
    void noticesFromTheCacheAreNotAnnounced();
    void clearedSearchShowsEveryNoticeOnce();
    void emptyListIsNotANothingFound();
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
};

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
    // The dock's size (a width of 0: its cramped width, less its frame for
    // -1: the map's width), and the edges its frame keeps: the map's right
    // and bottom, else the window's left or the map's top.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("edges");
    // It leaves the map no room beside it for a toast: it stands above the
    // toasts' strip at the map's foot.
    QTest::addColumn<bool>("strip");
    const int corner = Qt::AlignRight | Qt::AlignBottom;
    QTest::newRow("room-for-it") << QRect(360, 220, 920, 480) << QSize(400, 300) << corner << false;
    // Narrower than the dock's usual least width (the crew tasks beside it):
    // narrowed to fit, within the map.
    QTest::newRow("narrower-than-its-least-width")
        << QRect(700, 220, NoticesWidget::MinimumWidth - 20, 480) << QSize(-1, 300) << corner << true;
    // Narrower than even its cramped width: at the map's right, reaching
    // left over the dock beside it, at its cramped width.
    QTest::newRow("narrower-than-the-dock") << QRect(700, 220, 200, 480) << QSize(0, 300) << corner << true;
    QTest::newRow("109-px-map") << QRect(700, 220, 109, 480) << QSize(0, 300) << corner << true;
    // A narrow map at the window's left edge: within the window.
    QTest::newRow("narrow-at-the-windows-left-edge")
        << QRect(0, 220, 200, 480) << QSize(0, 300) << int(Qt::AlignLeft | Qt::AlignBottom) << true;
    // Lower than its cramped height: from the map's top down, no room for a strip.
    QTest::newRow("lower-than-its-cramped-height")
        << QRect(360, 420, 920, 100) << QSize(400, NoticesWidget::CrampedMinimumHeight)
        << int(Qt::AlignRight | Qt::AlignTop) << false;
}

// Opened from its button, the dock stands at the map area's bottom right
// corner, wherever the map lies and however small it is, narrowed to fit a
// narrow map where its filters still fit, and not anywhere else to stay off
// the docks beside a narrow map.
void TestNoticesWidget::dockKeepsTheMapsCorner()
{
    QFETCH(QRect, map);
    QFETCH(QSize, size);
    QFETCH(int, edges);
    QFETCH(bool, strip);
    m_window->resize(1280, 720);
    m_map->setGeometry(map);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    deliver({{1, noticeText(1)}, {2, noticeText(2)}});
    m_widget->resize(400, 300);
    m_widget->button()->setChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QVERIFY2(m_widget->crampedWidth() < NoticesWidget::MinimumWidth - 20,
             qPrintable(QString::number(m_widget->crampedWidth())));
    const QSize frameSize = m_widget->frameGeometry().size() - m_widget->size();
    if (size.width() == 0)
        size.setWidth(m_widget->crampedWidth());
    else if (size.width() == -1)
        size.setWidth(map.width() - frameSize.width());
    const auto check = [&] {
        const QRect frame = m_widget->frameGeometry().translated(-m_window->mapToGlobal(QPoint(0, 0)));
        const QString where = QStringLiteral("frame %1, map %2").arg(QTest::toString(frame), QTest::toString(map));
        QCOMPARE(m_widget->size(), size);
        if (edges & Qt::AlignRight)
            QVERIFY2(frame.right() == map.right(), qPrintable(where));
        else
            QVERIFY2(frame.left() == 0, qPrintable(where));
        // Two toasts' room below it (or what is left above its cramped height).
        const int below = strip ? qMax(0, qMin(m_hints->stripHeight(2), map.height() - frameSize.height()
                                                                          - NoticesWidget::CrampedMinimumHeight))
                                : 0;
        QVERIFY(!strip || below == m_hints->stripHeight(2));
        if (edges & Qt::AlignBottom)
            QVERIFY2(frame.bottom() == map.bottom() - below, qPrintable(where));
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
