/*
 * Keeps a row of tabs in which an empty page stands for a search, its type, state and
 * unsaved-change mark held as dynamic properties. A search arrives through onClauseChanged() and
 * lands in the current page or the search tab. A switch first stores the state of the page being
 * left, then sends the new page's state to the list through clauseChanged and m_list. m_lastPage
 * is the page whose state the list shows, so code that switches with signals blocked must set it
 * itself. Saved lists are read by loadTabs() and written back whole by saveTabs(), which does
 * nothing until a load has succeeded.
 */
#include "advancedsearch/devicesliststabwidget.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSignalBlocker>
#include <QTabBar>

#include "general/connectionwriter.h"
#include "stores/searchclause.h"
#include "deviceslist/deviceslist.h"
#include "stores/objectstore.h"

namespace {

const QString MainType = QStringLiteral("Main");
const QString SearchType = QStringLiteral("Search");
const QString SavedType = QStringLiteral("Saved");
const QString MainTitle = QStringLiteral("Все");
const QString SearchTitle = QStringLiteral("Поиск");

QString typeOf(const QWidget *page)
{
    return page ? page->property(DevicesListsTabWidget::TypeProperty).toString() : QString();
}

bool isChanged(const QWidget *page)
{
    return page->property(DevicesListsTabWidget::ChangedProperty).toBool();
}

// Text that is missing or not valid JSON gives an empty object.
QJsonObject parseState(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toByteArray()).object();
}

// A page keeps only the criteria; applyPage() puts the condition back with stateWithCondition()
// before the list gets the state.
QByteArray storedState(const QJsonObject &state)
{
    return QJsonDocument(SearchClause::stateCriteria(state)).toJson(QJsonDocument::Compact);
}

}

// The lambdas hold the shared pointer, so the list lives at least as long as this widget's access
// to it.
DevicesListsTabWidget::DevicesListsTabWidget(QWidget *parent, QSharedPointer<DevicesList> list)
    : DevicesListsTabWidget(parent, ListStateAccess{[list] { return list->state(); },
                                                    [list](const QJsonObject &state) { list->setState(state); }})
{
}

DevicesListsTabWidget::DevicesListsTabWidget(QWidget *parent, ListStateAccess list,
                                             const QString &connectionName)
    : QTabWidget(parent)
    , m_list(std::move(list))
    , m_connectionName(connectionName)
    , m_owner(parent)
    , m_writer(std::make_unique<ConnectionWriter>(this, connectionName, QStringLiteral("DevicesListsTabWidget")))
{
    setTabsClosable(true);
    setMovable(true);
    setDocumentMode(true);
    // The pages are empty, so the height is held to that of the tab bar.
    setMaximumHeight(25);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QTabWidget::currentChanged, this,
            &DevicesListsTabWidget::onTabCurrentIndexChanged);
    connect(this, &QTabWidget::tabCloseRequested, this,
            &DevicesListsTabWidget::onTabCloseRequested);
    loadTabs();
}

DevicesListsTabWidget::~DevicesListsTabWidget()
{
    qDebug() << "[DevicesListsTabWidget]" << Q_FUNC_INFO;
    saveTabs();
}

void DevicesListsTabWidget::loadTabs()
{
    reset();
    const QSignalBlocker blocker(this);
    // Signals are blocked here, so onTabCurrentIndexChanged() does not run and the shown page has
    // to be noted by hand.
    m_lastPage = addPage(MainType, MainTitle);
    if (const auto lists = ObjectStore(m_connectionName).savedLists()) {
        // Stays false when the read fails; otherwise the next saveTabs() would replace the stored
        // lists with an empty set.
        m_loaded = true;
        for (const ObjectStore::SavedList &list : *lists) {
            QWidget *page = addPage(SavedType, list.name);
            page->setProperty(StateProperty, list.state);
        }
    }
    setCurrentIndex(0);
    setVisible(count() > 1);
}

void DevicesListsTabWidget::addSearchTab()
{
    if (indexOfType(SearchType) < 0)
        addPage(SearchType, SearchTitle);
    show();
}

void DevicesListsTabWidget::reset()
{
    // Without the blocker, removing the current page would announce its neighbour and push that
    // one's state into the list.
    const QSignalBlocker blocker(this);
    hide();
    while (count() > 0)
        removePage(0);
    m_lastPage = nullptr;
    m_loaded = false;
}

void DevicesListsTabWidget::onTreeReloaded()
{
    if (currentIndex() == 0)
        emit resetDialogSearch();
}

