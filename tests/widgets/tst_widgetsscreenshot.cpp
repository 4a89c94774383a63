/*
 * Builds two scenes, shows them on screen and writes each as a PNG next to the test executable.
 * Both tests take the same path: set the timings through static test setters, build and show the
 * window, wait until it is exposed and the animations have had time to run, then hand a QImage to
 * save(). The window test also waits for a spinner to advance, so that the picture shows it in
 * motion.
 */
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QtTest>

#include "widgets/ctkrangeslider.h"
#include "widgets/hintlabel.h"
#include "widgets/hintlayout.h"
#include "widgets/qtwaitingspinner.h"
#include "splash/splashwhatnew.h"
#include "widgets/waitingspinnerwidget.h"
#include "quiet.h"

// Grabs a window with hints, spinners and the range slider into the build tree
// so that a person can look at them; the picture is not compared with anything.
class TestWidgetsScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void grab();
    void grabSplash();

private:
    static void save(const QImage &image, const QString &name);
};

// QCOMPARE and QVERIFY return from this function only, not from the test that called it. The
// failure is still recorded, and since both tests call save() last, nothing runs on a missing
// picture. The image format follows from the suffix of the name.
void TestWidgetsScreenshot::save(const QImage &image, const QString &name)
{
    QCOMPARE(image.isNull(), false);
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    QVERIFY(image.save(path));
    qInfo() << "Screenshot written to" << path;
}

void TestWidgetsScreenshot::grab()
{
    HintLabel::setDurationsForTest(40, 2000);

    // The window is on the stack and, through its layouts, becomes the parent of what is created
    // with new below, so an early return from a failed check frees it all.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quillmar widgets"));
    auto *column = new QVBoxLayout(&window);

    auto *map = new QWidget;
    map->setAutoFillBackground(true);
    QPalette mapPalette = map->palette();
    mapPalette.setColor(QPalette::Window, QColor("#dfe8d8"));
    map->setPalette(mapPalette);
    map->setMinimumSize(560, 260);
    auto *hints = new HintLayout(map);
    map->setLayout(hints);
    column->addWidget(map, 1);

    auto *row = new QHBoxLayout;
    auto *list = new QLabel(QStringLiteral("Загрузка списка объектов"));
    list->setMinimumSize(260, 120);
    list->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(list);
    auto *dock = new QLabel(QStringLiteral("Геозоны"));
    dock->setMinimumSize(120, 120);
    dock->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(dock);
    column->addLayout(row);

    auto *slider = new CtkRangeSlider(Qt::Horizontal);
    slider->setRange(0, 24);
    slider->setFullRangeMode(true);
    slider->setValues(20, 8);
    column->addWidget(slider);

    window.resize(600, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    hints->addHint(QStringLiteral("Подключение к серверу установлено"), 0, 0, 200);
    hints->addHint(QStringLiteral("Выберите объект в списке"), 1, 0, 200);
    hints->addHint(QStringLiteral("Подключение к серверу..."), 2, 0, 200);
    hints->addHint(QStringLiteral("Отчёт сохранён"), 3, 0, 200);

    auto *overlay = new WaitingSpinnerWidget(list, true, true);
    overlay->setColor(QColor("#0C457D"));
    overlay->setNumberOfLines(15);
    overlay->setLineWidth(4);
    overlay->start();
    auto *small = new QtWaitingSpinner(Qt::NonModal, dock);
    small->move(35, 40);
    small->start();

    // Polls with the event loop running, which the spinner needs to advance; a fixed sleep would
    // block it.
    QTRY_VERIFY(overlay->counter() >= 4);
    Quiet::wait(Quiet::animations);

    save(window.grab().toImage(), QStringLiteral("widgets-screenshot.png"));
}

void TestWidgetsScreenshot::grabSplash()
{
    SplashWhatNew::setSlideIntervalForTest(60000);
    SplashWhatNew splash;
    splash.resize(771, 599);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    Quiet::wait(Quiet::animations);
    save(splash.grabFramebuffer(), QStringLiteral("splash-screenshot.png"));
}

QTEST_MAIN(TestWidgetsScreenshot)
#include "tst_widgetsscreenshot.moc"
