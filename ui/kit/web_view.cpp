#include "ui/kit/web_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QVBoxLayout>

#ifdef VH_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace vh::ui {
namespace {

LinkOpener& Opener() {
    static LinkOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

#ifdef VH_HAVE_WEBENGINE
// A page that keeps the view on what the launcher loaded: outside links go to the desktop,
// everything else that would leave the page is refused.
class GuardedPage : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

    void Allow(const QUrl& url) { allowed_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override {
        if (type == NavigationTypeTyped || (!mainFrame && type != NavigationTypeLinkClicked))
            return true;  // the page the launcher asked for and the page's own frames
        if (type == NavigationTypeRedirect && mainFrame)
            return true;  // the server moving the requested page
        if (mainFrame && url == allowed_ && type == NavigationTypeReload)
            return true;
        if (IsOutsideLink(url))
            OpenOutsideLink(url);
        return false;
    }

    // Links that open a new window (target="_blank", window.open) take the same way out.
    QWebEnginePage* createWindow(WebWindowType) override {
        auto* catcher = new LinkCatcher(profile(), this);
        return catcher;
    }

  private:
    class LinkCatcher : public QWebEnginePage {
      public:
        LinkCatcher(QWebEngineProfile* profile, QObject* parent)
            : QWebEnginePage(profile, parent) {}

      protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
            if (IsOutsideLink(url))
                OpenOutsideLink(url);
            deleteLater();
            return false;
        }
    };

    QUrl allowed_;
};
#endif

}  // namespace

void SetLinkOpener(LinkOpener opener) {
    Opener() = std::move(opener);
}

void OpenOutsideLink(const QUrl& url) {
    if (Opener())
        Opener()(url);
}

bool IsOutsideLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

void PrepareWebEngineEnvironment() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        flags += " --disable-gpu --disable-gpu-compositing";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

struct WebView::Engine {
#ifdef VH_HAVE_WEBENGINE
    QWebEngineView* view = nullptr;
    QWebEnginePage* page = nullptr;
    GuardedPage* guarded = nullptr;  // the page itself, when it is a guarded one
#endif
};

WebView::WebView(QWidget* parent) : QWidget(parent), engine_(std::make_unique<Engine>()) {}

WebView::~WebView() = default;

bool WebView::HasEngine() const {
#ifdef VH_HAVE_WEBENGINE
    return true;
#else
    return false;
#endif
}

void WebView::StartEngine(bool guarded) {
#ifdef VH_HAVE_WEBENGINE
    if (engine_->view)
        return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    engine_->view = new QWebEngineView(this);
    if (guarded) {
        engine_->guarded = new GuardedPage(engine_->view);
        engine_->page = engine_->guarded;
    } else {
        // The developer tools navigate inside their own page; a guard would refuse that.
        engine_->page = new QWebEnginePage(engine_->view);
    }
    // Until the page paints, the window's picture shows through instead of a white box.
    engine_->page->setBackgroundColor(Qt::transparent);
    engine_->view->setPage(engine_->page);
    engine_->view->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(engine_->view);
    // The browser shows once a page is there: no blank box while it loads or when it cannot.
    engine_->view->hide();
    connect(engine_->view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        engine_->view->setVisible(ok);
        emit LoadFinished(ok);
    });
#else
    (void)guarded;
#endif
}

void WebView::Load(const QUrl& url) {
#ifdef VH_HAVE_WEBENGINE
    // The browser engine starts with the first page: windows that show none never pay for it.
    StartEngine(true);
    if (!engine_->guarded)
        return;  // a developer-tools view shows nothing else
    engine_->guarded->Allow(url);
    engine_->view->load(url);
#else
    (void)url;
#endif
}

bool WebView::ShowDevToolsOf(WebView& inspected) {
#ifdef VH_HAVE_WEBENGINE
    if (&inspected == this)
        return false;
    StartEngine(false);
    inspected.StartEngine(true);
    if (engine_->guarded)
        return false;  // this view already shows a page of its own
    inspected.engine_->page->setDevToolsPage(engine_->page);
    show();
    return true;
#else
    (void)inspected;
    return false;
#endif
}

bool WebView::IsDevToolsOf(const WebView& inspected) const {
#ifdef VH_HAVE_WEBENGINE
    return engine_->page != nullptr && inspected.engine_->page != nullptr &&
           inspected.engine_->page->devToolsPage() == engine_->page &&
           engine_->page->inspectedPage() == inspected.engine_->page;
#else
    (void)inspected;
    return false;
#endif
}

QUrl WebView::Url() const {
#ifdef VH_HAVE_WEBENGINE
    return engine_->view ? engine_->view->url() : QUrl();
#else
    return {};
#endif
}

}  // namespace vh::ui
