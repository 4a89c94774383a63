#include <QtTest>

#include <QDateTime>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>

#include "cachefiles.h"
#include "cutshortstart.h"
#include "localdatabase/freshcopy.h"
#include "localdatabase/localdatabase.h"
#include "notice.pb.h"
#include "stores/noticestore.h"

namespace {

const QString NoticesConnection = QStringLiteral("NoticesThread");

PBNotice notice(int id, int idUpdate, quint32 time)
{
    PBNotice n;
    n.set_id(id);
    n.set_idupdate(idUpdate);
    n.set_channel("geozones.in");
    n.set_time(time);
    n.set_ttl(0);
    n.set_title(QStringLiteral("КАМАЗ %1 въехал в зону").arg(id).toStdString());
    n.set_message("Парк");
    n.set_senderdata("{}");
    return n;
}

PBNoticeList listOf(const QList<PBNotice> &notices)
{
    PBNoticeList list;
    for (const PBNotice &n : notices)
        *list.add_notices() = n;
    return list;
}

const QString NoLongerFresh = QStringLiteral("[Init database] The operator's own rows are written: no longer a fresh copy:");

// The info lines logged while it lives.
class InfoLog
{
public:
    InfoLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&InfoLog::handle);
    }
    ~InfoLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    bool contains(const QString &start) const
    {
        for (const QString &line : m_lines)
            if (line.startsWith(start))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        s_current->m_lines << text;
        if (s_current->m_previous)
            s_current->m_previous(type, context, text);
    }

    static inline InfoLog *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

}

// The mark of a fresh copy of the cache: which writes take it away, and
// which file it speaks for.
class TestFreshCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serversWithdrawalOfAShownNoticeLeavesTheCopyFresh();
    void markSpeaksOnlyForTheCopyItWasMadeFor_data();
    void markSpeaksOnlyForTheCopyItWasMadeFor();
    void freshCopyCutShortIsNeverKeptForTheOperator_data();
    void freshCopyCutShortIsNeverKeptForTheOperator();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFreshCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(file("data")));
}

void TestFreshCopy::cleanup()
{
    LocalDatabase::closeDatabase(NoticesConnection);
    QThreadPool::globalInstance()->waitForDone();
    m_dir.reset();
}

// A notice on display that the server withdraws is closed by the notices
// thread itself: the copy stays fresh through it, and goes with the first
// notice the operator closes.
void TestFreshCopy::serversWithdrawalOfAShownNoticeLeavesTheCopyFresh()
{
    const QString path = file("data/mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    QCOMPARE(FreshCopy::isMarked(path), true);
    QVERIFY(LocalDatabase::openConnection(NoticesConnection, path));
    NoticeStore store(NoticesConnection);
    const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());

    InfoLog log;
    QVERIFY(store.store(listOf({notice(301, 5, now), notice(302, 6, now)})));
    NoticeStore::Batch shown = store.load(NoticeStore::Cursor(), 0);
    QCOMPARE(shown.notices.size(), 2);
    PBNotice withdrawal;
    withdrawal.set_id(301);
    withdrawal.set_idupdate(7);
    withdrawal.set_channel("geozones.in");
    withdrawal.set_timeremoved(now + 1);
    QVERIFY(store.store(listOf({withdrawal})));
    const NoticeStore::Batch next = store.load(shown.cursor, shown.uidCounter);
    QCOMPARE(next.withdrawnUids, QList<int>{shown.notices.at(0).uid});
    QCOMPARE(Raw(path).text("select f_closed || ':' || coalesce(uid, 'none') from notices where id = 301"),
             QStringLiteral("1:none"));
    QCOMPARE(FreshCopy::isMarked(path), true);
    QCOMPARE(log.contains(NoLongerFresh), false);

    // The operator closes the other one.
    QVERIFY(store.close(shown.notices.at(1).localId));
    QCOMPARE(FreshCopy::isMarked(path), false);
    QCOMPARE(log.contains(NoLongerFresh), true);
}

