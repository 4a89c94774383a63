#pragma once

#include <QDebug>
#include <QProcess>
#include <QTest>
#include <QWidget>

// A window manager (openbox) for the test's display while it lives, for
// tests of where windows stand as an operator's desktop frames them; one
// after another in one test run, each a new one. It names itself on the
// root window early in its start, before it maps and frames the windows
// shown (a window shown then may stay unmapped): it is ready once it has
// framed a probe window.
class WindowManager
{
public:
    WindowManager()
    {
        // The name an earlier window manager of the display left on the
        // root window would be taken for this one's.
        QProcess::execute(QStringLiteral("xprop"),
                          {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    }
    ~WindowManager()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // False when openbox is not there or did not come up.
    bool started()
    {
        const auto named = [] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            return xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id");
        };
        if (!m_process.waitForStarted(5000)) {
            qWarning() << "[WindowManager] openbox did not start";
            return false;
        }
        if (!QTest::qWaitFor(named, 10000)) {
            qWarning() << "[WindowManager] openbox did not name itself" << m_process.readAllStandardError();
            return false;
        }
        // A probe shown while it was still starting may stay unmapped: shown
        // again until it is framed.
        bool framed = false;
        for (int attempt = 0; attempt < 5 && !framed; ++attempt) {
            QWidget probe;
            probe.resize(40, 40);
            probe.show();
            framed = QTest::qWaitFor([&probe] { return probe.frameGeometry() != probe.geometry(); }, 3000);
        }
        if (!framed)
            qWarning() << "[WindowManager] openbox did not frame a window" << m_process.readAllStandardError();
        return framed;
    }

private:
    QProcess m_process;
};
