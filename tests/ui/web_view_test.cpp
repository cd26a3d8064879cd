// The web view on its browser module: it shows a page from a local server, and a link to an outside
// address goes to the desktop's handler instead of replacing the page.
#include "ui/kit/web_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineView>
#include <vector>

#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/window_platform.h"

// Debian's prebuilt browser engine frees some of its objects with a sized delete of another type;
// the mismatch is inside that library, not ours. Only this test program loads it.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace vh::ui {
namespace {

using namespace std::chrono_literals;

class WebViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::UseWindowPlatform();
        test::KeepOpenGlDriversLoaded();
        PrepareWebEngineEnvironment();
        static int argc = 1;
        static char name[] = "ui_web_view_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
        SetBrowserModulePath(VH_BROWSER_MODULE);
    }
    // Runs the event loop until `done` or a generous limit against hangs (not a timing check).
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(limit);
        while (!done() && guard.isActive())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }
};

TEST_F(WebViewTest, LoadsTheLocalPageAndHandsOutsideLinksToTheDesktop) {
    test::TempDir root;
    root.Write("news/index.html", R"(<!doctype html><html><body>
<h1 id="title">Patch notes</h1>
<a id="outside" href="https://example.invalid/forum?topic=1">forum</a>
<a id="mail" href="mailto:support@example.invalid">mail</a>
<a id="file" href="file:///etc/passwd">file</a>
<a id="blank" target="_blank" href="http://example.invalid/new">new window</a>
</body></html>)");
    test::NginxServer server(root.path());
    ASSERT_TRUE(server.ok()) << server.error();

    std::vector<QUrl> opened;
    SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    WebView view;
    ASSERT_TRUE(view.HasEngine());
    view.resize(600, 250);
    view.show();
    bool finished = false, loaded = false;
    QObject::connect(&view, &WebView::LoadFinished, [&](bool ok) {
        finished = true;
        loaded = ok;
    });
    const QUrl page(QString::fromStdString(server.HttpUrl() + "news/index.html"));
    view.Load(page);
    ASSERT_TRUE(RunUntil([&] { return finished; }));
    ASSERT_TRUE(loaded);

    auto* engine = view.findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QString title;
    engine->page()->runJavaScript("document.getElementById('title').textContent",
                                  [&](const QVariant& v) { title = v.toString(); });
    ASSERT_TRUE(RunUntil([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, "Patch notes");

    // The mail link needs a real click: browsers hand other schemes out only on a user gesture.
    QVariantList box;
    engine->page()->runJavaScript(
        "(() => { const r = document.getElementById('mail').getBoundingClientRect();"
        " return [r.x + r.width / 2, r.y + r.height / 2]; })()",
        [&](const QVariant& v) { box = v.toList(); });
    ASSERT_TRUE(RunUntil([&] { return box.size() == 2; }));
    QWidget* input = engine->focusProxy();
    ASSERT_TRUE(input);
    const QPointF at(box[0].toDouble(), box[1].toDouble());
    // A click that arrives before the renderer hit-tests the page is dropped (on a busy machine
    // the first one may be), so the click is repeated until the link is handed out.
    bool mailHandedOut = false;
    for (int attempt = 0; attempt < 20 && !mailHandedOut; ++attempt) {
        QMouseEvent press(QEvent::MouseButtonPress, at, input->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, input->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(input, &press);
        QApplication::sendEvent(input, &release);
        mailHandedOut = RunUntil([&] { return !opened.empty(); }, 3s);
    }
    ASSERT_TRUE(mailHandedOut);
    bool clicksDone = false;
    engine->page()->runJavaScript("1", [&](const QVariant&) { clicksDone = true; });
    RunUntil([&] { return clicksDone; });
    // A repeated click may hand the link out again; it must be the mail link each time.
    for (const QUrl& url : opened)
        EXPECT_EQ(url, QUrl("mailto:support@example.invalid"));
    opened.clear();

    for (const char* link : {"outside", "file", "blank"})
        engine->page()->runJavaScript(QString("document.getElementById('%1').click()").arg(link));
    ASSERT_TRUE(RunUntil([&] { return opened.size() >= 2; }));
    // Let any navigation that slipped through show up before looking at the page.
    bool settled = false;
    engine->page()->runJavaScript("1", [&](const QVariant&) { settled = true; });
    RunUntil([&] { return settled; });
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.invalid/forum?topic=1"),
                                         QUrl("http://example.invalid/new")}));
    EXPECT_EQ(view.Url(), page);  // the file link was refused, the page stays
    SetLinkOpener(nullptr);
}

TEST_F(WebViewTest, ADebugViewShowsTheDeveloperToolsOfTheNewsPage) {
    test::TempDir root;
    root.Write("news/index.html", "<!doctype html><html><body><h1>News</h1></body></html>");
    test::NginxServer server(root.path());
    ASSERT_TRUE(server.ok()) << server.error();
    QWidget window;
    window.resize(1200, 300);
    auto* news = new WebView(&window);
    news->setGeometry(0, 0, 600, 250);
    auto* debug = new WebView(&window);
    debug->setGeometry(600, 0, 600, 250);
    debug->hide();  // as the layout leaves it
    window.show();

    EXPECT_FALSE(debug->IsDevToolsOf(*news));
    EXPECT_FALSE(news->ShowDevToolsOf(*news));
    ASSERT_TRUE(debug->ShowDevToolsOf(*news));
    EXPECT_TRUE(debug->IsDevToolsOf(*news));
    EXPECT_FALSE(news->IsDevToolsOf(*debug));
    EXPECT_TRUE(debug->isVisible());
    // The inspected view still loads its page and stays guarded; the tools load their own.
    const QUrl page(QString::fromStdString(server.HttpUrl() + "news/index.html"));
    news->Load(page);
    ASSERT_TRUE(RunUntil([&] { return news->Url() == page; }));
    ASSERT_TRUE(RunUntil([&] { return debug->Url().scheme() == "devtools"; }))
        << debug->Url().toString().toStdString();
    // A tools view takes no page of its own.
    debug->Load(page);
    EXPECT_EQ(debug->Url().scheme(), "devtools");
}

TEST(OutsideLink, OnlyWebAndMailAddressesLeave) {
    EXPECT_TRUE(IsOutsideLink(QUrl("http://a.invalid/")));
    EXPECT_TRUE(IsOutsideLink(QUrl("HTTPS://a.invalid/x")));
    EXPECT_TRUE(IsOutsideLink(QUrl("mailto:a@b.invalid")));
    for (const char* url :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://a.invalid/", "steam://run/1", ""})
        EXPECT_FALSE(IsOutsideLink(QUrl(url))) << url;
}

}  // namespace
}  // namespace vh::ui