void TestFreshCopy::markSpeaksOnlyForTheCopyItWasMadeFor_data()
{
    // What stands at the cache's place beside the mark when it is damaged:
    // "the-copy" (the one the mark was made for), "earlier-release" (an
    // earlier release's own file, acknowledgements in it, put there by that
    // release, which knows no marks), "another-copy" (a fresh copy made for
    // another place) or "the-copy-marked-by-an-earlier-release" (the mark
    // names no copy).
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the-copy-itself") << "the-copy" << false;
    QTest::newRow("an-earlier-releases-file") << "earlier-release" << true;
    QTest::newRow("another-fresh-copy") << "another-copy" << true;
    QTest::newRow("a-mark-naming-no-copy") << "the-copy-marked-by-an-earlier-release" << true;
}

// A mark names the copy it was made for: another file in the copy's place,
// unreadable, is kept as it was and the operator told, never deleted on the
// mark's word.
void TestFreshCopy::markSpeaksOnlyForTheCopyItWasMadeFor()
{
    QFETCH(QString, inPlace);
    QFETCH(bool, kept);
    const QString path = file("data/mon_s0_12.db2");
    QCOMPARE(LocalDatabase::prepareDatabase(path, BuiltReference).path, path);
    const QString identity = FreshCopy::markedIdentity(path);
    QCOMPARE(identity.size(), 36);
    QVERIFY(QDir().mkpath(file("elsewhere")));
    const QString elsewhere = file("elsewhere/mon_s0_12.db2");
    if (inPlace == QLatin1String("earlier-release")) {
        QVERIFY(makePreviousReleaseCache(elsewhere, "wal"));
        QVERIFY(!operatorsOwn(elsewhere).isEmpty());
    } else if (inPlace == QLatin1String("another-copy")) {
        QCOMPARE(LocalDatabase::prepareDatabase(elsewhere, BuiltReference).path, elsewhere);
        QVERIFY(FreshCopy::markedIdentity(elsewhere) != identity);
    } else if (inPlace == QLatin1String("the-copy-marked-by-an-earlier-release")) {
        QFile mark(path + ".fresh");
        QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mark.write("A fresh copy of the reference made by the program; nothing of the operator's own has been "
                   "written to it since. The first such write deletes this file.\n");
    }
    if (QFile::exists(elsewhere)) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(elsewhere, path));
    }
    QCOMPARE(FreshCopy::isMarked(path), true);
    QVERIFY(damageHeader(path));
    const QByteArray damaged = fileHash(path);

    QStringList warnings;
    const PreparedDatabase result = prepareLogged(path, &warnings);
    QCOMPARE(result.path, path);
    QCOMPARE(result.replaced.reason, QStringLiteral("damaged"));
    if (kept) {
        QVERIFY2(warnings.contains(QStringLiteral("[Init database] The replaced DB cannot be read, and the mark of a "
                                                  "fresh copy beside it was not made for it: \"%1\"")
                                       .arg(path)),
                 qPrintable(warnings.join('\n')));
        QVERIFY(!result.replaced.keptPath.isEmpty());
        QCOMPARE(fileHash(result.replaced.keptPath), damaged);
        // Nothing could be read: there may have been nothing of the operator's.
        QCOMPARE(result.replaced.holdsOperatorRows, false);
        if (inPlace == QLatin1String("earlier-release")) {
            // Put back in place of a sound copy of that release, it reads again.
            QFile keptFile(result.replaced.keptPath);
            QFile original(elsewhere);
            QVERIFY(keptFile.open(QIODevice::ReadWrite) && original.open(QIODevice::ReadOnly));
            keptFile.write(original.read(96));
            keptFile.close();
            QCOMPARE(operatorsOwn(result.replaced.keptPath), operatorsOwn(elsewhere));
        }
    } else {
        QCOMPARE(result.replaced.keptPath, QString());
        QCOMPARE(replacedFiles(file("data")), QStringList());
    }
    // The new copy has a mark of its own.
    QCOMPARE(FreshCopy::markedIdentity(path).size(), 36);
    QVERIFY(FreshCopy::markedIdentity(path) != identity);
    QCOMPARE(Raw(path).text("select identity from cache_identity"), FreshCopy::markedIdentity(path));
}

