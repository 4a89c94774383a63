#pragma once

#include <QDockWidget>
#include <QJsonArray>
#include <QSharedPointer>

class GalleryManager;
class QStandardItemModel;

namespace Ui {
class ObjectInfoWidget;
}

// The dock in which the operator reads the stored information of one object:
// its information fields, its questionnaire and its media. Everything comes
// from the account cache (SharedNames::MainDatabase), through the object store.
class ObjectInfoWidget : public QDockWidget
{
    Q_OBJECT
public:
    // The card's minimum height while its gallery is shown, and while its
    // information table or questionnaire is: its tabs and three rows.
    static constexpr int MinimumHeight = 250;
    static constexpr int ListMinimumHeight = 130;

    // The gallery view follows the manager's current object by itself.
    explicit ObjectInfoWidget(QSharedPointer<GalleryManager> galleryManager, QWidget *parent = nullptr);
    ~ObjectInfoWidget() override;

    void showObject(int idDev);
    void clear();
    int idDev() const { return m_idDev; }
    // The object list's change records ({"idDev", "type"}, after the cache
    // was written): the shown object is read again when one names it.
    void onChangedDevices(const QJsonArray &changedIdDevs);

    // The short HTML summary of an object shown when the pointer rests on it;
    // preview files are looked up only inside mediaDir.
    static QString infoHtml(int idDev, const QString &mediaDir);

signals:
    void finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitMinimum();

    Ui::ObjectInfoWidget *ui;
    int m_idDev = 0;
    // Shown in its place: past its opening height.
    bool m_placed = false;
    QStandardItemModel *m_model;
    QSharedPointer<GalleryManager> m_galleryManager;
};
