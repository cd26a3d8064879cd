// Checks of the built UI resource package: every layout loads with Qt's loader and names the
// controls its window looks up; everything a layout, the theme or a channel document refers to
// (text ids, style classes, fonts, colours, images) exists; the zip holds exactly the staged
// package; the fonts and the window icon are usable.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QRegularExpression>
#include <QUiLoader>
#include <QWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/languages.h"
#include "tests/support/window_platform.h"
#include "ui/kit/string_table.h"

namespace vh::ui {
namespace {

namespace fs = std::filesystem;

// VH_RESOURCE_PACKAGE_DIR is the staging folder. Zip entry names are taken relative to it, so they
// start with "resources/".
const fs::path kStage = fs::path(VH_RESOURCE_PACKAGE_DIR);
const fs::path kPackage = kStage / "resources";
// Layouts, global.xml and the channel documents all live under this theme folder.
const fs::path kTheme = kPackage / "themes" / "default";

// The skinned controls the toolkit registers with the loader, and the Qt class each stands on.
const std::map<QString, QString> kCustomClasses = {
    {"FramelessWindow", "QWidget"},
    {"ImageButton", "QPushButton"},
    {"WebView", "QWidget"},
};

// Loads layouts the way the toolkit does, standing each custom class on its Qt base class, and
// records any class that is neither Qt's nor one of ours.
class CheckingLoader : public QUiLoader {
  public:
    // The loader calls this for every element in a layout. Each custom class is built as its Qt
    // base, and the original name is kept as the "customClass" property so tests can tell, for
    // example, the frameless root from a plain QWidget.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        const auto custom = kCustomClasses.find(className);
        if (custom != kCustomClasses.end()) {
            QWidget* widget = QUiLoader::createWidget(custom->second, parent, name);
            // Creation can fail and return null; the property is set only on a real widget.
            if (widget)
                widget->setProperty("customClass", className);
            return widget;
        }
        // availableWidgets lists the classes QUiLoader can build. Any other name is recorded and
        // still handed to the base loader, so the test reports it instead of stopping here.
        if (!availableWidgets().contains(className))
            unknownClasses.push_back(className.toStdString());
        return QUiLoader::createWidget(className, parent, name);
    }
    // Filled across every createWidget call. The tests use one loader per layout, so the list
    // belongs to a single layout.
    std::vector<std::string> unknownClasses;
};

class PackageTest : public ::testing::Test {
  protected:
    // Runs once before the suite. The window platform is selected before any QApplication exists,
    // and an application left by an earlier suite is reused.
    static void SetUpTestSuite() {
        test::UseWindowPlatform();
        // The arguments are static because QApplication keeps references to argc and argv for as
        // long as it lives.
        static int argc = 1;
        static char name[] = "package_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            app_ = new QApplication(argc, argv);
    }

    // Returns null when the file cannot be opened or the layout fails to parse; loader.errorString
    // then gives the parse error. The loaded root has no parent, so the unique_ptr owns it and the
    // whole widget tree.
    static std::unique_ptr<QWidget> Load(const std::string& layout, CheckingLoader& loader) {
        QFile file(QString::fromStdString((kTheme / layout).string()));
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        // The working directory is the layout's own folder, so relative paths inside the layout
        // resolve from there.
        loader.setWorkingDirectory(
            QString::fromStdString((kTheme / layout).parent_path().string()));
        return std::unique_ptr<QWidget>(loader.load(&file));
    }