void DevicesListsTabWidget::onClauseChanged(QJsonObject obj)
{
    QWidget *page = currentWidget();
    if (!page) {
        qWarning() << "[DevicesListsTabWidget] a search arrived while no list is shown; ignored";
        return;
    }
    show();
    const QJsonObject state{{QStringLiteral("Clause"), SearchClause::criteria(obj)}};
    const QByteArray text = storedState(state);
    const QString type = typeOf(page);
    if (type == MainType) {
        const int index = indexOfType(SearchType);
        QWidget *search = index < 0 ? addPage(SearchType, SearchTitle) : widget(index);
        // The state goes in before the switch, because setCurrentWidget() runs
        // onTabCurrentIndexChanged(), which applies what the page holds at that moment.
        search->setProperty(StateProperty, text);
        setCurrentWidget(search);
        return;
    }
    // The old state is taken at the first change only. A list stored as A, then searched as B and
    // C, still has A to go back to.
    if (type == SavedType && !isChanged(page)) {
        page->setProperty(OldStateProperty, page->property(StateProperty));
        page->setProperty(ChangedProperty, true);
        const int index = indexOf(page);
        setTabText(index, tabText(index) + QLatin1Char('*'));
    }
    page->setProperty(StateProperty, text);
    if (m_list.setState)
        m_list.setState(SearchClause::stateWithCondition(state));
}

// Stores the current search under a name in one of four ways: into another saved list of that
// name, into the current list itself, as a new list beside the current saved one, or by turning
// the search tab into a saved list.
void DevicesListsTabWidget::saveTab(QString name)
{
    if (name == MainTitle || name == SearchTitle || name.trimmed().isEmpty()) {
        m_prompts.warning(m_owner, QStringLiteral("Ошибка"),
                          QStringLiteral("Такое название не допустимо, выберите другое."));
        return;
    }
    QWidget *page = currentWidget();
    if (!page || typeOf(page) == MainType) {
        qWarning() << "[DevicesListsTabWidget] no search to save under a name";
        return;
    }
    const QVariant state = page->property(StateProperty);

    QWidget *target = nullptr;
    for (int i = 0; i < count() && !target; ++i) {
        QWidget *candidate = widget(i);
        QString title = tabText(i);
        // A changed list shows a trailing star, so "Roads*" has to be compared as "Roads".
        if (isChanged(candidate))
            title.chop(1);
        if (typeOf(candidate) == SavedType && title == name)
            target = candidate;
    }

    if (target && target != page) {
        target->setProperty(StateProperty, state);
        settle(target);
        {
            // Removing and switching would each announce a page; with signals blocked the handler
            // runs once, called below after m_lastPage is set.
            const QSignalBlocker blocker(this);
            if (typeOf(page) == SearchType) {
                removePage(indexOf(page));
                // removePage() has deleted the page; null tells the handler that no page was left
                // behind.
                page = nullptr;
            }
            setCurrentWidget(target);
        }
        // The list left behind is settled as on any switch.
        m_lastPage = page;
        onTabCurrentIndexChanged(indexOf(target));
    } else if (target) {
        settle(target);
    } else if (typeOf(page) == SavedType) {
        // A saved list saved under a new name stays as it was stored, and
        // the new list stands beside it, shown as the old one was.
        if (isChanged(page))
            page->setProperty(StateProperty, page->property(OldStateProperty));
        // settle() drops the old state, so it has to be copied back before this call. The new
        // search is not lost: it was read into state at the top.
        settle(page);
        QWidget *added = addPage(SavedType, name, indexOf(page) + 1);
        added->setProperty(StateProperty, state);
        {
            const QSignalBlocker blocker(this);
            setCurrentWidget(added);
        }
        // The controller shows the new list's state already.
        m_lastPage = added;
        addSearchTab();
    } else {
        // The type changes first, so that addSearchTab() no longer finds this page as the search
        // tab and adds a fresh one.
        page->setProperty(TypeProperty, SavedType);
        settle(page);
        setTabText(indexOf(page), name);
        addSearchTab();
    }
    saveTabs();
}

void DevicesListsTabWidget::removeSearchTab()
{
    const int index = indexOfType(SearchType);
    if (index >= 0)
        removePage(index);
}

// QTabWidget calls this after a tab has gone; a single remaining tab offers no choice, so the bar
// hides.
void DevicesListsTabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    if (count() <= 1)
        hide();
}

