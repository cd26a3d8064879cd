// Qt WebEngine behind the browser pane interface: a guarded news page or developer tools.
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <utility>

#include "ui/browser/browser_module.h"

namespace vh::ui {
namespace {

// A page that keeps the view on what the launcher loaded: every navigation that would leave it
// is refused and handed to the host, which lets only outside links go to the desktop.
class GuardedPage : public QWebEnginePage {
  public:
    GuardedPage(std::function<void(const QUrl&)> refused, QObject* parent)
        : QWebEnginePage(parent), refused_(std::move(refused)) {}

    void Allow(const QUrl& url) { allowed_ = url; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override {
        if (type == NavigationTypeTyped || (!mainFrame && type != NavigationTypeLinkClicked))
            return true;  // the page the launcher asked for and the page's own frames
        if (type == NavigationTypeRedirect && mainFrame)
            return true;  // the server moving the requested page
        if (mainFrame && url == allowed_ && type == NavigationTypeReload)
            return true;
        Refuse(url);
        return false;
    }

    // Links that open a new window (target="_blank", window.open) take the same way out.
    QWebEnginePage* createWindow(WebWindowType) override {
        return new LinkCatcher(*this, profile());
    }

  private:
    void Refuse(const QUrl& url) {
        if (refused_)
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

    std::function<void(const QUrl&)> refused_;
    QUrl allowed_;
};

class WebEnginePane final : public BrowserPane {
  public:
    WebEnginePane(QWidget& host, bool guarded, BrowserPaneEvents events)
        : view_(new QWebEngineView(&host)) {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        if (guarded) {
            guarded_ = new GuardedPage(std::move(events.refused), view_);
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