    static inline QApplication* app_ = nullptr;
};

// The table below pairs each name with the class the window code expects to find under that name.
struct Control {
    const char* name;
    const char* kind;  // the Qt class the control is, or inherits
};
// The file path is relative to the theme folder and written with forward slashes, the form
// compared against the folder scan.
struct Layout {
    const char* file;
    std::vector<Control> controls;
};

// The controls each window and page looks up by name.
const std::vector<Layout> kLayouts = {
    {"main/skin.xml",
     {{"wnd_title", "QLabel"},
      {"text_version", "QLabel"},
      {"text_title_main", "QLabel"},
      {"text_title_sub", "QLabel"},
      {"btn_settings", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"minbtn", "QAbstractButton"},
      {"btn_game", "QAbstractButton"},
      {"tab_assets", "QStackedWidget"},
      {"tab_predlc", "QStackedWidget"},
      {"webview", "QWidget"},
      {"webview_debug", "QWidget"},
      {"jump_links", "QWidget"}}},
    {"main/tab_asset_none.xml", {}},
    {"main/tab_asset_setup.xml",
     {{"text_title", "QLabel"}, {"text_set_path", "QLabel"}, {"btn_set_path", "QAbstractButton"}}},
    {"main/tab_asset_download.xml",
     {{"text_download_info", "QLabel"},
      {"text_download_time", "QLabel"},
      {"text_download_speed", "QLabel"},
      {"progress", "QProgressBar"},
      {"btn_download_ctrl", "QAbstractButton"}}},
    {"main/tab_asset_check.xml", {{"text_check_asset", "QLabel"}, {"progress", "QProgressBar"}}},
    {"main/tab_predlc_none.xml", {}},
    {"main/tab_predlc_before.xml",
     {{"text_info", "QLabel"},
      {"btn_download_ctrl", "QAbstractButton"},
      {"box_hint", "QWidget"},
      {"text_title", "QLabel"}}},
    {"main/tab_predlc_download.xml",
     {{"text_title", "QLabel"},
      {"text_info", "QLabel"},
      {"progress", "QProgressBar"},
      {"btn_download_ctrl", "QAbstractButton"},
      {"box_hint", "QWidget"}}},
    {"main/tab_predlc_finish.xml", {{"text_info", "QLabel"}}},
    {"msgbox/skin.xml",
     {{"btn_yes", "QAbstractButton"},
      {"btn_no", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"title", "QLabel"},
      {"content", "QLabel"},
      {"detail", "QLabel"}}},
    {"optionsbox/skin.xml",
     {{"btn_ok", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"content", "QLabel"},
      {"option_vlist", "QWidget"}}},
    {"setup/skin.xml",
     {{"btn_ok", "QAbstractButton"},
      {"btn_change", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"text_set_path", "QLabel"},
      {"lable_need_space", "QLabel"},
      {"lable_free_space", "QLabel"}}},
    {"predlc/skin.xml",
     {{"btn_confirm", "QAbstractButton"},
      {"btn_cancel", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"text_size_value", "QLabel"},
      {"text_space_value", "QLabel"},
      {"text_size_title", "QLabel"},
      {"text_space_title", "QLabel"},
      {"size_box", "QWidget"},
      {"space_box", "QWidget"}}},
    {"predlc/popup_skin.xml",
     {{"text_dlc_size", "QLabel"}, {"text_dlc_time", "QLabel"}, {"text_dlc_speed", "QLabel"}}},
    {"setting/skin.xml",
     {{"btn_confirm", "QAbstractButton"},
      {"btn_cancel", "QAbstractButton"},
      {"btn_close", "QAbstractButton"},
      {"setting_btns", "QListWidget"},
      {"setting_pages", "QScrollArea"}}},
    {"setting/tab_label.xml", {{"tab_name", "QLabel"}}},
    {"setting/tab_page0.xml",
     {{"vbox_set_language", "QWidget"},
      {"combo_set_language", "QComboBox"},
      {"speed_tip", "QWidget"},
      {"predlc_speed_tip", "QWidget"},
      {"checkbox_start", "QCheckBox"},
      {"option_trayicon", "QRadioButton"},
      {"option_exit", "QRadioButton"},
      {"option_nolimit_speed", "QRadioButton"},
      {"option_limit_speed", "QRadioButton"},
      {"text_speed", "QLineEdit"},
      {"predlc_option_nolimit_speed", "QRadioButton"},
      {"predlc_option_limit_speed", "QRadioButton"},
      {"predlc_text_speed", "QLineEdit"}}},
    {"setting/tab_page1.xml",
     {{"local_tip", "QWidget"},
      {"text_game_path", "QLabel"},
      {"btn_find_game", "QAbstractButton"},
      {"btn_repair_game", "QAbstractButton"}}},
    {"setting/tab_page2.xml",
     {{"btn_launcher_update", "QAbstractButton"},
      {"btn_game_update", "QAbstractButton"},
      {"label_launcher_version", "QLabel"},
      {"label_game_version", "QLabel"},
      {"btn_agreement", "QAbstractButton"},
      {"btn_privacy", "QAbstractButton"}}},
};

// What global.xml declares.
struct Theme {
    std::map<std::string, std::map<std::string, std::string>> fonts;    // id -> attributes
    std::map<std::string, std::string> colours;                         // name -> value
    std::map<std::string, std::map<std::string, std::string>> classes;  // name -> attributes
    // For example, Font, Font, TextColor, Font reads as Font, TextColor, Font, which lets a test
    // pin how the declarations are grouped.
    std::vector<std::string> order;  // element names in file order, repeats collapsed
    // Empty when the file read cleanly; otherwise it holds the most recent problem found.
    std::string error;
};

// Reads only the direct children of the Global root into maps keyed by id or name. A repeated id
// or name keeps its last declaration.
Theme ReadTheme() {
    Theme theme;
    QFile file(QString::fromStdString((kTheme / "global.xml").string()));
    if (!file.open(QIODevice::ReadOnly)) {
        theme.error = "global.xml cannot be read";
        return theme;
    }
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Global")) {
        theme.error = "root is not Global";
        return theme;
    }
    while (xml.readNextStartElement()) {
        const std::string element = xml.name().toString().toStdString();
        std::map<std::string, std::string> attributes;
        for (const auto& a : xml.attributes())
            attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
        // Adds a name only when it differs from the previous one, collapsing runs of the same
        // element.
        if (theme.order.empty() || theme.order.back() != element)
            theme.order.push_back(element);
        if (element == "Font")
            theme.fonts[attributes["id"]] = attributes;
        else if (element == "TextColor")
            theme.colours[attributes["name"]] = attributes["value"];
        else if (element == "Class")
            theme.classes[attributes["name"]] = attributes;
        else
            theme.error = "unknown element " + element;
        // Skipping past the element's end keeps the next readNextStartElement on a sibling.
        // Without it, nested content would be read as top-level entries.
        xml.skipCurrentElement();
    }
    if (xml.hasError())
        theme.error = xml.errorString().toStdString();
    return theme;
}

