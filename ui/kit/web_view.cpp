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
    GuardedPage* page = nullptr;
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

void WebView::Load(const QUrl& url) {
#ifdef VH_HAVE_WEBENGINE
    // The browser engine starts with the first page: windows that show none never pay for it.
    if (!engine_->view) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        engine_->view = new QWebEngineView(this);
        engine_->page = new GuardedPage(engine_->view);
        // Until the page paints, the window's picture shows through instead of a white box.
        engine_->page->setBackgroundColor(Qt::transparent);
        engine_->view->setPage(engine_->page);
        engine_->view->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(engine_->view);
        // The browser shows once a page is there: no blank box while it loads or when it
        // cannot.
        engine_->view->hide();
        connect(engine_->view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            engine_->view->setVisible(ok);
            emit LoadFinished(ok);
        });
    }
    engine_->page->Allow(url);
    engine_->view->load(url);
#else
    (void)url;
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
