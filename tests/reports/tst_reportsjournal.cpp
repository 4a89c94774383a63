/*
 * Drives the journal's QML page through a ReportsFixture and compares what the rows show with the
 * jobs in the queue. Before each test a new fixture is built, a template and a format are picked
 * and the reports tab is made current. Jobs with a chosen status go into the model, the page is
 * read back by item name, and clicks land on the centre of an item. The page may follow the model
 * a little later, so changes are awaited with QTRY_COMPARE.
 */
#include <QAction>
#include <QQuickItem>
#include <QQuickWidget>

#include "qmltreemodel/qmltreeproxymodel.h"
#include "quickitems.h"
#include "stores/reportresult.h"
#include "reports/reportsjobswidget.h"
#include "reportsfixture.h"

namespace {

// Null for a missing item and also for a name found more than once, so a doubled item fails a test
// as a lost one does.
QQuickItem *only(QQuickItem *from, const QString &name)
{
    const QList<QQuickItem *> items = QuickItems::find(from, name);
    return items.size() == 1 ? items.first() : nullptr;
}

// The status area of each row in row order: what it shows.
QStringList statusTexts(QQuickItem *root)
{
    QList<QQuickItem *> rows = QuickItems::find(root, QStringLiteral("reportsRow"));
    // The position on the page decides the order, so index 0 is the topmost row however the search
    // returned them.
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    QStringList texts;
    for (QQuickItem *row : rows) {
        QQuickItem *status = only(row, QStringLiteral("statusText"));
        QQuickItem *link = only(row, QStringLiteral("openLink"));
        QQuickItem *bar = only(row, QStringLiteral("progressBar"));
        // A row without exactly one of each part gives "?", which matches no expected text.
        // Otherwise the first visible part in the order text, link, bar speaks for the row.
        if (!status || !link || !bar)
            texts.append(QStringLiteral("?"));
        else if (status->isVisible())
            texts.append(status->property("text").toString());
        else if (link->isVisible())
            texts.append(QStringLiteral("link:") + link->property("text").toString());
        else if (bar->isVisible())
            texts.append(QStringLiteral("bar:%1").arg(bar->property("value").toInt()));
        else
            texts.append(QStringLiteral("-"));
    }
    return texts;
}

} // namespace