// An image path as layouts and the theme write it: relative to a layout's folder, so "../x/y.png"
// reaches themes/default/x/y.png. Every layout folder is one level below the theme.
bool PackageImageExists(const fs::path& layoutFolder, const std::string& image) {
    // lexically_normal folds "..", so themes/default/main/../public/a.png checks
    // themes/default/public/a.png.
    return fs::is_regular_file((layoutFolder / image).lexically_normal());
}

TEST_F(PackageTest, EveryLayoutLoadsAndNamesItsControls) {
    std::set<std::string> checked;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.file);
        // A fresh loader per layout keeps unknownClasses from mixing between layouts.
        CheckingLoader loader;
        const std::unique_ptr<QWidget> root = Load(layout.file, loader);
        ASSERT_TRUE(root) << loader.errorString().toStdString();
        // gtest builds the streamed message only when the check fails, so front() runs only on a
        // non-empty list.
        EXPECT_TRUE(loader.unknownClasses.empty()) << loader.unknownClasses.front();
        for (const Control& control : layout.controls) {
            const auto found = root->findChildren<QWidget*>(control.name);
            // findChildren searches the whole subtree. A name used twice fails just as a missing
            // name does, since the window looks each one up once.
            ASSERT_EQ(found.size(), 1) << control.name;
            // inherits walks the meta-object chain. An ImageButton is created as a QPushButton, so
            // it satisfies QAbstractButton.
            EXPECT_TRUE(found.front()->inherits(control.kind))
                << control.name << " is no " << control.kind;
        }
        checked.insert(layout.file);
    }
    // No layout in the package goes unchecked.
    for (const auto& entry : fs::recursive_directory_iterator(kTheme)) {
        if (entry.path().extension() == ".xml" && entry.path().filename() != "global.xml") {
            // generic_string uses forward slashes on every platform, which matches the table's
            // entries such as "main/skin.xml".
            EXPECT_TRUE(checked.count(fs::relative(entry.path(), kTheme).generic_string()))
                << entry.path() << " has no entry in the table of layouts";
        }
    }
}

