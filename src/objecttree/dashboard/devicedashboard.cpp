/*
 * Shows the tree's current item in a floating dock panel drawn by a QML view. Signals of the tree
 * model lead to setItem(), which keeps the row as JSON and announces it, and then to an address
 * lookup if the position has changed. A bit mask, chosen in the context menu and kept in the
 * settings, says which entries are shown and how high the panel must at least be. init() loads the
 * view and takes over the item current at that time; it runs again after each menu choice.
 */
#include "dashboard/devicedashboard.h"

#include "general/commondata.h"
#include "general/quickloader.h"
#include "qmltreemodel/qmltreeproxymodel.h"

#include <QQmlError>
#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QStringList>
#include <QtMath>

namespace {

const QString MaskKey = QStringLiteral("DashboardMask");
const QString Title = QStringLiteral("Приборная панель");
const QUrl ViewSource(QStringLiteral("qrc:/qml/dashboard/Dashboard.qml"));

// One entry of the data menu: its UTF-8 caption, the mask bit it switches, and the height it adds
// to the panel while that bit is set. The menu and heightForMask() read the same table, so they
// cannot disagree.
struct DataEntry
{
    const char *text;
    unsigned int bit;
    int height;
};

// In the order of the menu, which lists the entries by text.
const DataEntry DataEntries[] = {
    {"Адрес", DeviceDashboard::ShowAddress, 35},
    {"Время", DeviceDashboard::ShowTime, 14},
    {"Датчики", DeviceDashboard::ShowSensors, 120},
    {"Координаты", DeviceDashboard::ShowCoordinates, 14},
    {"Сост. входов", DeviceDashboard::ShowInputs, 14},
    {"Сост. входов (raw)", DeviceDashboard::ShowRawInputs, 14},
    {"Стоянка/Движение", DeviceDashboard::ShowMoving, 14},
};

// The row keeps numbers as text, but a number is read as well.
double coordinate(const QJsonObject &item, const QString &key)
{
    return item.value(key).toVariant().toString().toDouble();
}

}

