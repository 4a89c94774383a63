/*
 * Builds a small dock with one line of text and ties its visibility to a status button. Each
 * setter notes its own name in m_calls, and only the window, the account and the button are kept
 * as well. init() reads the window and the button, so their setters have to run before it. After
 * that the button's toggled signal drives onWidgetToggled(), and execute() lets a caller read back
 * the noted calls and the dock's state.
 */
#include "sampleplugin.h"

#include <QDockWidget>
#include <QJsonArray>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "general/useraccount.h"

SamplePlugin::SamplePlugin() = default;

// m_dock is a QPointer: when the main window has already deleted its child dock, it reads null and
// the delete does nothing.
SamplePlugin::~SamplePlugin()
{
    // The dock lives in the main window; it goes with the plug-in.
    delete m_dock;
}

void SamplePlugin::setDockWidget(QDockWidget *) { m_calls << QStringLiteral("setDockWidget"); }

void SamplePlugin::setMainWindow(QMainWindow *window)
{
    m_calls << QStringLiteral("setMainWindow");
    m_window = window;
}

void SamplePlugin::setContext(WebSocketClient *, const QString &, UserAccount *account, CommonData *)
{
    m_calls << QStringLiteral("setContext");
    m_account = account;
}

void SamplePlugin::setDevicesModel(QmlTreeProxyModel *) { m_calls << QStringLiteral("setDevicesModel"); }
void SamplePlugin::setEventsModel(QmlTreeProxyModel *) { m_calls << QStringLiteral("setEventsModel"); }
void SamplePlugin::setNoticesInterface(NoticesInterface *) { m_calls << QStringLiteral("setNoticesInterface"); }

void SamplePlugin::setStatusButton(QPushButton *button, int)
{
    m_calls << QStringLiteral("setStatusButton");
    m_button = button;
}

void SamplePlugin::setSettings(QSettings *) { m_calls << QStringLiteral("setSettings"); }
void SamplePlugin::setWebScriptsManager(AbstractWebScriptsManager *) { m_calls << QStringLiteral("setWebScriptsManager"); }

void SamplePlugin::init()
{
    m_calls << QStringLiteral("init");
    m_dock = new QDockWidget(QStringLiteral("Пример плагина"), m_window);
    // QMainWindow saves and restores its layout by object names, so the tag keeps builds with
    // different tags apart.
    m_dock->setObjectName(QStringLiteral("samplePluginDock:") + QStringLiteral(SAMPLE_PLUGIN_TAG));
    auto *text = new QLabel(QStringLiteral("Плагин \"%1\" работает").arg(id()), m_dock);
    // A margin of its own: the dock is as wide as its widget asks, and a text
    // that fills it to the edge loses its last letter's edge to the border.
    text->setMargin(text->fontMetrics().averageCharWidth());
    text->setAlignment(Qt::AlignCenter);
    m_dock->setWidget(text);
    if (m_window)
        m_window->addDockWidget(Qt::RightDockWidgetArea, m_dock);
    m_dock->hide();
    if (m_button)
        connect(m_button, &QPushButton::toggled, this, &SamplePlugin::onWidgetToggled);
}

// Before init() m_dock is null, and only the base class gets the new state.
void SamplePlugin::onWidgetToggled(bool toggled)
{
    if (m_dock)
        m_dock->setVisible(toggled);
    AbstractWidgetPlugin::onWidgetToggled(toggled);
}

QJsonObject SamplePlugin::pluginInfo()
{
    // Empty parts are skipped: "a,,b" gives the two entries "a" and "b". With no entry left, the
    // "server" key is omitted altogether instead of holding an empty list.
    QJsonArray entries;
    const QString server = QStringLiteral(SAMPLE_PLUGIN_SERVER);
    for (const QString &entry : server.split(QLatin1Char(','), Qt::SkipEmptyParts))
        entries.append(entry);
    if (entries.isEmpty())
        return QJsonObject{{QStringLiteral("name"), name()}};
    return QJsonObject{{QStringLiteral("name"), name()},
                       {QStringLiteral("server"), QJsonObject{{QStringLiteral("plugins"), entries}}}};
}

QString SamplePlugin::id() { return QStringLiteral(SAMPLE_PLUGIN_ID); }
QString SamplePlugin::title() { return QStringLiteral("Пример"); }
QString SamplePlugin::name() { return QStringLiteral("Пример плагина"); }
QString SamplePlugin::toolTip() { return QString(); }
QString SamplePlugin::ifaceVersion() { return QStringLiteral(SAMPLE_PLUGIN_IFACE); }
QString SamplePlugin::version() { return QStringLiteral("1.0"); }

QIcon SamplePlugin::icon()
{
    if (!SAMPLE_PLUGIN_ICON)
        return QIcon();
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before the circle is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2e, 0x7d, 0x32));
    painter.setPen(Qt::NoPen);
    // Leaves a margin of 2 pixels on each side: 2 + 12 + 2 = 16.
    painter.drawEllipse(2, 2, 12, 12);
    painter.end();
    return QIcon(pixmap);
}

QVariant SamplePlugin::execute(const QString &command, const QVariant &args)
{
    if (command == QLatin1String("echo"))
        return args;
    if (command == QLatin1String("calls"))
        return m_calls;
    // isHidden() tells only of the dock's own state, so a dock switched on inside a window that is
    // not shown yet still counts as visible.
    if (command == QLatin1String("dockVisible"))
        return m_dock && !m_dock->isHidden();
    if (command == QLatin1String("tag"))
        return QStringLiteral(SAMPLE_PLUGIN_TAG);
    if (command == QLatin1String("account") && m_account)
        return QStringList{m_account->login, m_account->userPassword};
    // An unknown command, or "account" before an account was set, ends here with an invalid
    // QVariant.
    return QVariant();
}