TEST_F(PackageTest, MainWindowHasItsSizeCaptionAndChannelControls) {
    CheckingLoader loader;
    const std::unique_ptr<QWidget> root = Load("main/skin.xml", loader);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size(), QSize(1340, 750));
    EXPECT_EQ(root->minimumSize(), QSize(1340, 750));
    // captionHeight is a dynamic property the layout sets on the root. toInt gives 0 when it is
    // absent, which fails the check.
    EXPECT_EQ(root->property("captionHeight").toInt(), 30);
    // The root must have been declared as FramelessWindow; CheckingLoader records that name while
    // building a plain QWidget.
    EXPECT_EQ(root->property("customClass").toString(), "FramelessWindow");
    int vnOnly = 0;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Only widgets carrying a "channel" property count. Each must be restricted to VN, and
        // there must be exactly two.
        if (w->property("channel").isValid()) {
            EXPECT_EQ(w->property("channel").toString(), "VN") << w->objectName().toStdString();
            ++vnOnly;
        }
    }
    EXPECT_EQ(vnOnly, 2);
    // The logo follows the language, and has the variants the package promises.
    QWidget* logo = root->findChild<QWidget*>("img_logo");
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo->property("bkimageadaptlanguage").toBool());
    // The logo is chosen by language, so an image must exist for each of these four codes.
    for (const char* code : {"en", "ja", "zh_CN", "zh_TW"}) {
        EXPECT_TRUE(
            fs::is_regular_file(kTheme / "main" / (std::string("img_logo_") + code + ".png")))
            << code;
    }
}

TEST_F(PackageTest, LayoutReferencesExist) {
    StringTable english;
    // Reads en.ini from the staged package, so a text id must exist in the copy that ships.
    ASSERT_TRUE(english.LoadFile((kPackage / "lang" / "en.ini").string()));
    const Theme theme = ReadTheme();
    ASSERT_EQ(theme.error, "");
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.file);
        CheckingLoader loader;
        const std::unique_ptr<QWidget> root = Load(layout.file, loader);
        ASSERT_TRUE(root);
        // Image paths in a layout are relative to the folder of the layout file.
        const fs::path folder = (kTheme / layout.file).parent_path();
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        // findChildren excludes the root itself, so it is added to check its own properties too.
        widgets.push_back(root.get());
        for (QWidget* w : widgets) {
            const std::string name = w->objectName().toStdString();
            // Each id property present must name a key of the English table; an absent property is
            // skipped.
            for (const char* key : {"textId", "tooltipId", "accessibleNameId"}) {
                const QVariant id = w->property(key);
                if (id.isValid()) {
                    EXPECT_TRUE(english.Contains(id.toString().toStdString()))
                        << name << " " << key << " " << id.toString().toStdString();
                }
            }
            const QVariant styleClass = w->property("styleClass");
            if (styleClass.isValid()) {
                EXPECT_TRUE(theme.classes.count(styleClass.toString().toStdString()))
                    << name << " class " << styleClass.toString().toStdString();
            }
            const QVariant fontId = w->property("fontId");
            if (fontId.isValid()) {
                EXPECT_TRUE(theme.fonts.count(fontId.toString().toStdString())) << name;
            }
            // Every image state a widget declares must resolve to a file from the layout's folder.
            for (const char* key :
                 {"bkimage", "normalImage", "hotImage", "pushedImage", "disabledImage"}) {
                const QVariant image = w->property(key);
                if (image.isValid()) {
                    EXPECT_TRUE(PackageImageExists(folder, image.toString().toStdString()))
                        << name << " " << key << " " << image.toString().toStdString();
                }
            }
            // Qt properties set by a layout stay plain: a text a translation should carry
            // must come through a text id instead.
            const QVariant text = w->property("text");
            // toString on an absent property gives an empty string, so only labels and buttons
            // with a non-empty text fail.
            if (w->inherits("QLabel") || w->inherits("QAbstractButton")) {
                EXPECT_TRUE(text.toString().isEmpty()) << name << " has a fixed text; use a textId";
            }
        }
    }
}

