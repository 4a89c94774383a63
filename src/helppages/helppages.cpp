/*
 * Adds the help entries to two menu sections and opens what they lead to: local pages, the change
 * list, the tour and the about boxes. The parent window, messages and settings come from
 * services() and the file paths from AppInfo. The host may be null: windows then open without a
 * parent, a page that is not found is only logged, and the program's about box is not shown.
 */
#include "helppages/helppages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include "general/appinfo.h"
#include "shell/shellhost.h"
#include "splash/splashwhatnew.h"
#include "textviewer/textviewer.h"
#include "webview/pagedialog.h"

namespace {
QString changelog()
{
    return AppInfo::programFile(QStringLiteral("changelog.htm"));
}
}

// Called with one section at a time; sections this component does not serve get no entries.
void HelpPages::addMenuEntries(MenuSection section, QMenu *menu)
{
    switch (section) {
    case MenuSection::HelpPages:
        menu->addAction(QStringLiteral("Справка"), this,
                        [this] { showHelp(QStringLiteral("Справка"), QStringLiteral("/docs/web/help.htm")); });
        menu->addAction(QStringLiteral("Лицензионное соглашение"), this, [this] {
            showHelp(QStringLiteral("Лицензионное соглашение"), QStringLiteral("/docs/web/license.htm"));
        });
        break;
    case MenuSection::HelpInformation: {
        // Window and settings are read when the menu is built and captured by the entries below,
        // so a main window created later would not become their parent. The other entries ask
        // services() when clicked.
        QWidget *window = services().host ? services().host->mainWidget() : nullptr;
        menu->addAction(QStringLiteral("Список изменений"), this, &HelpPages::showChangelog);
        QSettings *settings = services().settings;
        menu->addAction(QStringLiteral("Обзор возможностей"), this,
                        [window, settings] { (new SplashWhatNew(window, settings))->show(); });
        // The title begins with the Latin letter O.
        menu->addAction(QStringLiteral("O библиотеках Qt"), this,
                        [window] { QMessageBox::aboutQt(window, QStringLiteral("O библиотеках Qt")); });
        menu->addAction(QStringLiteral("О программе"), this, &HelpPages::aboutApplication);
        break;
    }
    default:
        break;
    }
}

// The path is joined to the program folder as it is, so it has to begin with a slash, as in
// "/docs/web/help.htm". A folder at that path counts as not found.
void HelpPages::showHelp(const QString &title, const QString &relativePath)
{
    ShellHost *host = services().host;
    const QString path = AppInfo::programFolder() + relativePath;
    if (!QFileInfo(path).isFile()) {
        qWarning().noquote() << "File is not exists" << path;
        if (host)
            host->showMessage(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Файл не найден"));
        return;
    }
    // The path is made absolute because a file URL built from a relative one would not lead to the
    // page.
    auto *dialog = new PageDialog(title, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                                  host ? host->mainWidget() : nullptr);
    dialog->setObjectName(QStringLiteral("helpDialog"));
    dialog->show();
}

void HelpPages::showChangelog()
{
    auto *viewer = new TextViewer(services().host ? services().host->mainWidget() : nullptr);
    viewer->load(changelog());
    viewer->show();
}

// A delay of 0 opens the change list without looking at the settings. Otherwise the window is
// prepared now and only its showing is delayed.
void HelpPages::showWhatsNew(int delayMs)
{
    if (delayMs == 0) {
        showChangelog();
        return;
    }
    QWidget *window = services().host ? services().host->mainWidget() : nullptr;
    QWidget *prepared = nullptr;
    // A missing value reads as 0, so 0 and 1 lead to the tour and 2 or more to the change list.
    // Without settings it is the tour.
    if (services().settings && services().settings->value(QStringLiteral("WhatsNewIssue"), 0).toInt() > 1) {
        auto *viewer = new TextViewer(window);
        viewer->load(changelog());
        prepared = viewer;
    } else {
        prepared = new SplashWhatNew(window, services().settings);
    }
    // The window is also the timer's context object: if it is deleted before the delay ends, the
    // call is dropped.
    QTimer::singleShot(delayMs, prepared, &QWidget::show);
}

void HelpPages::aboutApplication()
{
    ShellHost *host = services().host;
    if (!host)
        return;
    const QString title = QStringLiteral("О программе %1 версия %2")
                              .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    const QString text = QCoreApplication::translate(
        "MainWindow", "<h2>Quillmar</h2>"
                      "<p>Система спутникового мониторинга транспорта <b>ГЛОНАСС/GPS</b></p>"
                      "<br><br>"
                      "<p>Разработчики Quillmar, Россия, Казань, 2014–2026</p>"
                      "<p><a href=\"https://quillmar.example\">quillmar.example</a> · "
                      "<a href=\"mailto:support@quillmar.example\">support@quillmar.example</a></p>");
    QMessageBox *box = host->showMessage(QMessageBox::NoIcon, title, text);
    // The text has headings and links, so its format is set explicitly. The window's icon then
    // takes the place left by NoIcon.
    box->setTextFormat(Qt::RichText);
    box->setIconPixmap(host->mainWidget()->windowIcon().pixmap(64, 64));
}