// The main tab matches neither branch, so a request to close it does nothing. Only a saved list
// asks first, as closing it also removes it from the store.
void DevicesListsTabWidget::onTabCloseRequested(int index)
{
    QWidget *page = widget(index);
    const QString type = typeOf(page);
    if (type == SavedType) {
        const QString text = QStringLiteral("Закрыть список <b>%1</b>?").arg(tabText(index).toHtmlEscaped());
        if (!m_prompts.question(m_owner, QStringLiteral("Закрытие"), text))
            return;
        removePage(index);
        saveTabs();
    } else if (type == SearchType) {
        removePage(index);
        emit closeDialogSearch();
    }
}

// The page being left must be dealt with before applyPage(), which overwrites the list state that
// is read back here.
void DevicesListsTabWidget::onTabCurrentIndexChanged(int index)
{
    if (index < 0 || index >= count())
        return;
    QWidget *page = widget(index);
    // Moving or closing another tab re-announces the same page; its view must stay.
    if (page == m_lastPage)
        return;
    if (m_lastPage && indexOf(m_lastPage) >= 0) {
        QWidget *left = m_lastPage;
        if (isChanged(left)) {
            const bool keep = m_prompts.question(m_owner, QStringLiteral("Сохранение"),
                                                 QStringLiteral("Сохранить изменения?"));
            // The changed search is already in the page's state, so keeping it needs no copy.
            // Nothing is written to the store here; the next saveTabs() does that.
            if (!keep)
                left->setProperty(StateProperty, left->property(OldStateProperty));
            settle(left);
        } else if (m_list.state) {
            left->setProperty(StateProperty, storedState(m_list.state()));
        }
    }
    m_lastPage = page;
    applyPage(page);
}

QWidget *DevicesListsTabWidget::addPage(const QString &type, const QString &title, int index)
{
    auto *page = new QWidget;
    page->setProperty(TypeProperty, type);
    insertTab(index, page, title);
    return page;
}

int DevicesListsTabWidget::indexOfType(const QString &type) const
{
    for (int i = 0; i < count(); ++i) {
        if (typeOf(widget(i)) == type)
            return i;
    }
    return -1;
}

void DevicesListsTabWidget::removePage(int index)
{
    QWidget *page = widget(index);
    // Cleared before removeTab(), which can announce the next page at once: the handler then sees
    // no page left behind, and no pointer to the deleted page remains. removeTab() does not delete
    // the page itself.
    if (page == m_lastPage)
        m_lastPage = nullptr;
    removeTab(index);
    delete page;
}

// Ends the changed condition but leaves the page's state alone, so the caller decides beforehand
// which state stays. An invalid QVariant removes a dynamic property.
void DevicesListsTabWidget::settle(QWidget *page)
{
    if (isChanged(page)) {
        const int index = indexOf(page);
        QString title = tabText(index);
        if (title.endsWith(QLatin1Char('*')))
            title.chop(1);
        setTabText(index, title);
    }
    page->setProperty(ChangedProperty, QVariant());
    page->setProperty(OldStateProperty, QVariant());
}

void DevicesListsTabWidget::applyPage(QWidget *page)
{
    // A page that has never held a search, such as a fresh search tab, leaves the list as it is.
    if (!page->property(StateProperty).isValid())
        return;
    const QJsonObject state =
        SearchClause::stateWithCondition(parseState(page->property(StateProperty)));
    emit clauseChanged(state.value(QStringLiteral("Clause")).toObject());
    if (m_list.setState)
        m_list.setState(state);
}

void DevicesListsTabWidget::saveTabs()
{
    if (!m_loaded) {
        qDebug() << "[DevicesListsTabWidget] the stored lists are not loaded; nothing written";
        return;
    }
    const ObjectStore store(m_connectionName);
    if (!store.isOpen())
        return;
    QVector<ObjectStore::SavedList> lists;
    for (int i = 0; i < count(); ++i) {
        QWidget *page = widget(i);
        if (typeOf(page) != SavedType)
            continue;
        // The star has to go before the tab's text is taken as the list's name. A list still
        // marked as changed is stored with its changed state.
        settle(page);
        // The first value is the tab's index, other tabs counted: two saved lists after the main
        // and search tabs get 2 and 3.
        lists.append({i, tabText(i), storedState(parseState(page->property(StateProperty)))});
    }
    // The lists are captured by value, so the write does not touch the widgets, and it opens the
    // store by the connection name it is handed.
    m_writer->write([lists](const QString &connectionName) {
        if (ObjectStore(connectionName).replaceSavedLists(lists) != ObjectStore::Write::Failed)
            return true;
        qWarning() << "[DevicesListsTabWidget] the saved lists were not written; the stored ones are kept";
        return false;
    });
}