void TestFreshCopy::freshCopyCutShortIsNeverKeptForTheOperator_data()
{
    // The step the start making the copy is killed after ("prepared": ended
    // once it was in place).
    QTest::addColumn<QString>("step");
    // "first-start" (no cache yet) or "replacing" (the operator's cache,
    // unreadable, kept and replaced).
    QTest::addColumn<QString>("cache");
    for (const char *cache : {"first-start", "replacing"}) {
        for (const char *step : {"fresh-copy-made", "fresh-copy-tuned", "fresh-copy-marked", "prepared"})
            QTest::addRow("%s-killed-after-%s", cache, step) << QString::fromLatin1(step) << QString::fromLatin1(cache);
    }
}

// A start making a fresh copy is killed at any step: it leaves no copy in
// the cache's place, or a marked one. The next start has a marked copy in
// place, and nothing left of the one cut short; damaged later, that copy is
// replaced without being kept, and the operator's kept file keeps its place.
void TestFreshCopy::freshCopyCutShortIsNeverKeptForTheOperator()
{
    QFETCH(QString, step);
    QFETCH(QString, cache);
    const QString path = file("data/mon_s0_12.db2");
    if (cache == QLatin1String("replacing")) {
        QVERIFY(makeOperatorsCache(path));
        QVERIFY(damageHeader(path));
    }
    const auto markedAsMade = [&path] {
        return FreshCopy::markedIdentity(path).size() == 36
               && Raw(path).text("select identity from cache_identity") == FreshCopy::markedIdentity(path);
    };

    QVERIFY(CutShortStart::run(path, BuiltReference, step));
    if (step == QLatin1String("prepared"))
        QVERIFY(markedAsMade());
    else
        QCOMPARE(QFile::exists(path), false);
    const QStringList kept = replacedFiles(file("data"));
    QCOMPARE(kept.size(), cache == QLatin1String("replacing") ? 1 : 0);
    const QByteArray operators = kept.isEmpty() ? QByteArray() : fileHash(file("data/" + kept.first()));

    // A start as the program makes it, which tells what it hands over.
    const auto start = [&path] {
        auto database = std::make_unique<LocalDatabase>();
        QSignalSpy opened(database.get(), &LocalDatabase::databaseOpened);
        ReplacedDatabase replaced;
        replaced.reason = QStringLiteral("not-opened");
        if (database->openDatabase(path, BuiltReference) && opened.wait(10000))
            replaced = database->takeReplaced();
        LocalDatabase::closeDatabase(QStringLiteral("MAINDB"));
        database.reset();
        QThreadPool::globalInstance()->waitForDone();
        return replaced;
    };

    // The operator's file, when there is one, is told by this start.
    ReplacedDatabase replaced = start();
    QCOMPARE(replaced.keptPath, kept.isEmpty() ? QString() : file("data/" + kept.first()));
    QVERIFY(markedAsMade());
    QCOMPARE(QFile::exists(FreshCopy::pendingPath(path)), false);
    QCOMPARE(QDir(file("data")).entryList({"*.new*"}, QDir::Files | QDir::Hidden), QStringList());

    QVERIFY(damageHeader(path));
    replaced = start();
    QCOMPARE(replaced.reason, QStringLiteral("damaged"));
    QCOMPARE(replaced.keptPath, QString());
    QCOMPARE(replacedFiles(file("data")), kept);
    if (!kept.isEmpty())
        QCOMPARE(fileHash(file("data/" + kept.first())), operators);
    QVERIFY(markedAsMade());
}

int main(int argc, char *argv[])
{
    const int child = CutShortStart::runChild(argc, argv);
    if (child >= 0)
        return child;
    QCoreApplication app(argc, argv);
    TestFreshCopy test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_freshcopy.moc"
