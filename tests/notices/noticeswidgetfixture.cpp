/*
 * Stands the notices widget up on a temporary cache, feeds it notices and reads back what its Qt
 * Quick list really shows. initFixture opens the cache and builds the window before createWidget,
 * which needs both, and cleanupFixture takes them down again. Notices enter through the manager's
 * signals, and the checks then look at the delegates on the screen, whose title and message must
 * carry the notice's id for rowsInView to name them.
 */
#include "noticeswidgetfixture.h"

void NoticesWidgetFixture::initFixtureCase()
{
    HintLabel::setDurationsForTest(1, 1);
    // A button takes what it shows at once, unless a test says otherwise.
    PressSettle::setSettleTimeForTest(0);
}

void NoticesWidgetFixture::initFixture()
{
    m_dir = new QTemporaryDir;
    // A failed check leaves only this function; m_widget then stays null, which cleanupFixture can
    // delete all the same.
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

// Overwrites m_widget, so an earlier widget has to be deleted before another call.
void NoticesWidgetFixture::createWidget()
{
    m_widget = new NoticesWidget(nullptr, &m_account, m_settings.get(), &m_common, m_hints, m_window.get());
    m_widget->setAnchorWidget(m_map);
    m_widget->setFloatingWindows(m_floating);
    m_widget->setSoundPlayer([this](const QString &file) { m_played << file; });
    QVERIFY(m_widget->init());
    m_widget->resize(400, 500);
    // At the window's foot, as the main window has it.
    ImportantNoticeBand *band = m_widget->importantBand();
    // The band keeps its hinted height and ends at the window's bottom: a hint of 40 in the 700
    // high window puts its top at 660.
    const int height = band->sizeHint().height();
    band->setGeometry(0, m_window->height() - height, m_window->width(), height);
}

void NoticesWidgetFixture::cleanupFixture()
{
    // Both are set through static calls and would otherwise carry over from one test into the
    // next.
    PressSettle::setSettleTimeForTest(0);
    PressSettle::setClockForTest(nullptr);
    // The widget goes first, as it was given plain pointers to the settings, the hints and the
    // window. The folder goes last, after the cache in it is closed.
    delete m_widget;
    m_widget = nullptr;
    m_window.reset();
    m_settings.reset();
    CacheDatabase::close();
    delete m_dir;
    m_dir = nullptr;
}

// The map hands the notices over in ascending order of uid, whatever order the test wrote them in.
void NoticesWidgetFixture::deliver(const NoticeMap &notices, bool restore)
{
    NoticeRecords records;
    for (auto it = notices.constBegin(); it != notices.constEnd(); ++it)
        records.append(recordOf(it.key(), it.value(), !restore));
    deliverRecords(records);
}

void NoticesWidgetFixture::deliverRecords(const NoticeRecords &notices)
{
    // The manager's signals are raised by hand, the notices before the end of the load.
    emit m_widget->manager()->newNotices(notices);
    emit m_widget->manager()->taskComplited(NoticesTask::Load, true);
}

QList<int> NoticesWidgetFixture::shownIds() const
{
    QList<int> ids;
    NoticesFilterModel *proxy = m_widget->proxy();
    for (int row = 0; row < proxy->rowCount(); ++row)
        ids << proxy->noticeAt(row)->id;
    return ids;
}

void NoticesWidgetFixture::click(QQuickItem *item)
{
    // The centre is taken in scene coordinates and used as a point of the quick widget, so the
    // item must be scrolled into view.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_widget->quickWidget(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void NoticesWidgetFixture::waitForRows(int rows)
{
    QTRY_COMPARE_WITH_TIMEOUT(items("noticeEntry").size(), rows, 3000);
    for (QQuickItem *entry : items("noticeEntry"))
        QTRY_COMPARE_WITH_TIMEOUT(entry->scale(), 1.0, 3000);
}

// Scene positions are compared, so items under different parents sort correctly too.
QList<QQuickItem *> NoticesWidgetFixture::sortedByY(QList<QQuickItem *> list)
{
    std::sort(list.begin(), list.end(),
              [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    return list;
}

void NoticesWidgetFixture::type(char key)
{
    QWindow *focused = QGuiApplication::focusWindow();
    QVERIFY(focused);
    QTest::keyClick(focused, key);
}

void NoticesWidgetFixture::pushImportant(int id)
{
    deliver({{id, noticeText(id, 3, QStringLiteral("Тревога %1").arg(id), R"({"name":"УАЗ","important":true})")}},
            false);
}

// Returns the line even when the window did not become active; the failure is then already
// recorded.
QLineEdit *NoticesWidgetFixture::focusQuickSearch()
{
    auto *search = new QLineEdit(m_window.get());
    search->setObjectName("quickSearch");
    search->setPlaceholderText(QStringLiteral("Быстрый поиск"));
    search->setGeometry(10, 10, 200, 24);
    search->raise();
    m_window->show();
    m_window->activateWindow();
    // QVERIFY returns without a value, which this function cannot do, hence the lambda around it.
    [&] { QVERIFY(QTest::qWaitForWindowActive(m_window.get())); }();
    search->setFocus();
    return search;
}

QStringList NoticesWidgetFixture::rowsInView() const
{
    QQuickItem *view = listView();
    const qreal contentY = view->property("contentY").toReal();
    QList<QPair<qreal, QString>> rows;
    for (QQuickItem *entry : items("noticeEntry")) {
        // Rows that grow in are scaled: their place is read unscaled.
        const qreal top = entry->y() - contentY;
        // A row cut by an edge counts, one that only touches it does not: with contentY 120, a row
        // at 100 of height 50 has its top at -20 and is kept, while one of height 20 is dropped.
        if (!entry->isVisible() || top + entry->height() <= 0 || top >= view->height())
            continue;
        const QString title = QuickItems::find(entry, "noticeTitle").first()->property("text").toString();
        const QString message = QuickItems::find(entry, "noticeMessage").first()->property("text").toString();
        // The title and the message of one delegate are of one notice.
        const QString id = title.section(' ', -1);
        // "Уведомление 7" with "Текст 7" gives "7"; with "Текст 8" it gives "Уведомление 7/Текст
        // 8", which no expected id matches.
        rows.append({top, message.section(' ', 1, 1) == id ? id : title + "/" + message.section(' ', 0, 1)});
    }
    std::sort(rows.begin(), rows.end());
    QStringList shown;
    for (const auto &row : rows)
        shown << QStringLiteral("%1@%2").arg(row.second).arg(qRound(row.first));
    return shown;
}

void NoticesWidgetFixture::waitUntilStill()
{
    // The view makes and drops delegates meanwhile: they are looked up anew.
    const auto still = [this] {
        if (listView()->property("moving").toBool())
            return false;
        const QList<QQuickItem *> entries = items("noticeEntry");
        return std::all_of(entries.begin(), entries.end(), [](QQuickItem *entry) { return entry->scale() == 1.0; });
    };
    // The lambda runs anew on each try, so no pointer to a dropped delegate is kept between tries.
    // A list without rows counts as still.
    QTRY_VERIFY_WITH_TIMEOUT(still(), 3000);
}

void NoticesWidgetFixture::readThroughTheList(const QList<int> &expected)
{
    QQuickItem *view = listView();
    QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    // How many of the expected notices have been read so far, which is also the index of the next
    // unread one.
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
        // Picked by the same visibility test as entries and also ordered from the top, so index i
        // means the same row in both.
        const QStringList rows = rowsInView();
        const int first = expected.indexOf(rows.first().section('@', 0, 0).toInt());
        // A page may repeat rows already read but not skip any: after seven rows next is 7, so a
        // page may start at index 6 or 7, while 8 would mean a row was missed.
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
    // Also fails when the pages ran out before the end of the list was reached.
    QCOMPARE(next, expected.size());
}