TEST_F(PackageTest, ThemeDeclaresTheEntriesTheCodeUses) {
    const Theme theme = ReadTheme();
    ASSERT_EQ(theme.error, "");
    // Because repeats are collapsed, this demands all fonts first, then two rounds of colours
    // followed by classes.
    EXPECT_EQ(theme.order,
              (std::vector<std::string>{"Font", "TextColor", "Class", "TextColor", "Class"}));

    // For "system_button_bold_17", group 1 is "button_", group 2 is "bold_" and group 3 is "17".
    // Any id of another shape fails.
    const QRegularExpression fontId(
        "^system_(button_)?(bold_|underline_|bold_underline_)?([0-9]+)$");
    for (const auto& [id, attributes] : theme.fonts) {
        const auto match = fontId.match(QString::fromStdString(id));
        ASSERT_TRUE(match.hasMatch()) << id;
        const int size = match.captured(3).toInt();
        EXPECT_TRUE(size >= 12 && size <= 64) << id;
        // The size attribute must equal the number in the id, and the name attribute is "button"
        // exactly when the id contains "button_".
        EXPECT_EQ(attributes.at("size"), match.captured(3).toStdString()) << id;
        EXPECT_EQ(attributes.at("name"), match.captured(1).isEmpty() ? "system" : "button") << id;
        // Only system_12 and system_button_12 may be marked default="true"; any other font marked
        // default fails, and so does either of these two left unmarked.
        const bool isDefault = attributes.count("default") && attributes.at("default") == "true";
        EXPECT_EQ(isDefault, id == "system_12" || id == "system_button_12") << id;
        const QString style = match.captured(2);
        // The combined bold and underline style exists only at size 18, which the two checks after
        // the loop also require to be present.
        if (style == "bold_underline_") {
            EXPECT_EQ(size, 18) << id;
        }
        // startsWith("bold") covers both "bold_" and "bold_underline_", so the bold attribute must
        // appear exactly when the id says bold. Underline is checked the same way.
        EXPECT_EQ(attributes.count("bold") != 0, style.startsWith("bold")) << id;
        EXPECT_EQ(attributes.count("underline") != 0, style.contains("underline")) << id;
    }
    EXPECT_TRUE(theme.fonts.count("system_bold_underline_18"));
    EXPECT_TRUE(theme.fonts.count("system_button_bold_underline_18"));

    // Each colour is "#" followed by eight hex digits, Qt's #AARRGGBB form, as in "#ffC63535".
    const QRegularExpression argb("^#[0-9a-fA-F]{8}$");
    for (const auto& [name, value] : theme.colours) {
        EXPECT_TRUE(argb.match(QString::fromStdString(value)).hasMatch()) << name << " " << value;
    }
    EXPECT_EQ(theme.colours.at("red"), "#ffC63535");
    EXPECT_EQ(theme.colours.at("graya2"), "#ffa2a2a2");
    EXPECT_EQ(theme.colours.at("textdefaultcolor"), "#ff333333");
    EXPECT_EQ(theme.colours.at("textdefaultdisablecolor"), "#ffa1aebc");

    const auto& radio = theme.classes.at("btn_radio");
    EXPECT_EQ(radio.at("normalimage"), "../public/img_btn_Radio_normal.png");
    EXPECT_EQ(radio.at("selectedimage"), "../public/img_btn_Radio_pushed.png");
    EXPECT_EQ(radio.at("font"), "system_17");
    EXPECT_EQ(radio.at("normaltextcolor"), "black");
    EXPECT_EQ(radio.at("textpadding"), "32,0,0,0");
    const auto& item = theme.classes.at("language_item");
    EXPECT_EQ(item.at("height"), "30");
    EXPECT_EQ(item.at("font"), "system_12");
    EXPECT_EQ(item.at("hotcolor"), "bk_listitem_hovered");
    EXPECT_EQ(item.at("selectedcolor"), "bk_listitem_selected");
    // Each download-control class must declare all four image states and a fade of 80.
    for (const char* name : {"btn_pause", "btn_continue", "btn_pause_predlc", "btn_continue_predlc",
                             "btn_download_predlc"}) {
        ASSERT_TRUE(theme.classes.count(name)) << name;
        for (const char* state : {"normalimage", "hotimage", "pushedimage", "disabledimage"}) {
            EXPECT_TRUE(theme.classes.at(name).count(state)) << name << " " << state;
        }
        EXPECT_EQ(theme.classes.at(name).at("fade"), "80") << name;
    }
}

