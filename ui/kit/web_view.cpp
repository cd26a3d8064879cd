#include "ui/kit/web_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QOpenGLContext>
#include <QPluginLoader>

#include "ui/kit/browser_pane.h"

// Qt's application-wide share context, exported by Qt GUI without a public header. Qt sets it up
// at start-up only when asked to before the application exists; the web view sets it up late.
QOpenGLContext* qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace vh::ui {
namespace {

LinkOpener& Opener() {
    static LinkOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

QString& ModulePath() {
    static QString path;
    return path;
}

// The browser module stays loaded for the life of the process once a page needed it; null when
// it is missing or cannot start, and the views stay empty placeholders.
BrowserFactory* LoadedFactory() {
    static BrowserFactory* const factory = []() -> BrowserFactory* {
        // The engine draws through OpenGL contexts shared with one the application owns. Made
        // here rather than at start-up, where it would cost every window without a page.
        if (qt_gl_global_share_context() == nullptr) {
            auto* context = new QOpenGLContext(QCoreApplication::instance());
            if (!context->create()) {
                qWarning("web view: no OpenGL context for the browser; the news page stays empty");
                return nullptr;
            }
            qt_gl_set_global_share_context(context);
        }
        static QPluginLoader loader;
        loader.setFileName(ModulePath().isEmpty()
                               ? QCoreApplication::applicationDirPath() + "/cef/browser_view.so"
                               : ModulePath());
        auto* found = qobject_cast<BrowserFactory*>(loader.instance());
        if (found == nullptr)
            qWarning(
                "web view: the browser module cannot be loaded (%s); the news page stays empty",
                qUtf8Printable(loader.errorString()));
        return found;
    }();
    return factory;
}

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

bool IsWebPage(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

void PrepareWebEngineEnvironment() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu"))
        flags += " --disable-gpu --disable-gpu-compositing";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void SetBrowserModulePath(const QString& path) {
    ModulePath() = path;
}

struct WebView::Engine {
    std::unique_ptr<BrowserPane> pane;
};

WebView::WebView(QWidget* parent) : QWidget(parent), engine_(std::make_unique<Engine>()) {}

// The pane goes before the widgets it placed in this view.
WebView::~WebView() = default;

bool WebView::HasEngine() const {
    return LoadedFactory() != nullptr;
}

bool WebView::StartEngine(bool guarded) {
    if (engine_->pane)
        return true;
    BrowserFactory* factory = LoadedFactory();
    if (factory == nullptr)
        return false;
    BrowserPaneEvents events;
    if (guarded) {
        events.refused = [](const QUrl& url) {
            if (IsOutsideLink(url))
                OpenOutsideLink(url);
        };
    }
    events.loadFinished = [this](bool ok) { emit LoadFinished(ok); };
    engine_->pane = factory->CreatePane(*this, guarded, std::move(events));
    return engine_->pane != nullptr;
}

bool WebView::Load(const QUrl& url) {
    // A file:// page would read the player's files and hand them on.
    if (!IsWebPage(url))
        return false;
    // The browser engine starts with the first page: windows that show none never pay for it.
    if (StartEngine(true))
        engine_->pane->Load(url);
    return true;
}

bool WebView::ShowDevToolsOf(WebView& inspected) {
    if (&inspected == this || !StartEngine(false) || !inspected.StartEngine(true))
        return false;
    if (!engine_->pane->Inspect(*inspected.engine_->pane))
        return false;  // this view already shows a page of its own
    show();
    return true;
}

bool WebView::IsDevToolsOf(const WebView& inspected) const {
    return engine_->pane && inspected.engine_->pane &&
           engine_->pane->Inspects(*inspected.engine_->pane);
}

QUrl WebView::Url() const {
    return engine_->pane ? engine_->pane->Url() : QUrl();
}

}  // namespace vh::ui
