// ui-shot: renders one layout of the resource package in one language to a PNG, offscreen, for
// reviewing translations and skins without a desktop.
//   ui-shot --layout main/skin.xml --lang ar --out main_ar.png
//           [--zip resources.zip] [--fonts DIR] [--channel VN] [--text-anti-alias off]
//           (the fonts linked into ui-shot unless --fonts names a folder of the four files)
//           [--page tab_assets=main/tab_asset_download.xml]   a page into a stacked widget
//           [--set text_title_main=STRING_GAME_TITLE]         a text id into a control
//           [--value progress=42]                             a progress bar's value
//           [--text text_info=100%]                            a text the code would set
//           [--format text_download_speed=STRING_DOWNLOAD_SPEED:8.4 MB]
//                                                             a format the code would fill in
//                                                             (arguments separated by "|")
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardPaths>
#include <cstdio>
#include <memory>
#include <vector>

#include "ui/kit/toolkit.h"
#include "ui/kit/web_view.h"

namespace {

// Prints the command line to stderr; every caller returns 2 after it, which sets bad arguments
// apart from the exit code 1 used for load and write failures.
void Usage() {
    std::fprintf(stderr,
                 "usage: ui-shot --layout LAYOUT --lang CODE --out FILE.png [--zip ZIP] "
                 "[--fonts DIR] [--channel NAME] [--text-anti-alias on|off] [--page "
                 "NAME=LAYOUT]... [--set NAME=TEXT_ID]... "
                 "[--value NAME=N]... [--text NAME=TEXT]... [--format NAME=TEXT_ID:ARG|ARG]...\n");
}

// Splits at the first '=', so the value may hold more: "text_info=a=b" gives "text_info" and
// "a=b". Without '=' the whole string is the name and the value is empty.
std::pair<QString, QString> Split(const QString& pair) {
    const qsizetype eq = pair.indexOf('=');
    return eq < 0 ? std::pair{pair, QString()} : std::pair{pair.left(eq), pair.mid(eq + 1)};
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used only when the caller chose no platform. Both this and the web
    // engine environment must be set before QApplication exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vh::ui::PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QString layout, lang = "en", out, zip, fonts, channel;
    bool textAntiAlias = true;
    std::vector<QString> pages, sets, values, formats, texts;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Every option takes exactly one value, so an option left last with no value is a usage
        // error, even one that would be unknown.
        if (i + 1 >= args.size()) {
            Usage();
            return 2;
        }
        // The pre-increment consumes the value, so the loop resumes at the next option.
        const QString value = args[++i];
        if (arg == "--layout")
            layout = value;
        else if (arg == "--lang")
            lang = value;
        else if (arg == "--out")
            out = value;
        else if (arg == "--zip")
            zip = value;
        else if (arg == "--fonts")
            fonts = value;
        else if (arg == "--text-anti-alias")
            textAntiAlias = value != "off";
        else if (arg == "--channel")
            channel = value;
        else if (arg == "--page")
            pages.push_back(value);
        else if (arg == "--set")
            sets.push_back(value);
        else if (arg == "--value")
            values.push_back(value);
        else if (arg == "--format")
            formats.push_back(value);
        else if (arg == "--text")
            texts.push_back(value);
        else {
            Usage();
            return 2;
        }
    }
    // The language defaults to "en"; the layout and the output file have no default.
    if (layout.isEmpty() || out.isEmpty()) {
        Usage();
        return 2;
    }

    vh::ui::Toolkit toolkit(QDir::temp().filePath("vh-ui-shot-cache"));
    QString error;
    // Without --zip the package linked into the executable is mounted.
    const bool mounted = zip.isEmpty()
                             ? toolkit.MountPackage(vh::ui::EmbeddedResourcePackage(), &error)
                             : toolkit.MountPackageFile(zip, &error);
    if (!mounted) {
        std::fprintf(stderr, "ui-shot: %s\n", qPrintable(error));
        return 1;
    }
    // Missing fonts only warn; the fonts that did load are still used.
    if (fonts.isEmpty() ? !toolkit.LoadLauncherFonts() : !toolkit.LoadLauncherFonts(fonts))
        std::fprintf(stderr, "ui-shot: some fonts missing\n");
    toolkit.SetTextAntiAlias(textAntiAlias);
    toolkit.SetChannel(channel);
    // The channel and language are set before LoadLayout, which applies texts and channel
    // visibility when it loads the layout.
    if (!toolkit.SetLanguage(lang)) {
        std::fprintf(stderr, "ui-shot: no language %s\n", qPrintable(lang));
        return 1;
    }
    std::unique_ptr<QWidget> window = toolkit.LoadLayout(layout, &error);
    if (!window) {
        std::fprintf(stderr, "ui-shot: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<QWidget>> keep;
    // The stacked widget is found by object name anywhere under the window. The loaded page is
    // handed to the stack, and the index addWidget returns makes it the page shown.
    for (const QString& page : pages) {
        const auto [name, file] = Split(page);
        auto* stack = window->findChild<QStackedWidget*>(name);
        std::unique_ptr<QWidget> loaded = toolkit.LoadLayout(file, &error);
        if (!stack || !loaded) {
            std::fprintf(stderr, "ui-shot: cannot put %s into %s: %s\n", qPrintable(file),
                         qPrintable(name), qPrintable(error));
            return 1;
        }
        stack->setCurrentIndex(stack->addWidget(loaded.release()));
    }
    for (const QString& set : sets) {
        const auto [name, textId] = Split(set);
        QWidget* target = window->findChild<QWidget*>(name);
        if (!target) {
            std::fprintf(stderr, "ui-shot: no control %s\n", qPrintable(name));
            return 1;
        }
        // Only the text id is stored here; the text itself arrives with Apply below.
        target->setProperty("textId", textId);
    }
    for (const QString& set : values) {
        const auto [name, number] = Split(set);
        // Names that match no progress bar are skipped, and a value that is not a number sets 0.
        if (auto* bar = window->findChild<QProgressBar*>(name))
            bar->setValue(number.toInt());
    }
    // Re-applies the dynamic properties, so the pages and text ids added above get their texts and
    // images.
    toolkit.Apply(window.get());
    // Formats and plain texts come after Apply, so they are the last to write their labels.
    for (const QString& set : formats) {
        const auto [name, format] = Split(set);
        // "STRING_DOWNLOAD_SPEED:8.4 MB|1 GB" gives the id STRING_DOWNLOAD_SPEED and the arguments
        // "8.4 MB" and "1 GB". Without a colon, indexOf gives -1, and both left(-1) and mid(0)
        // return the whole value.
        const qsizetype colon = format.indexOf(':');
        if (auto* label = window->findChild<QLabel*>(name))
            label->setText(toolkit.Format(format.left(colon), format.mid(colon + 1).split('|')));
    }
    for (const QString& set : texts) {
        const auto [name, text] = Split(set);
        if (auto* label = window->findChild<QLabel*>(name))
            label->setText(text);
    }
    window->show();
    // Runs the pending show and layout events so the grab sees the laid-out window.
    QApplication::processEvents();
    // The image format follows the file extension of --out; a failed write exits with 1.
    if (!window->grab().save(out)) {
        std::fprintf(stderr, "ui-shot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