TEST_F(PackageTest, ThemeClassesReferToDeclaredFontsColoursAndExistingImages) {
    const Theme theme = ReadTheme();
    ASSERT_EQ(theme.error, "");
    const QRegularExpression argb("^#[0-9a-fA-F]{8}$");
    // Every layout folder is one level below the theme, so a class image starting with "../"
    // resolves the same from any of them.
    const fs::path anyLayoutFolder = kTheme / "main";
    for (const auto& [name, attributes] : theme.classes) {
        for (const auto& [key, value] : attributes) {
            // Attribute kinds are recognised by suffix: keys such as "normalimage" name files, and
            // keys such as "hotcolor" or "normaltextcolor" name colours.
            if (key.ends_with("image")) {
                EXPECT_TRUE(PackageImageExists(anyLayoutFolder, value)) << name << " " << value;
            } else if (key.ends_with("color")) {
                // A colour value is either a declared colour name, such as "bk_listitem_hovered"
                // or "black", or a literal ARGB value.
                EXPECT_TRUE(theme.colours.count(value) ||
                            argb.match(QString::fromStdString(value)).hasMatch())
                    << name << " " << key << " " << value;
            } else if (key == "font") {
                EXPECT_TRUE(theme.fonts.count(value)) << name << " " << value;
            }
        }
    }
}

TEST_F(PackageTest, ChannelDocumentsParseAndReferToExistingImagesAndKeys) {
    StringTable english;
    ASSERT_TRUE(english.LoadFile((kPackage / "lang" / "en.ini").string()));
    // These are the codes a localized section may use as keys.
    std::set<QString> codes;
    for (const auto& language : vh::settings::kLanguages)
        codes.insert(language.code);
    const fs::path layoutFolder = kTheme / "main";
    int documents = 0;
    // The base document plus one per channel; the empty suffix gives common_config.json.
    for (const char* suffix :
         {"", "_CHANNEL_CN", "_CHANNEL_JP", "_CHANNEL_KR", "_CHANNEL_TW", "_CHANNEL_VN"}) {
        const std::string fileName = std::string("common_config") + suffix + ".json";
        SCOPED_TRACE(fileName);
        QFile file(QString::fromStdString((kTheme / fileName).string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll(), &error).object();
        // ASSERT ends the test on the first document that fails to parse, so the count at the end
        // reaches six only when all of them parse.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ++documents;

        for (const auto& entry : doc["OverwriteStrings"].toArray()) {
            // An override of a key the tables lack is never shown.
            EXPECT_TRUE(english.Contains(entry.toObject()["key"].toString().toStdString()));
            EXPECT_TRUE(entry.toObject()["value"].isString());
        }
        // Each section maps language codes to content and must have "en" as its fallback. FAQ is
        // left out because its keys also include image names.
        for (const char* section : {"Titles", "Privacy", "Service", "Forum"}) {
            const QJsonObject localized = doc[section].toObject();
            EXPECT_TRUE(localized.contains("en")) << section << " has no fallback";
            for (const QString& code : localized.keys()) {
                EXPECT_TRUE(codes.count(code)) << section << " " << code.toStdString();
            }
        }
        for (const auto& titles : doc["Titles"].toObject()) {
            EXPECT_FALSE(titles.toObject()["title_main"].toString().isEmpty());
            EXPECT_FALSE(titles.toObject()["title_sub"].toString().isEmpty());
        }
        // The images sit in the menu folder next to the layouts and are resolved from the main
        // layout folder. A tooltip may be empty; otherwise it must be a key of the English table.
        auto checkButton = [&](const QJsonObject& button, const QJsonObject& texts) {
            for (const char* key : {"NormalImage", "HotImage"}) {
                const std::string image = button[key].toString().toStdString();
                EXPECT_TRUE(image.starts_with("../menu/")) << image;
                EXPECT_TRUE(PackageImageExists(layoutFolder, image)) << image;
            }
            const QString tooltip = texts["Tooltips"].toString();
            EXPECT_TRUE(tooltip.isEmpty() || english.Contains(tooltip.toStdString()))
                << tooltip.toStdString();
            EXPECT_TRUE(texts["url"].toString().startsWith("https://"));
        };
        // Forum maps each language to a non-empty list of links. Each link object carries its own
        // images, name, tooltip and url.
        for (const auto& links : doc["Forum"].toObject()) {
            EXPECT_FALSE(links.toArray().isEmpty());
            for (const auto& link : links.toArray()) {
                EXPECT_FALSE(link.toObject()["name"].toString().isEmpty());
                checkButton(link.toObject(), link.toObject());
            }
        }
        // In FAQ, the images are shared at the top level and every other key is a language with
        // its own texts, so the image keys are skipped here.
        const QJsonObject faq = doc["FAQ"].toObject();
        ASSERT_TRUE(faq.contains("en"));
        for (const QString& code : faq.keys()) {
            if (code != "NormalImage" && code != "HotImage")
                checkButton(faq, faq[code].toObject());
        }
    }
    EXPECT_EQ(documents, 6);
}

TEST_F(PackageTest, ZipHoldsExactlyTheStagedPackage) {
    std::set<std::string> staged;
    for (const auto& entry : fs::recursive_directory_iterator(kPackage)) {
        if (entry.is_regular_file())
            staged.insert(fs::relative(entry.path(), kStage).generic_string());
    }
    std::set<std::string> zipped;
    unzFile zip = unzOpen64(VH_RESOURCE_ZIP);
    ASSERT_NE(zip, nullptr);
    // Walks the zip's central directory until unzGoToNextFile reports the end or an error.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info64 info;
        ASSERT_EQ(unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0),
                  UNZ_OK);
        // Entries ending in "/" are directory records; only files are compared.
        if (std::string(name).ends_with("/"))
            continue;
        zipped.insert(name);
    }
    unzClose(zip);
    // Exact equality fails on files missing from the zip and on extra files the staging folder
    // does not hold.
    EXPECT_EQ(zipped, staged);
    EXPECT_TRUE(zipped.count("resources/lang/en.ini"));
    EXPECT_TRUE(zipped.count("resources/themes/default/main/skin.xml"));
    // Rendered images travel, their sources do not.
    for (const std::string& name : zipped) {
        EXPECT_FALSE(name.ends_with(".svg")) << name;
    }
}

