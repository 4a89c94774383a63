#pragma once

#include <QQuickWidget>

class QSettings;

// Frameless, application-modal slide show of what is new in this version.
// Closing it through its own button marks it as seen ("WhatsNewIssue" = 2).
class SplashWhatNew : public QQuickWidget
{
    Q_OBJECT
public:
    // settings: options.ini; null takes the program's shared object on it.
    explicit SplashWhatNew(QWidget *parent = nullptr, QSettings *settings = nullptr);
    ~SplashWhatNew() override;

    // Pages shown for a stored "WhatsNewIssue" value.
    static QList<int> pagesFor(int whatsNewIssue);
    // Shortens the automatic advance of splashes created afterwards (tests only).
    static void setSlideIntervalForTest(int ms);

public slots:
    void closeWindow();

private:
    QSettings *m_settings = nullptr;
};
