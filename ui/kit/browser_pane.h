// What the separately loaded browser module offers the web view. The browser engine is large:
// linking it sets up OpenGL when the application starts and costs its memory and start-up time
// even in a window that never shows a page. So only the module links it, and the web view loads
// the module with the first page. Header only: the module includes it without the toolkit.
#pragma once

#include <QUrl>
#include <QWidget>
#include <QtPlugin>
#include <functional>
#include <memory>

namespace vh::ui {

// One browser inside a host widget: a page view, or the developer tools of another pane.
class BrowserPane {
  public:
    virtual ~BrowserPane() = default;

    // Shows `url`; the only navigation a guarded pane starts on its own. A tools pane ignores it.
    virtual void Load(const QUrl& url) = 0;
    virtual QUrl Url() const = 0;
    // Shows the developer tools of `inspected` in this (tools) pane; false for a guarded pane.
    virtual bool Inspect(BrowserPane& inspected) = 0;
    virtual bool Inspects(const BrowserPane& inspected) const = 0;
    // The browser's page object, so that two panes of the module can find each other.
    virtual QObject* Page() const = 0;
};

struct BrowserPaneEvents {
    // A navigation the guarded pane refused: the host decides whether it leaves for the desktop.
    std::function<void(const QUrl&)> refused;
    std::function<void(bool ok)> loadFinished;
};

class BrowserFactory {
  public:
    virtual ~BrowserFactory() = default;
    // A pane filling `host` (its widgets become children of `host`). A guarded pane keeps to the
    // page the host loaded; an unguarded one is for developer tools.
    virtual std::unique_ptr<BrowserPane> CreatePane(QWidget& host, bool guarded,
                                                    BrowserPaneEvents events) = 0;
};

}  // namespace vh::ui

#define VH_BROWSER_FACTORY_IID "org.varnholt.launcher.BrowserFactory/1"
Q_DECLARE_INTERFACE(vh::ui::BrowserFactory, VH_BROWSER_FACTORY_IID)