// Each bundled font must register with Qt under the expected family name, and its weight must
// match whether it is the bold file.
TEST_F(PackageTest, FontsAndWindowIconAreUsable) {
    struct Font {
        const char* file;
        const char* family;
        bool bold;
    } fonts[] = {
        {"LomaN.ttf", "Loma", false},
        {"LomaB.ttf", "Loma", true},
        {"SourceHanSansCNRegular.ttf", "Noto Sans CJK SC", false},
        {"SourceHanSansCNBold.ttf", "Noto Sans CJK SC", true},
    };
    for (const Font& font : fonts) {
        const QString path =
            QString::fromStdString((fs::path(VH_RESOURCE_FONT_DIR) / font.file).string());
        // addApplicationFont returns -1 when Qt cannot load the file.
        const int id = QFontDatabase::addApplicationFont(path);
        ASSERT_NE(id, -1) << font.file;
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains(font.family)) << font.file;
        // The file must register exactly one family, the one listed in the table.
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id).size(), 1) << font.file;
        const QRawFont raw(path, 16);
        ASSERT_TRUE(raw.isValid()) << font.file;
        // QRawFont reads the weight from the file itself. A file counts as bold when that weight
        // is QFont::Bold or heavier.
        EXPECT_EQ(raw.weight() >= QFont::Bold, font.bold) << font.file;
    }
    // Each window icon size must exist as a square image of exactly that size with an alpha
    // channel.
    for (int size : {16, 32, 48, 256}) {
        const QImage icon(QString::fromStdString(
            (fs::path(VH_RESOURCE_ICON_DIR) / ("launcher_" + std::to_string(size) + ".png"))
                .string()));
        ASSERT_FALSE(icon.isNull()) << size;
        EXPECT_EQ(icon.size(), QSize(size, size));
        EXPECT_TRUE(icon.hasAlphaChannel());
    }
}

}  // namespace
}  // namespace vh::ui
