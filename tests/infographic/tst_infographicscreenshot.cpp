#include <QToolButton>
#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebFrame>
#include <QtTest>

#include "formchild.h"
#include "appfixture.h"
#include "deviceslist/deviceslist.h"
#include "devicestab/devicestab.h"
#include "general/appinfo.h"
#include "infographic/infographicwebview.h"
#include "infographic/infographicwidget.h"
#include "mainwindow/mainwindow.h"
#include "monitoringwidget/monitoringwidget.h"
#include "qmltreemodel/qmltreemodel.h"
#include "widgets/hintlabel.h"
#include "wireschema.h"
#include "quiet.h"

// The whole program against the demo server on a real X server (Xvfb): the
// operator chooses a group and opens the infographic from the objects page;
// the charts page from the demo server draws the group's week, and a picture
// of the dock is kept in the build tree for a person to look at.
class TestInfographicScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void groupInfographic();
};

void TestInfographicScreenshot::groupInfographic()
{
    const QString output = QStringLiteral(INFOGRAPHIC_ARTIFACTS_DIR "/infographic-group.png");
    QVERIFY(QDir().mkpath(QStringLiteral(INFOGRAPHIC_ARTIFACTS_DIR)));
    QFile::remove(output);
    AppFixture app;
    QVERIFY(app.prepareOperatorStart());

    const std::unique_ptr<MainWindow> opened = AppFixture::openWindow();
    QVERIFY(opened);
    MainWindow &window = *opened;
    const QSharedPointer<DevicesList> list = window.monitoringWidget()->devicesList();
    // The whole tree: a first tree of an empty cache may list the groups
    // before their objects, and the next pass builds the rows anew.
    const auto everyObjectListed = [&app, &list] {
        for (const DemoObject &object : app.server.account().objects) {
            if (!object.removed && !list->model()->itemByTag(object.idDev))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!list->isReloading() && everyObjectListed(), 30000);

    // The group with the most objects.
    QmlTreeModelItem *group = nullptr;
    int objects = 0;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        QmlTreeModelItem *item = list->model()->item(row);
        if (item->tag().toInt() > 0)
            continue;
        int count = 0;
        for (QmlTreeModelItem *child : QmlTreeModel::subtreeItems(item))
            count += child->tag().toInt() > 0 ? 1 : 0;
        if (count > objects) {
            objects = count;
            group = item;
        }
    }
    QVERIFY(group);
    QVERIFY(objects > 1);
    list->model()->setCurrentItem(group);

    DevicesTab *tab = window.monitoringWidget()->devicesTab();
    formChild<QToolButton>(tab->widget(), "btnCharts")->click();
    auto *widget = qobject_cast<InfographicWidget *>(tab->infographic());
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), &window);
    QCOMPARE(widget->isFloating(), true);
    QTRY_VERIFY_WITH_TIMEOUT(widget->webView()->url().toString().endsWith(QStringLiteral("/charts/index.html")), 30000);

    const QString title = QStringLiteral("Группа: '") + group->name() + QStringLiteral("', период: ")
        + widget->periodStart().toString(QStringLiteral("dd.MM.yy")) + QStringLiteral(" - ")
        + widget->periodEnd().toString(QStringLiteral("dd.MM.yy"));
    const auto page = [widget] {
        const QVariant dump = widget->webView()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("typeof dump === 'function' ? dump() : '{}'"));
        return QJsonDocument::fromJson(dump.toString().toUtf8()).object();
    };
    QTRY_VERIFY_WITH_TIMEOUT(page().value(QStringLiteral("title")).toString() == title
                                 && page().value(QStringLiteral("bars")).toInt() > 0,
                             30000);
    QCOMPARE(page().value(QStringLiteral("charts")).toInt(), 5 + page().value(QStringLiteral("shiftCharts")).toInt());
    // The heading is the title, which the saved picture's name is made of;
    // the figures carry the program's one decimal sign.
    QCOMPARE(page().value(QStringLiteral("titleText")).toString(), title);
    QCOMPARE(InfographicWidget::imageFileName(title),
             QString(title).replace(QLatin1Char(':'), QLatin1Char('-')) + QStringLiteral(".png"));
    const QString summary = page().value(QStringLiteral("summaryText")).toString();
    QVERIFY2(!summary.contains(QRegularExpression(QStringLiteral("\\d,\\d"))), qPrintable(summary));
    QVERIFY2(summary.contains(QRegularExpression(QStringLiteral("\\d\\.\\d"))), qPrintable(summary));
    // Axis numbers without a group separator: "3,000" reads as three here.
    for (const QJsonValue &tick : page().value(QStringLiteral("axisTexts")).toArray())
        QVERIFY2(!tick.toString().contains(QRegularExpression(QStringLiteral("\\d,\\d"))), qPrintable(tick.toString()));
    QCOMPARE(page().value(QStringLiteral("loader")).toBool(), false);
    QCOMPARE(widget->saveButton()->isEnabled(), true);

    Quiet::wait(Quiet::animations);
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(output));
    qInfo().noquote() << "Screenshot:" << output << image.size() << "platform" << QGuiApplication::platformName();

    // Unticking the button closes the dock.
    formChild<QToolButton>(tab->widget(), "btnCharts")->click();
    QTRY_COMPARE_WITH_TIMEOUT(tab->infographic(), static_cast<QWidget *>(nullptr), 10000);
    QCOMPARE(formChild<QToolButton>(tab->widget(), "btnCharts")->isChecked(), false);
}

int main(int argc, char *argv[])
{
    return runWindowTest<TestInfographicScreenshot>(argc, argv, TestDisplay::Xvfb);
}

#include "tst_infographicscreenshot.moc"
