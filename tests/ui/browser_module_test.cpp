// The browser engine is loaded with the first page and not before: a program that shows no page
// never maps it, and one loaded late (after the application started) still shows its page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <functional>

#include "tests/support/mapped_libraries.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_platform.h"
#include "ui/kit/web_view.h"

// Debian's prebuilt browser engine frees some of its objects with a sized delete of another type;
// the mismatch is inside that library, not ours.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace vh::ui {
namespace {

using namespace std::chrono_literals;

bool RunUntil(const std::function<bool()>& done) {
    QTimer guard;  // against hangs, not a timing check
    guard.setSingleShot(true);
    guard.start(60s);
    while (!done() && guard.isActive())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

TEST(BrowserModuleTest, TheEngineStartsWithTheFirstPageAndDrawsIt) {
    test::UseWindowPlatform();
    test::KeepOpenGlDriversLoaded();
    PrepareWebEngineEnvironment();
    int argc = 1;
    char name[] = "ui_browser_module_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    SetBrowserModulePath(VH_BROWSER_MODULE);

    test::TempDir root;
    root.Write("news/index.html",
               "<!doctype html><html><body style='margin:0;background:#00ff00'>"
               "<h1>News</h1></body></html>");
    test::NginxServer server(root.path());
    ASSERT_TRUE(server.ok()) << server.error();

    QWidget window;
    window.resize(400, 300);
    auto* view = new WebView(&window);
    view->setGeometry(0, 0, 400, 300);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(test::BrowserEngineMapped())
        << "a window without a page loaded the browser engine";

    bool finished = false, loaded = false;
    QObject::connect(view, &WebView::LoadFinished, [&](bool ok) {
        finished = true;
        loaded = ok;
    });
    const QUrl page(QString::fromStdString(server.HttpUrl() + "news/index.html"));
    view->Load(page);
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    EXPECT_TRUE(loaded);
    EXPECT_EQ(view->Url(), page);
    EXPECT_TRUE(test::BrowserEngineMapped());
    // The engine set up after the application still paints: the page's green shows in the view.
    ASSERT_TRUE(RunUntil([&] {
        const QImage picture = view->grab().toImage();
        return picture.pixelColor(300, 250) == QColor(0, 255, 0);
    })) << "the page never showed";
}

}  // namespace
}  // namespace vh::ui
