// The web view on its browser module: it shows a page from a local server, a link the player
// clicks to an outside address goes to the desktop's handler instead of replacing the page, and
// the page cannot move the view anywhere by itself.
#include "ui/kit/web_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <vector>

#include "tests/support/fault_server.h"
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
  public:
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(limit);
        while (!done() && guard.isActive())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }
};

// Clicks the element `id` of the page as the player would, until the click reaches the page (a
// click that arrives before the renderer hit-tests the page is dropped; on a busy machine the
// first one may be): until `reached` holds, at most `attempts` times.
bool ClickElement(QWebEngineView& engine, const QString& id, const std::function<bool()>& reached,
                  int attempts = 20) {
    QVariantList box;
    engine.page()->runJavaScript(
        QString("(() => { const r = document.getElementById('%1').getBoundingClientRect();"
                " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
            .arg(id),
        [&](const QVariant& v) { box = v.toList(); });
    if (!WebViewTest::RunUntil([&] { return box.size() == 2; }))
        return false;
    QWidget* input = engine.focusProxy();
    if (input == nullptr)
        return false;
    const QPointF at(box[0].toDouble(), box[1].toDouble());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QMouseEvent press(QEvent::MouseButtonPress, at, input->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, input->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(input, &press);
        QApplication::sendEvent(input, &release);
        if (WebViewTest::RunUntil(reached, 3s))
            return true;
    }
    return false;
}

// Waits until every script call sent to the page so far has run.
void Settle(QWebEngineView& engine) {
    bool settled = false;
    engine.page()->runJavaScript("1", [&](const QVariant&) { settled = true; });
    WebViewTest::RunUntil([&] { return settled; });
}

TEST_F(WebViewTest, LoadsTheLocalPageAndHandsClickedLinksToTheDesktop) {
    test::TempDir root;
    root.Write("news/index.html", R"(<!doctype html><html><body>
<h1 id="title">Patch notes</h1>
<p><a id="outside" href="https://example.invalid/forum?topic=1">forum</a></p>
<p><a id="mail" href="mailto:support@example.invalid">mail</a></p>
<p><a id="file" href="file:///etc/passwd">file</a></p>
<p><a id="blank" target="_blank" href="http://example.invalid/new">new window</a></p>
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

    // Links the page follows by itself, without the player's click, go nowhere.
    for (const char* link : {"outside", "file", "blank"})
        engine->page()->runJavaScript(QString("document.getElementById('%1').click()").arg(link));
    Settle(*engine);
    EXPECT_TRUE(opened.empty()) << opened.front().toString().toStdString();
    EXPECT_EQ(view.Url(), page);

    // Clicked by the player, outside links go to the desktop; the file link goes nowhere.
    for (const char* link : {"outside", "mail", "blank"}) {
        opened.clear();
        ASSERT_TRUE(ClickElement(*engine, link, [&] { return !opened.empty(); })) << link;
        Settle(*engine);
        // A repeated click may hand the link out again; it must be the same link each time.
        const QUrl expected(QString(link) == "outside" ? "https://example.invalid/forum?topic=1"
                            : QString(link) == "mail"  ? "mailto:support@example.invalid"
                                                       : "http://example.invalid/new");
        for (const QUrl& url : opened)
            EXPECT_EQ(url, expected) << link;
    }
    // The page takes clicks by now: one on the file link, then the outside link again, which
    // arrives after it.
    opened.clear();
    ClickElement(
        *engine, "file", [] { return true; }, 1);
    ASSERT_TRUE(ClickElement(*engine, "outside", [&] { return !opened.empty(); }));
    Settle(*engine);
    for (const QUrl& url : opened)
        EXPECT_EQ(url, QUrl("https://example.invalid/forum?topic=1"));
    EXPECT_EQ(view.Url(), page);
    SetLinkOpener(nullptr);
}

// A page that tries to move the view elsewhere by itself stays where it is, and nothing it
// tried reaches the other site or the desktop. The launcher's own load may be moved by the
// server, and only http and https pages are shown at all.
TEST_F(WebViewTest, ThePageStaysWhereTheLauncherPutIt) {
    test::FaultServer other;
    ASSERT_TRUE(other.ok());
    const QString evil = QString::fromStdString(other.Url()) + "evil?c=";
    const QString done = QString::fromStdString(other.Url()) + "done?c=";
    test::TempDir root;
    // Each page reports, a while after its attempt, that it is still there (counted from its
    // start: a navigation that was tried during the load may have cut the load short).
    const QString still =
        "<script>setTimeout(() => fetch('%1%2', {mode: 'no-cors'}), 2000);</script>";
    struct Case {
        const char* name;
        QString body;
    };
    const Case cases[] = {
        {"meta", "<meta http-equiv='refresh' content='0;url=" + evil + "meta'>"},
        {"replace", "<body onload=\"location.replace('" + evil + "replace')\"></body>"},
        {"assign", "<body onload=\"location.assign('" + evil + "assign')\"></body>"},
        {"frame", "<iframe src='frame-child.html'></iframe>"},
        {"later",
         "<script>setTimeout(() => { location.href = '" + evil + "later'; }, 300)</script>"},
        {"popup", "<script>for (let i = 0; i < 5; ++i) window.open('" + evil + "popup');</script>"},
    };
    root.Write("news/frame-child.html",
               ("<script>top.location = '" + evil + "frame';</script>").toStdString());
    for (const Case& c : cases)
        root.Write(
            std::string("news/") + c.name + ".html",
            ("<!doctype html><html>" + c.body + still.arg(done, c.name) + "</html>").toStdString());
    root.Write("news/moved.html", "<!doctype html><html><body>moved</body></html>");
    test::NginxServer server(root.path());
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string news = server.HttpUrl() + "news/";
    other.Script("/moved", {test::FaultReply::Redirect(news + "moved.html")});

    std::vector<QUrl> opened;
    SetLinkOpener([&](const QUrl& url) { opened.push_back(url); });
    WebView view;
    view.resize(600, 250);
    view.show();
    std::vector<bool> finished;
    QObject::connect(&view, &WebView::LoadFinished, [&](bool ok) { finished.push_back(ok); });

    // A local file is never shown: the next page is the first to load.
    const std::string secret = root.Write("secret.html", "<html><body>secret</body></html>");
    view.Load(QUrl::fromLocalFile(QString::fromStdString(secret)));
    view.Load(QUrl(QString::fromStdString(other.Url() + "moved")));
    ASSERT_TRUE(RunUntil([&] { return !finished.empty(); }));
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(view.Url(), QUrl(QString::fromStdString(news + "moved.html")))
        << "the server's redirect of the launcher's load stays in the view";
    auto* engine = view.findChild<QWebEngineView*>();
    ASSERT_TRUE(engine);
    QWebEngineSettings* settings = engine->page()->settings();
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
    EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));

    auto requested = [&](const std::string& path, const std::string& name) {
        for (const test::RecordedRequest& request : other.Requests()) {
            if (request.path == path && request.query == "c=" + name)
                return true;
        }
        return false;
    };
    for (const Case& c : cases) {
        const QUrl page(QString::fromStdString(news + c.name + ".html"));
        view.Load(page);
        EXPECT_TRUE(RunUntil([&] {
            return requested("/done", c.name) || requested("/evil", c.name);
        })) << c.name;
        EXPECT_FALSE(requested("/evil", c.name)) << c.name << " reached the other site";
        EXPECT_EQ(view.Url(), page) << c.name;
    }
    EXPECT_TRUE(opened.empty()) << opened.front().toString().toStdString();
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
