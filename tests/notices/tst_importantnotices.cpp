#include "noticeswidgetfixture.h"

// The important notices in the band at the window's foot, as the dock hands
// them over: one band for every one, the one in front kept through outages
// and restarts (in the cache), the presses it takes and the ones it answers,
// acknowledgements written off the window thread.
class TestImportantNotices : public NoticesWidgetFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { initFixtureCase(); }
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void importantNoticesShareOneBand();
    void typingLandsWhileImportantNoticesArrive();
    void aQuestionLeavesTheBandInSight_data();
    void aQuestionLeavesTheBandInSight();
    void aPressThatWouldNotCountIsAnswered();
    void waitingListInTimeOrder();
    void frontKeptInTheCache_data();
    void frontKeptInTheCache();
    void acknowledgedWhileTheCacheIsClosed_data();
    void acknowledgedWhileTheCacheIsClosed();
    void buttonsKeepTheirPlacesWhateverArrives();
    void buttonsTakeOnlyWhatWasListed_data();
    void buttonsTakeOnlyWhatWasListed();
    void acknowledgingDoesNotWaitForTheCacheLock();
    void acknowledgedNoticesAreStoredAndNotShownAgain();
    void withdrawnImportantNoticeLeavesTheBand();
    void importantNoticeStormIsOneBand();
};

void TestImportantNotices::importantNoticesShareOneBand()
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

void TestImportantNotices::typingLandsWhileImportantNoticesArrive()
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

void TestImportantNotices::aQuestionLeavesTheBandInSight_data()
{
    QTest::addColumn<Qt::WindowModality>("modality");
    // The alarms' engine-lock question is a window-modal box of the window.
    QTest::newRow("window-modal-engine-lock-question") << Qt::WindowModal;
    QTest::newRow("application-modal-question") << Qt::ApplicationModal;
}

// While the operator answers a question, the band stays where it is, in
// sight, and counts what comes; the answer goes to the question, and the
// typing to the main window afterwards.
void TestImportantNotices::aQuestionLeavesTheBandInSight()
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
void TestImportantNotices::aPressThatWouldNotCountIsAnswered()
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

void TestImportantNotices::waitingListInTimeOrder()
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

void TestImportantNotices::frontKeptInTheCache_data()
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
void TestImportantNotices::frontKeptInTheCache()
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

void TestImportantNotices::acknowledgedWhileTheCacheIsClosed_data()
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
void TestImportantNotices::acknowledgedWhileTheCacheIsClosed()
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

void TestImportantNotices::buttonsKeepTheirPlacesWhateverArrives()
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

void TestImportantNotices::buttonsTakeOnlyWhatWasListed_data()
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

void TestImportantNotices::buttonsTakeOnlyWhatWasListed()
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

void TestImportantNotices::acknowledgingDoesNotWaitForTheCacheLock()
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

void TestImportantNotices::acknowledgedNoticesAreStoredAndNotShownAgain()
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

void TestImportantNotices::withdrawnImportantNoticeLeavesTheBand()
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

void TestImportantNotices::importantNoticeStormIsOneBand()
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

QTEST_MAIN(TestImportantNotices)
#include "tst_importantnotices.moc"
