// Qt WebEngine behind the browser pane interface: a guarded news page or developer tools.
#include <QChildEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <utility>

#include "ui/browser/browser_module.h"

namespace vh::ui {
namespace {

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

// The player's input to a view: a click or a key gives the page one way out for a short time,
// as a browser's own user activation does. A page that moves by itself has none.
class UserActivation final : public QObject {
  public:
    explicit UserActivation(QWidget& view) : QObject(&view) { Watch(&view); }

    // True once per input, while it is fresh.
    bool Consume() {
        const bool active = given_.isValid() && !given_.hasExpired(kLifetimeMs);
        given_.invalidate();
        return active;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ChildAdded:
                // The engine puts its input widget into the view once it renders.
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                    Watch(child);
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::TouchBegin:
                given_.start();
                break;
            case QEvent::KeyPress: {
                const int key = static_cast<QKeyEvent*>(event)->key();
                if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
                    given_.start();
                break;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    static constexpr qint64 kLifetimeMs = 5000;

    void Watch(QWidget* widget) {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    QElapsedTimer given_;
};

// A page that keeps the view on what the launcher loaded. Only the launcher's own load, the
// server's redirects of it and a reload stay in the view. Whatever else the page starts is
// refused; when the player clicked for it, the host hears of it and lets only outside links go
// to the desktop.
class GuardedPage : public QWebEnginePage {
  public:
    GuardedPage(std::function<void(const QUrl&)> refused, UserActivation& activation,
                QObject* parent)
        : QWebEnginePage(parent), refused_(std::move(refused)), activation_(activation) {
        // A page reads no local files, and opens no window without the player's click.
        QWebEngineSettings* guard = settings();
        guard->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        guard->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        guard->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // A refused request leaves the page as it was, with no error page in its place.
        guard->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        setUrlRequestInterceptor(&requests_);
    }

    void Allow(const QUrl& url) { allowed_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override {
        if (!mainFrame && type != NavigationTypeLinkClicked)
            return true;  // the page's own frames
        if (mainFrame && IsWebAddress(url)) {
            if (type == NavigationTypeTyped && url == allowed_)
                return true;  // the launcher's own load
            // The server moving the page, or the page moving itself: its request decides.
            if (type == NavigationTypeRedirect)
                return true;
            if (type == NavigationTypeReload && (url == allowed_ || url == this->url()))
                return true;
        }
        Refuse(url);
        return false;
    }

    // Links that open a new window (target="_blank", window.open) take the same way out.
    QWebEnginePage* createWindow(WebWindowType) override {
        return new LinkCatcher(*this, profile());
    }

  private:
    void Refuse(const QUrl& url) {
        if (refused_ && activation_.Consume())
            refused_(url);
    }

    class LinkCatcher : public QWebEnginePage {
      public:
        LinkCatcher(GuardedPage& owner, QWebEngineProfile* profile)
            : QWebEnginePage(profile, &owner), owner_(owner) {}

      protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
            owner_.Refuse(url);
            deleteLater();
            return false;
        }

      private:
        GuardedPage& owner_;
    };

    // A client redirect (a meta refresh, a script setting the location, a frame moving the
    // top page) is announced to acceptNavigationRequest as a redirect, like the server's own.
    // Only its request tells them apart: the page is its initiator, where the launcher's load
    // and the server's redirects of it have none.
    class PageStartedRequests final : public QWebEngineUrlRequestInterceptor {
      public:
        void interceptRequest(QWebEngineUrlRequestInfo& info) override {
            if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                !info.initiator().isEmpty() &&
                info.navigationType() != QWebEngineUrlRequestInfo::NavigationTypeReload)
                info.block(true);
        }
    };

    std::function<void(const QUrl&)> refused_;
    UserActivation& activation_;
    PageStartedRequests requests_;
    QUrl allowed_;
};

class WebEnginePane final : public BrowserPane {
  public:
    WebEnginePane(QWidget& host, bool guarded, BrowserPaneEvents events)
        : view_(new QWebEngineView(&host)) {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        if (guarded) {
            auto* activation = new UserActivation(*view_);
            guarded_ = new GuardedPage(std::move(events.refused), *activation, view_);
            page_ = guarded_;
        } else {
            // The developer tools navigate inside their own page; a guard would refuse that.
            page_ = new QWebEnginePage(view_);
        }
        // Until the page paints, the window's picture shows through instead of a white box.
        page_->setBackgroundColor(Qt::transparent);
        view_->setPage(page_);
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        layout->addWidget(view_);
        // The browser shows once a page is there: no blank box while it loads or when it cannot.
        view_->hide();
        QObject::connect(view_, &QWebEngineView::loadFinished, view_,
                         [view = view_.data(), done = std::move(events.loadFinished)](bool ok) {
                             view->setVisible(ok);
                             if (done)
                                 done(ok);
                         });
    }

    ~WebEnginePane() override { delete view_.data(); }

    void Load(const QUrl& url) override {
        if (!guarded_)
            return;  // a developer-tools pane shows nothing else
        guarded_->Allow(url);
        view_->load(url);
    }

    QUrl Url() const override { return view_ ? view_->url() : QUrl(); }

    bool Inspect(BrowserPane& inspected) override {
        auto* page = qobject_cast<QWebEnginePage*>(inspected.Page());
        if (guarded_ || page == nullptr || page == page_)
            return false;
        page->setDevToolsPage(page_);
        return true;
    }

    bool Inspects(const BrowserPane& inspected) const override {
        auto* page = qobject_cast<QWebEnginePage*>(inspected.Page());
        return page != nullptr && page_ != nullptr && page->devToolsPage() == page_ &&
               page_->inspectedPage() == page;
    }

    QObject* Page() const override { return page_; }

  private:
    QPointer<QWebEngineView> view_;
    QPointer<QWebEnginePage> page_;
    QPointer<GuardedPage> guarded_;
};

}  // namespace

std::unique_ptr<BrowserPane> WebEngineFactory::CreatePane(QWidget& host, bool guarded,
                                                          BrowserPaneEvents events) {
    return std::make_unique<WebEnginePane>(host, guarded, std::move(events));
}

}  // namespace vh::ui