// The report journal's QML page over the jobs: what each row shows, and what
// its links and buttons do.
class TstReportsJournal : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        f = std::make_unique<ReportsFixture>();
        m_trips = f->writeTemplate(QStringLiteral("trips"), QStringLiteral("Поездки"),
                                   QStringLiteral("std_trips_parkings"), QString());
        f->makeTab(f->fakeProgramFolder());
        f->tab->form()->selectTemplate(m_trips);
        for (QAction *action : f->tab->form()->formatsMenu()->actions()) {
            if (action->text() == QStringLiteral("Просмотр"))
                action->trigger();
        }
        // The menu's "Просмотр" has the code "lm", which addJob() also gives its jobs. If the
        // entry was not ticked, the failure here keeps the test itself from running.
        QCOMPARE(f->tab->form()->formatCode(), QStringLiteral("lm"));
        // rowsShowTheJobs() sees a row go to "Запуск.." and back, so this delay has to end within
        // the five seconds that QTRY_COMPARE waits by default.
        f->tab->output()->setOpeningDelay(300);
        f->tabs->setCurrentIndex(ReportsTab::ReportsTabIndex);
        m_view = f->tab->jobsWidget()->view();
        QVERIFY(m_view->rootObject());
        // A fixed size keeps the checks of text width independent of the window's layout.
        m_view->resize(420, 400);
    }
    // m_view was taken from this fixture's tab, so init() has to fetch it anew for the next test.
    void cleanup() { f.reset(); }

    void rowsShowTheJobs()
    {
        // A status out of -1..101 shows as progress, clamped into the bar.
        const QList<int> statuses = {0, 40, 100, -1, 101, 150, -5};
        for (int status : statuses)
            addJob(status);
        QQuickItem *root = m_view->rootObject();
        // The values 0, 100, -1 and 101 have displays of their own. 150 and -5 have none and fall
        // to the bar, cut to 100 and 0.
        QTRY_COMPARE(statusTexts(root), QStringList({"В очереди", "bar:40", "link:Открыть", "Нет данных", "Запуск..",
                                                     "bar:100", "bar:0"}));
        // Every state fits its area: nothing is cut or runs over its neighbours.
        for (QQuickItem *row : QuickItems::find(root, QStringLiteral("reportsRow"))) {
            QQuickItem *area = only(row, QStringLiteral("statusArea"));
            QVERIFY(area);
            const auto *linkText = only(row, QStringLiteral("openLink"))->property("linkText").value<QQuickItem *>();
            QVERIFY(linkText);
            QCOMPARE(linkText->property("truncated").toBool(), false);
            // The link needs 5 more than its text is wide, so text that is not truncated could
            // still run over the area.
            QVERIFY(linkText->property("implicitWidth").toReal() + 5 <= area->width());
            QVERIFY(only(row, QStringLiteral("statusText"))->property("implicitWidth").toReal() <= area->width());
        }
        // Of the seven statuses just 0 and 40 count as unfinished. 150 and -5 draw a bar too but
        // stay out of the count.
        QCOMPARE(only(root, QStringLiteral("queueText"))->property("text").toString(),
                 QStringLiteral("Обработка, осталось: 2 отчет(ов)"));
        QCOMPARE(only(root, QStringLiteral("queueBar"))->isVisible(), true);
        QList<QQuickItem *> names = QuickItems::find(root, QStringLiteral("nameText"));
        QCOMPARE(names.first()->property("text").toString(), QStringLiteral("Поездки"));
        // The tags in the target's name must reach the item as written, neither stripped nor
        // escaped.
        QCOMPARE(QuickItems::find(root, QStringLiteral("targetText")).first()->property("text").toString(),
                 QStringLiteral("Камаз <b>1</b>"));
        // The format the job writes, beside its name.
        QCOMPARE(QuickItems::find(root, QStringLiteral("formatText")).first()->property("text").toString(),
                 QStringLiteral("Просмотр"));
        f->tab->queue()->jobsModel()->onProgressChanged(77, 2);
        QTRY_COMPARE(statusTexts(root).at(1), QStringLiteral("bar:77"));

        // "Открыть" hands the job to the generator and shows "Запуск.." a while.
        QSignalSpy opened(f->tab->jobsWidget(), &ReportsJobsWidget::openJob);
        // The third row is the job with status 100, so its link is visible and the signal must
        // carry id 3.
        click(rowItem(2, QStringLiteral("openLink")));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toInt(), 3);
        QCOMPARE(f->started.size(), 1);
        // Two waits on the same row: the first catches the launch state, the second its end after
        // the opening delay.
        QTRY_COMPARE(statusTexts(root).at(2), QStringLiteral("Запуск.."));
        QTRY_COMPARE(statusTexts(root).at(2), QStringLiteral("link:Открыть"));
    }

    void buttonsRemoveAndClear()
    {
        // The jobs get ids 1 to 4 in this order, so the top row is job 1.
        for (int status : {0, 40, 100, -1})
            addJob(status);
        QQuickItem *root = m_view->rootObject();
        QTRY_COMPARE(statusTexts(root).size(), 4);

        // Without a run in progress the remove button removes at once.
        click(rowItem(0, QStringLiteral("removeButton")));
        QTRY_COMPARE(statusTexts(root), QStringList({"bar:40", "link:Открыть", "Нет данных"}));
        QCOMPARE(f->tab->queue()->jobsModel()->jobById(1), static_cast<ReportJob *>(nullptr));

        // Cancelling drops the unfinished job at 40 and spares those at 100 and -1. With nothing
        // left to wait for, the queue bar hides.
        click(only(root, QStringLiteral("cancelLink")));
        QTRY_COMPARE(statusTexts(root), QStringList({"link:Открыть", "Нет данных"}));
        QTRY_COMPARE(only(root, QStringLiteral("queueBar"))->isVisible(), false);

        // A command the tab does not know is logged and leaves both jobs in place.
        QTest::ignoreMessage(QtDebugMsg, "[ReportsTab] Unknown command reload");
        emit f->tab->jobsWidget()->doAction(QStringLiteral("reload"));
        QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 2);

        // Clearing takes the finished jobs as well, unlike the cancel link.
        click(only(root, QStringLiteral("clearButton")));
        QTRY_COMPARE(statusTexts(root), QStringList());
        QCOMPARE(f->tab->queue()->jobsModel()->jobs().size(), 0);
    }

private:
    void addJob(int status)
    {
        auto *job = new ReportJob;
        job->request.set_name("Поездки");
        job->request.set_timestart(1772668800);
        job->request.set_timeend(1772668800 + 86400);
        job->targetName = QStringLiteral("Камаз <b>1</b>");
        job->templateFile = m_trips;
        job->format = QStringLiteral("lm");
        job->resultFile = ReportsLib::tempDatabasePath();
        // A small file stands at the result path, so a finished job has something behind its link.
        ReportsFixture::writeFile(job->resultFile, "db");
        const int id = f->tab->queue()->jobsModel()->appendJob(job);
        // The status is set after the append because the id it is addressed by is given there.
        f->tab->queue()->jobsModel()->onProgressChanged(status, id);
    }

    // Gives null when the page has fewer rows; click() then reports the failure.
    QQuickItem *rowItem(int row, const QString &name)
    {
        QList<QQuickItem *> rows = QuickItems::find(m_view->rootObject(), QStringLiteral("reportsRow"));
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return row < rows.size() ? only(rows.at(row), name) : nullptr;
    }

    // On a null item QVERIFY leaves just this helper: the failure is recorded, but the calling
    // test runs on. The mouse event takes view coordinates, so the item's centre is mapped to the
    // scene first.
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, centre);
    }

    std::unique_ptr<ReportsFixture> f;
    QQuickWidget *m_view = nullptr;
    QString m_trips;
};

// The widgets and the QML view need a GUI application, which this main creates.
QTEST_MAIN(TstReportsJournal)
#include "tst_reportsjournal.moc"
