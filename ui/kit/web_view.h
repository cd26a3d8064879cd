// The place of a browser view in a layout (the main window's news page). With the first page it
// loads the browser module (cef/browser_view.so beside the executable) and holds a real browser.
// It shows only http and https pages, which cannot read local files. The page stays where the
// launcher put it: a link the player clicks to an http, https or mailto address goes to the
// desktop's handler, and every other navigation away from the page is refused. Without the
// module it stays an empty placeholder.
#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace vh::ui {

// Where outside links go; the desktop's handler unless a test puts an observer here.
using LinkOpener = std::function<void(const QUrl&)>;
void SetLinkOpener(LinkOpener opener);
void OpenOutsideLink(const QUrl& url);
// True for the links handed to the desktop: http, https and mailto.
bool IsOutsideLink(const QUrl& url);
// True for the pages a view shows: http and https addresses.
bool IsWebPage(const QUrl& url);

// Call before the QApplication exists: software rendering (no GPU needed) and, when the process
// runs as root, no Chromium sandbox (it refuses to start otherwise).
void PrepareWebEngineEnvironment();

// Where the browser module is, for programs that do not sit beside it (tests); call before the
// first page.
void SetBrowserModulePath(const QString& path);

class WebView : public QWidget {
    Q_OBJECT

  public:
    explicit WebView(QWidget* parent = nullptr);
    ~WebView() override;

    // True when the browser module is there and starts (it is loaded on the first call).
    bool HasEngine() const;
    // Shows the page at `url` (starting the engine the first time); the only navigation the
    // view starts on its own. False, and nothing loads, for an address that is not http or
    // https.
    bool Load(const QUrl& url);
    QUrl Url() const;
    // Turns this view into the developer tools of `inspected` (both engines start) and shows
    // it; false without the engine. For whoever works on the news page.
    bool ShowDevToolsOf(WebView& inspected);
    // True when this view shows the developer tools of `inspected`'s page.
    bool IsDevToolsOf(const WebView& inspected) const;

  signals:
    void LoadFinished(bool ok);

  private:
    // Starts the browser in this view; `guarded` pages keep to the page the launcher loaded.
    bool StartEngine(bool guarded);

    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace vh::ui