DeviceDashboard::DeviceDashboard(QWidget *parent, CommonData *commonData, QSettings *settings)
    : QDockWidget(parent)
    , m_commonData(commonData)
    , m_dataMenu(this)
{
    // The view and the shared components it imports live in the library's resources.
    Q_INIT_RESOURCE(qml);
    Q_INIT_RESOURCE(dashboard);
    setObjectName(QStringLiteral("DeviceDashboard"));
    m_dataMenu.setObjectName(QStringLiteral("dataMenu"));
    setFloating(true);
    setWindowTitle(Title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    // Makes Qt emit customContextMenuRequested instead of handling the context menu itself.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &DeviceDashboard::onCustomMenu);
    connect(&m_dataMenu, &QMenu::triggered, this, &DeviceDashboard::onDataMenuTriggered);
    if (settings)
        loadDataMask(settings);
}

DeviceDashboard::~DeviceDashboard()
{
    qDebug() << "[DeviceDashboard] destroyed";
    // Deleted here and not left to the base class, because the view holds this object as "dash"
    // and its members are gone by the time the base destructor deletes the children. Without a
    // call to init() there is nothing to delete.
    delete m_quickWidget;
}

void DeviceDashboard::setModel(QmlTreeProxyModel *model)
{
    m_model = model;
    QmlTreeModel *source = model ? model->treeModel() : nullptr;
    if (!source)
        return;
    connect(source, &QmlTreeModel::currentItemChanged, this, &DeviceDashboard::onCurrentItemChanged);
    connect(source, &QmlTreeModel::currentItemChangedQML, this, &DeviceDashboard::onCurrentItemChanged);
    connect(source, &QAbstractItemModel::dataChanged, this, &DeviceDashboard::onDataChanged);
}

void DeviceDashboard::setAddressLookup(AddressLookup lookup)
{
    m_addressLookup = std::move(lookup);
}

void DeviceDashboard::init()
{
    // The widget is created once; later calls only load the view into it again.
    if (!m_quickWidget) {
        m_quickWidget = new QQuickWidget(this);
        setWidget(m_quickWidget);
        connect(m_quickWidget, &QObject::destroyed, this, [] { qDebug() << "p_quickWidget DESTROYED"; });
        connect(m_quickWidget, &QQuickWidget::statusChanged, this, [this](QQuickWidget::Status status) {
            if (status != QQuickWidget::Error)
                return;
            for (const QQmlError &error : m_quickWidget->errors())
                qWarning() << "[DeviceDashboard]" << error.toString();
        });
    }
    QuickLoader::load(m_quickWidget, ViewSource,
                      {{QStringLiteral("dash"), QVariant::fromValue<QObject *>(this)},
                       {QStringLiteral("customTimeZoneOffset"), m_commonData ? m_commonData->timeOffset : 0}});
    if (QQuickItem *root = m_quickWidget->rootObject())
        connect(root, SIGNAL(neededWidthChanged()), this, SLOT(fitWidth()));
    onCurrentItemChanged();
    fitWidth();
}

int DeviceDashboard::neededWidth() const
{
    const QQuickItem *root = m_quickWidget ? m_quickWidget->rootObject() : nullptr;
    // Rounded up so that the content is not cut: 200.2 becomes 201. Before the view is loaded the
    // result is 0, which fitWidth() ignores.
    return root ? qCeil(root->property("neededWidth").toReal()) : 0;
}

void DeviceDashboard::fitWidth()
{
    // Only ever wider: the times change every second and the panel should not jitter.
    const int needed = neededWidth();
    if (m_quickWidget && needed > m_quickWidget->minimumWidth())
        m_quickWidget->setMinimumWidth(needed);
}

// Rebuilds the menu, then reads the mask. A missing key gives the default; text that is no number
// gives the default too, with a warning. Without settings the default applies silently and later
// choices are not stored.
void DeviceDashboard::loadDataMask(QSettings *settings)
{
    m_settings = settings;
    m_dataMenu.clear();
    for (const DataEntry &entry : DataEntries) {
        QAction *action = m_dataMenu.addAction(QString::fromUtf8(entry.text));
        action->setCheckable(true);
        action->setData(entry.bit);
    }
    bool isNumber = false;
    const unsigned int stored = settings ? settings->value(MaskKey, DefaultDataMask).toUInt(&isNumber) : 0;
    if (settings && !isNumber)
        qWarning() << "[DeviceDashboard] ignoring" << MaskKey << "that is not a number";
    setDataMask(isNumber ? stored : DefaultDataMask);
    // setChecked() does not emit triggered(), so ticking the entries here neither writes the
    // settings nor reloads the view.
    for (QAction *action : m_dataMenu.actions())
        action->setChecked(m_dataMask & action->data().toUInt());
}

QSize DeviceDashboard::sizeHint() const
{
    return QSize(360, 10);
}

void DeviceDashboard::setItem(const QJsonObject &item)
{
    m_item = item;
    // The tag -1 marks that no object is shown; it fails the test below, so the title stays plain.
    if (m_item.isEmpty())
        m_item.insert(QStringLiteral("tag"), -1);
    // The title names the object shown, so a floating panel is told apart.
    const bool isObject = m_item.value(QStringLiteral("tag")).toVariant().toString().toInt() > 0;
    const QString name = m_item.value(QStringLiteral("name")).toString();
    setWindowTitle(isObject && !name.isEmpty() ? QStringLiteral("%1: %2").arg(Title, name) : Title);
    // Only the copy kept here is changed: the comma-separated values become the text made by
    // formatInputs().
    for (const QString &key : {QStringLiteral("a_inputs"), QStringLiteral("a_inputs_raw")})
        m_item.insert(key, formatInputs(m_item.value(key).toString()));
    emit itemChanged();
}

void DeviceDashboard::setAddress(const QString &address)
{
    m_address = address;
    emit addressChanged();
}

void DeviceDashboard::setDataMask(unsigned int mask)
{
    m_dataMask = mask;
    applyHeight();
    emit dataMaskChanged();
}

// A base of 30 plus the entries whose bit is set: address and sensors give 30 + 35 + 120 = 185.
int DeviceDashboard::heightForMask(unsigned int mask)
{
    int height = 30;
    for (const DataEntry &entry : DataEntries) {
        if (mask & entry.bit)
            height += entry.height;
    }
    return height;
}

// Lists the inputs that are not zero by their position, counted from 1: "0,1,12.5" becomes "2=1
// 3=12.5 ", with a space after each pair. Parts that are no finite number are left out but still
// count as positions.
QString DeviceDashboard::formatInputs(const QString &inputs)
{
    QString text;
    const QStringList parts = inputs.split(QLatin1Char(','));
    for (int i = 0; i < parts.size(); ++i) {
        bool isNumber = false;
        const double value = parts.at(i).toDouble(&isNumber);
        if (isNumber && value != 0 && qIsFinite(value))
            text += QStringLiteral("%1=%2 ").arg(i + 1).arg(value);
    }
    return text;
}

void DeviceDashboard::onCurrentItemChanged()
{
    QmlTreeModel *source = m_model ? m_model->treeModel() : nullptr;
    QmlTreeModelItem *current = source ? source->currentItem() : nullptr;
    if (!current || !current->tag().isValid()) {
        setItem(QJsonObject());
        return;
    }
    setItem(current->jsonObject());
    // Another item was chosen, so the address of the previous one is replaced by a placeholder
    // until the answer comes.
    lookUpAddressIfMoved(true);
}

void DeviceDashboard::onDataChanged(const QModelIndex &begin, const QModelIndex &end)
{
    QmlTreeModel *source = m_model ? m_model->treeModel() : nullptr;
    if (!source || !begin.isValid())
        return;
    const int shownTag = m_item.value(QStringLiteral("tag")).toVariant().toString().toInt();
    if (shownTag == 0)
        return;
    // A change may cover several rows; the shown row counts when it lies among them.
    QmlTreeModelItem *shown = source->itemByTag(shownTag);
    if (!shown || !shown->tag().isValid())
        return;
    const int row = source->indexOfItem(shown).row();
    // An invalid end is read as a change of the single row at begin.
    const int last = end.isValid() ? end.row() : begin.row();
    if (row < begin.row() || row > last)
        return;
    QmlTreeModelItem *current = source->currentItem();
    setItem(current ? current->jsonObject() : QJsonObject());
    // The same object has moved, so its last address stays visible until the new one arrives
    // instead of flickering to the placeholder.
    lookUpAddressIfMoved(false);
}

void DeviceDashboard::lookUpAddressIfMoved(bool showPending)
{
    if (!m_addressLookup)
        return;
    const double lon = coordinate(m_item, QStringLiteral("lon"));
    const double lat = coordinate(m_item, QStringLiteral("lat"));
    if (lon == m_lastLon && lat == m_lastLat)
        return;
    // Remembered before the lookup starts, because the callback compares against these values and
    // may be called before the lookup returns.
    m_lastLon = lon;
    m_lastLat = lat;
    if (showPending)
        setAddress(QStringLiteral("не найден"));
    // A late answer for a position shown before must not name the current one.
    QPointer<DeviceDashboard> self(this);
    // The QPointer covers an answer that comes after the panel was closed, which destroys it.
    m_addressLookup(lon, lat, [self, lon, lat](const QString &address) {
        if (self && self->m_lastLon == lon && self->m_lastLat == lat)
            self->setAddress(address);
    });
}

void DeviceDashboard::onCustomMenu(const QPoint &point)
{
    m_dataMenu.popup(mapToGlobal(point));
}

void DeviceDashboard::onDataMenuTriggered(QAction *action)
{
    const unsigned int bit = action->data().toUInt();
    // Qt has already switched the check mark when triggered() arrives, so this is the new state.
    if (action->isChecked())
        m_dataMask |= bit;
    else
        m_dataMask &= ~bit;
    applyHeight();
    emit dataMaskChanged();
    if (m_settings) {
        m_settings->setValue(MaskKey, m_dataMask);
        m_settings->sync();
    }
    init();
}

void DeviceDashboard::applyHeight()
{
    const int height = heightForMask(m_dataMask);
    // With minimum and maximum equal the panel is forced to exactly this height; raising the
    // maximum afterwards lets the operator stretch it again.
    setMinimumHeight(height);
    setMaximumHeight(height);
    setMaximumHeight(1000);
}

void DeviceDashboard::closeEvent(QCloseEvent *event)
{
    QDockWidget::closeEvent(event);
    // Closing ends the panel's life, but only once control is back in the event loop, so the close
    // event can still finish.
    deleteLater();
}
