#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTabWidget>

#include <functional>
#include <memory>

#include "advancedsearch/searchprompts.h"
#include "general/sharednames.h"

class ConnectionWriter;
class DevicesList;

// How the tab bar reads and replaces the list state of the object list
// controller ("Clause" and the view keys).
struct ListStateAccess
{
    std::function<QJsonObject()> state;
    std::function<void(const QJsonObject &)> setState;
};

// The tab bar above the object list: the main tab "Все", at most one search
// tab "Поиск" following the advanced search, and the operator's saved lists
// (table dev_lists of SharedNames::MainDatabase). Each tab keeps a list state; choosing a tab
// applies it to the controller and hands its clause to the search dialog.
//
// Only search criteria are kept and stored: the condition of a clause is
// rebuilt from them whenever a state is applied or handed on. The lists are
// written only while the bar holds the lists loaded from the table, so a bar
// emptied by reset() never wipes them.
class DevicesListsTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    static constexpr const char *TypeProperty = "Type";
    static constexpr const char *StateProperty = "State";
    static constexpr const char *ChangedProperty = "Changed";
    static constexpr const char *OldStateProperty = "OldState";

    // The bar of the object list controller; it keeps the controller until destroyed.
    DevicesListsTabWidget(QWidget *parent, QSharedPointer<DevicesList> list);
    DevicesListsTabWidget(QWidget *parent, ListStateAccess list,
                          const QString &connectionName = SharedNames::MainDatabase);
    ~DevicesListsTabWidget() override;

    // Replaces the message boxes (tests answer them).
    void setPrompts(const SearchPrompts &prompts) { m_prompts = prompts; }

    // Rebuilds the bar: the main tab and the stored lists in their order.
    void loadTabs();
    void addSearchTab();
    // Whether the bar holds the stored lists (set by a successful loadTabs).
    bool isLoaded() const { return m_loaded; }

signals:
    // The clause of the tab just chosen, condition rebuilt.
    void clauseChanged(QJsonObject obj);
    void closeDialogSearch();
    // The object tree was reloaded while the first list is shown: the search
    // dialog starts afresh.
    void resetDialogSearch();

public slots:
    void reset();
    void onClauseChanged(QJsonObject obj);
    void saveTab(QString name);
    void removeSearchTab();
    // After every reload of the object tree.
    void onTreeReloaded();

protected:
    void tabRemoved(int index) override;

private slots:
    void onTabCloseRequested(int index);
    void onTabCurrentIndexChanged(int index);

private:
    // At the end, or at index.
    QWidget *addPage(const QString &type, const QString &title, int index = -1);
    int indexOfType(const QString &type) const;
    void removePage(int index);
    void settle(QWidget *page);
    void applyPage(QWidget *page);
    void saveTabs();

    ListStateAccess m_list;
    QString m_connectionName;
    QWidget *m_owner = nullptr;
    SearchPrompts m_prompts = SearchPrompts::standard();
    QPointer<QWidget> m_lastPage;
    bool m_loaded = false;
    // The lists are written off the window thread, in the order saved.
    std::unique_ptr<ConnectionWriter> m_writer;
};
