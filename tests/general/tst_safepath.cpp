/*
 * Pins down which relative paths are accepted and how they are joined to a folder.
 * isSafeRelative() judges the text of the path alone, while resolveInside() returns a cleaned path
 * below the folder, or an empty string when it refuses. The rows use paths that need not exist,
 * and the Windows forms are expected to be refused whatever platform the test runs on.
 */
#include <QtTest>

#include "general/safepath.h"

class TstSafePath : public QObject
{
    Q_OBJECT
private slots:
    void isSafeRelative_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain-file") << "car.png" << true;
        QTest::newRow("nested") << "images/devices/car.png" << true;
        QTest::newRow("dot-segment") << "images/./car.png" << true;
        // Two dots are refused only as a whole path segment; inside or at the start of a longer
        // name they are ordinary characters.
        QTest::newRow("dots-inside-a-name") << "images/car..png" << true;
        QTest::newRow("dot-prefixed-name") << "images/..car.png" << true;
        QTest::newRow("non-ascii") << QStringLiteral("иконки/машина.png") << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("only-parent") << ".." << false;
        QTest::newRow("climbs-back-out") << "images/../../x" << false;
        // This would still end up inside the folder, as plain "x", yet it is refused: a ".."
        // segment is not allowed even where it does not climb out.
        QTest::newRow("parent-inside") << "images/../x" << false;
        QTest::newRow("trailing-parent") << "images/.." << false;
        QTest::newRow("absolute") << "/abs" << false;
        QTest::newRow("absolute-etc") << "/etc/passwd" << false;
        QTest::newRow("leading-backslash") << "\\x" << false;
        QTest::newRow("unc-path") << "\\\\server\\share\\x" << false;
        QTest::newRow("drive-backslash") << "C:\\x" << false;
        QTest::newRow("drive-slash") << "C:/x" << false;
        // "C:x" has no slash, but on Windows it means a path relative to the current folder of
        // drive C.
        QTest::newRow("drive-relative") << "C:x" << false;
        QTest::newRow("scheme") << "file:///etc/passwd" << false;
        // A backslash is refused even between harmless names, since it separates folders on
        // Windows and is a plain character elsewhere.
        QTest::newRow("backslash-inside") << "a\\b" << false;
        QTest::newRow("backslash-parent") << "images\\..\\..\\x" << false;
        // Joined from pieces because a NUL inside a plain C string literal would end the text at
        // "a".
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    }
    void isSafeRelative()
    {
        QFETCH(QString, relative);
        QFETCH(bool, safe);
        QCOMPARE(SafePath::isSafeRelative(relative), safe);
    }

    void resolveInside_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("plain") << "/data/app" << "img/car.png" << "/data/app/img/car.png";
        QTest::newRow("folder-with-slash") << "/data/app/" << "car.png" << "/data/app/car.png";
        // The folder is cleaned too: "/data//app/./" becomes "/data/app" before "car.png" follows.
        QTest::newRow("unclean-folder") << "/data//app/./" << "car.png" << "/data/app/car.png";
        QTest::newRow("dot-and-double-slash") << "/data/app" << "img/.//car.png" << "/data/app/img/car.png";
        // A relative folder stays relative; it is not expanded against the current directory.
        QTest::newRow("relative-folder") << "data" << "car.png" << "data/car.png";
        // The root already ends in a slash, so joining must not produce "//car.png".
        QTest::newRow("root-folder") << "/" << "car.png" << "/car.png";
        QTest::newRow("non-ascii") << QStringLiteral("/дом/данные") << QStringLiteral("иконки/a.png")
                                   << QStringLiteral("/дом/данные/иконки/a.png");
        QTest::newRow("parent") << "/data/app" << "../x" << "";
        QTest::newRow("climbs-back-out") << "/data/app" << "images/../../x" << "";
        QTest::newRow("absolute") << "/data/app" << "/abs" << "";
        QTest::newRow("drive") << "/data/app" << "C:\\x" << "";
        QTest::newRow("backslash") << "/data/app" << "a\\b" << "";
        // "." resolves to the folder itself, and the result has to lie below it.
        QTest::newRow("the-folder-itself") << "/data/app" << "." << "";
        QTest::newRow("empty-relative") << "/data/app" << "" << "";
        // With no folder there is nothing to stay inside, so even a good relative path gives an
        // empty result.
        QTest::newRow("empty-folder") << "" << "car.png" << "";
    }
    void resolveInside()
    {
        QFETCH(QString, folder);
        QFETCH(QString, relative);
        QFETCH(QString, resolved);
        QCOMPARE(SafePath::resolveInside(folder, relative), resolved);
    }
};

QTEST_GUILESS_MAIN(TstSafePath)
#include "tst_safepath.moc"
