// No translated text overflows or is clipped in its control: every layout in every language,
// laid out at its own size with the theme and the launcher's fonts, measured with the fonts the
// controls really use.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <sstream>

#include "tests/ui/toolkit_fixture.h"
#include "ui/kit/image_button.h"

namespace vh::ui {
namespace {

const char* const kLanguages[] = {"en", "zh_CN", "ja", "ko",    "zh_TW", "vi", "fr", "id", "it",
                                  "es", "tr",    "th", "pt_BR", "ar",    "ru", "de", "pl", "ms"};

const char* const kLayouts[] = {
    "main/skin.xml",
    "main/tab_asset_none.xml",
    "main/tab_asset_setup.xml",
    "main/tab_asset_download.xml",
    "main/tab_asset_check.xml",
    "main/tab_predlc_none.xml",
    "main/tab_predlc_before.xml",
    "main/tab_predlc_download.xml",
    "main/tab_predlc_finish.xml",
    "msgbox/skin.xml",
    "optionsbox/skin.xml",
    "setup/skin.xml",
    "predlc/skin.xml",
    "predlc/popup_skin.xml",
    "setting/skin.xml",
    "setting/tab_label.xml",
    "setting/tab_page0.xml",
    "setting/tab_page1.xml",
    "setting/tab_page2.xml",
};

// What code inserts into the formats: sizes, times and speeds of the longest usual form.
QString Filled(const QString& text) {
    return FormatText(text, {"8888.88 MB", "88:88:88", "8888.88 KB", "8888.88 MB"});
}

// Widest line of a text drawn without wrapping.
int WidestLine(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split('\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// A control's text is a format still to fill with the longest usual values, or the text as
// code filled it in.
enum class Shown { kFormat, kAsIs };

// Why the control's text does not fit; empty when it fits.
std::string Misfit(QWidget* widget, Shown shown = Shown::kFormat) {
    const QString id = widget->property("textId").toString();
    auto Filled = [shown](const QString& text) {
        return shown == Shown::kFormat ? vh::ui::Filled(text) : text;
    };
    std::ostringstream why;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // The closed list shows the chosen item: the widest must fit with frame and arrow.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        const QSize hint = combo->sizeHint();
        if (hint.width() > combo->width() || hint.height() > combo->height())
            why << hint.width() << "x" << hint.height() << " in " << combo->width() << "x"
                << combo->height();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        const QString text = Filled(label->text());
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                          -label->margin(), -label->margin());
        const QFontMetrics metrics(label->font());
        if (label->wordWrap()) {
            // The label's own measure, made with the text layout it paints with.
            const QString shown = label->text();
            label->setText(text);
            const int needed = label->heightForWidth(label->width());
            const int widest =
                metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text)
                    .width();
            label->setText(shown);
            if (needed > label->height() || widest > room.width())
                why << "wrapped " << widest << " wide, " << needed << " high in " << label->width()
                    << "x" << label->height();
        } else {
            const int lines = static_cast<int>(text.count('\n')) + 1;
            const int height = metrics.height() + (lines - 1) * metrics.lineSpacing();
            const int width = WidestLine(metrics, text);
            if (width > room.width() || height > room.height())
                why << width << "x" << height << " in " << room.width() << "x" << room.height();
        }
    } else if (auto* image = qobject_cast<ImageButton*>(widget); image && image->HasImages()) {
        const QFontMetrics metrics(image->font());
        const QRect room = image->TextRect();
        const int width = WidestLine(metrics, Filled(image->text()));
        if (width > room.width() || metrics.height() > room.height())
            why << width << "x" << metrics.height() << " in " << room.width() << "x"
                << room.height();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The style's own measure of the width (indicator, padding, borders and the text); the
        // text is drawn across the borders' height, so it only has to fit the button's.
        button->setText(Filled(button->text()));
        const QSize hint = button->sizeHint();
        const int height = QFontMetrics(button->font()).height();
        if (hint.width() > button->width() || height > button->height())
            why << hint.width() << "x" << height << " in " << button->width() << "x"
                << button->height();
    }
    if (why.str().empty())
        return {};
    return widget->objectName().toStdString() + " (" + id.toStdString() + "): " + why.str();
}

TEST_F(ToolkitTest, NoTranslatedTextOverflowsItsControl) {
    std::vector<std::string> misfits;
    int checked = 0;
    for (const char* language : kLanguages) {
        ASSERT_TRUE(toolkit_->SetLanguage(language));
        for (const char* layout : kLayouts) {
            auto window = Load(layout);
            ASSERT_TRUE(window);
            window->show();
            QApplication::processEvents();
            for (QWidget* widget : window->findChildren<QWidget*>()) {
                if (widget->property("textId").toString().isEmpty() ||
                    !widget->isVisibleTo(window.get()))
                    continue;
                ++checked;
                const std::string misfit = Misfit(widget);
                if (!misfit.empty())
                    misfits.push_back(std::string(language) + " " + layout + " " + misfit);
            }
        }
    }
    std::ostringstream all;
    for (const std::string& misfit : misfits)
        all << misfit << "\n";
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts do not fit:\n" << all.str();
    // Every language brings the same controls: a layout that lost its texts shows here.
    EXPECT_GT(checked, 18 * 40);
}

// The longest usual values the code fills in: sizes by the size rule ("%5.2fKB" below 2^20 bytes
// reaches "1024.00KB", wider than its "M" and "G" forms), times as "%02d:%02d:%02d", the check
// counter's two 16-bit numbers, versions; the percent sign leads in Turkish.
const QString kSize = "1024.00KB";
const QString kTime = "99:59:59";
const QString kVersion = "100.100.1000";

QString AssetPercent(const QString& language) {
    const QString sizes = "(" + kSize + "/" + kSize + ")";
    return (language == "tr" ? "%100.00 " : "100.00% ") + sizes;
}

QString PredlcPercent(const QString& language) {
    return language == "tr" ? "%100" : "100%";
}

// The channel configuration's titles of the main window for a language, English by default.
QString Title(const QString& language, const QString& key) {
    QFile file(QString(VH_RESOURCE_PACKAGE_DIR) + "/resources/themes/default/common_config.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject titles = QJsonDocument::fromJson(file.readAll())["Titles"].toObject();
    const QJsonObject local =
        titles.contains(language) ? titles[language].toObject() : titles["en"].toObject();
    return local[key].toString();
}

// Language names of the settings window's list, indices 0-17 without Japanese (not offered).
const char* const kLanguageNameIds[] = {
    "STRING_LANG_ENGLAND",    "STRING_LANG_CHINA",      "STRING_LANG_KOREAN",
    "STRING_LANG_TAIWAN",     "STRING_LANG_VIETNAMESE", "STRING_LANG_FRENCH",
    "STRING_LANG_INDONESIAN", "STRING_LANG_ITALIAN",    "STRING_LANG_SPAISH",
    "STRING_LANG_TURKIC",     "STRING_LANG_THAI",       "STRING_LANG_PORTGUESE",
    "STRING_LANG_ARABIC",     "STRING_LANG_RUSSIAN",    "STRING_LANG_GERMAN",
    "STRING_LANG_POLISH",     "STRING_LANG_MALAY"};

// A text the code puts into a control of a layout at run time, in the current language.
struct CodeText {
    const char* layout;
    const char* control;
    std::function<void(Toolkit&, QWidget* control, const QString& language)> fill;
};

auto Formatted(const char* textId, std::function<QStringList(const QString&)> args) {
    return [=](Toolkit& toolkit, QWidget* control, const QString& language) {
        qobject_cast<QLabel*>(control)->setText(toolkit.Format(textId, args(language)));
    };
}

auto Translated(const char* textId) {
    return [=](Toolkit& toolkit, QWidget* control, const QString&) {
        qobject_cast<QLabel*>(control)->setText(toolkit.Text(textId));
    };
}

auto Plain(std::function<QString(const QString&)> text) {
    return [=](Toolkit&, QWidget* control, const QString& language) {
        qobject_cast<QLabel*>(control)->setText(text(language));
    };
}

auto Fixed(const QString& text) {
    return Plain([=](const QString&) { return text; });
}

// The option box's choices: radio options of class "btn_radio" added to `option_vlist`.
auto Options(std::vector<const char*> textIds) {
    return [=](Toolkit& toolkit, QWidget* list, const QString&) {
        for (const char* textId : textIds) {
            auto* option = new QRadioButton(list);
            option->setProperty("styleClass", "btn_radio");
            option->setProperty("textId", textId);
            list->layout()->addWidget(option);
        }
        toolkit.Apply(list->window());
    };
}

const CodeText kCodeTexts[] = {
    // Main window: version and the channel's titles.
    {"main/skin.xml", "text_version", Fixed(kVersion)},
    {"main/skin.xml", "text_title_main",
     Plain([](const QString& language) { return Title(language, "title_main"); })},
    {"main/skin.xml", "text_title_sub",
     Plain([](const QString& language) { return Title(language, "title_sub"); })},
    // Download, check and pre-download pages.
    {"main/tab_asset_download.xml", "text_download_info",
     Formatted("STRING_DOWNLOAD_ASSET",
               [](const QString& l) { return QStringList{AssetPercent(l)}; })},
    {"main/tab_asset_download.xml", "text_download_info",
     Formatted("STRING_DOWNLOAD_LAUNCHER",
               [](const QString& l) { return QStringList{AssetPercent(l)}; })},
    {"main/tab_asset_download.xml", "text_download_speed",
     Formatted("STRING_DOWNLOAD_SPEED", [](const QString&) { return QStringList{kSize}; })},
    {"main/tab_asset_download.xml", "text_download_time",
     Formatted("STRING_DOWNLOAD_TIME", [](const QString&) { return QStringList{kTime}; })},
    {"main/tab_asset_download.xml", "text_download_time", Translated("STRING_RESOURCE_WAITING")},
    {"main/tab_asset_check.xml", "text_check_asset", Fixed("(65535/65535)")},
    // The pre-download title and its percent share one line.
    {"main/tab_predlc_download.xml", "text_title",
     [](Toolkit& toolkit, QWidget* control, const QString& language) {
         qobject_cast<QLabel*>(control)->setText(toolkit.Text("STRING_CHECK_ASSET"));
         control->window()->findChild<QLabel*>("text_info")->setText(PredlcPercent(language));
     }},
    {"main/tab_predlc_download.xml", "text_info",
     [](Toolkit& toolkit, QWidget* control, const QString& language) {
         qobject_cast<QLabel*>(control)->setText(PredlcPercent(language));
         control->window()
             ->findChild<QLabel*>("text_title")
             ->setText(toolkit.Text("STRING_CHECK_ASSET"));
     }},
    {"predlc/popup_skin.xml", "text_dlc_size", Fixed("(" + kSize + "/" + kSize + ")")},
    {"predlc/popup_skin.xml", "text_dlc_time", Fixed(kTime)},
    {"predlc/popup_skin.xml", "text_dlc_speed", Fixed(kSize + "/S")},
    // Dialogs.
    {"predlc/skin.xml", "text_size_value", Fixed(kSize)},
    {"predlc/skin.xml", "text_space_value", Fixed(kSize)},
    {"setup/skin.xml", "lable_need_space",
     Formatted("STRING_INSTALL_NEED_SPACE", [](const QString&) { return QStringList{" 8.00G"}; })},
    {"setup/skin.xml", "lable_free_space",
     Formatted("STRING_INSTALL_FREE_SPACE", [](const QString&) { return QStringList{kSize}; })},
    {"optionsbox/skin.xml", "option_vlist",
     Options({"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"})},
    // Settings window: tab names, the language list, versions.
    {"setting/tab_label.xml", "tab_name", Translated("STRING_TAB_NORMAL")},
    {"setting/tab_label.xml", "tab_name", Translated("STRING_TAB_RESOURCE")},
    {"setting/tab_label.xml", "tab_name", Translated("STRING_TAB_VERSION")},
    {"setting/tab_page0.xml", "combo_set_language",
     [](Toolkit& toolkit, QWidget* control, const QString&) {
         auto* combo = qobject_cast<QComboBox*>(control);
         for (const char* nameId : kLanguageNameIds)
             combo->addItem(toolkit.Text(nameId));
     }},
    {"setting/tab_page2.xml", "label_launcher_version",
     Formatted("STRING_VERSION_LABEL", [](const QString&) { return QStringList{kVersion}; })},
    {"setting/tab_page2.xml", "label_game_version",
     Formatted("STRING_VERSION_LABEL", [](const QString&) { return QStringList{kVersion}; })},
};

// The texts code fills in, with their longest usual values, fit where the layouts put them.
TEST_F(ToolkitTest, TextsFilledInByCodeFitTheirControls) {
    std::vector<std::string> misfits;
    for (const char* language : kLanguages) {
        ASSERT_TRUE(toolkit_->SetLanguage(language));
        for (const CodeText& text : kCodeTexts) {
            auto window = Load(text.layout);
            ASSERT_TRUE(window);
            auto* control = window->findChild<QWidget*>(text.control);
            ASSERT_TRUE(control) << text.layout << " " << text.control;
            text.fill(*toolkit_, control, language);
            window->show();
            QApplication::processEvents();
            // The option box's choices are controls of their own; other texts are the control's.
            QList<QWidget*> shown = control->findChildren<QRadioButton*>().isEmpty()
                                        ? QList<QWidget*>{control}
                                        : QList<QWidget*>(control->findChildren<QWidget*>());
            for (QWidget* widget : shown) {
                if (qobject_cast<QLabel*>(widget) &&
                    qobject_cast<QLabel*>(widget)->text().isEmpty())
                    misfits.push_back(std::string(language) + " " + text.layout + " " +
                                      text.control + ": no text");
                const std::string misfit = Misfit(widget, Shown::kAsIs);
                if (!misfit.empty())
                    misfits.push_back(std::string(language) + " " + text.layout + " " + misfit);
            }
        }
    }
    std::ostringstream all;
    for (const std::string& misfit : misfits)
        all << misfit << "\n";
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts do not fit:\n" << all.str();
}

// The measure itself: a text one word too long for each kind of control is seen.
TEST_F(ToolkitTest, TheFitCheckSeesTextsThatDoNotFit) {
    ASSERT_TRUE(toolkit_->SetLanguage("de"));
    auto main = Load("main/skin.xml");
    auto predlc = Load("predlc/skin.xml");
    auto options = Load("optionsbox/skin.xml");
    ASSERT_TRUE(main && predlc && options);
    for (QWidget* window : {main.get(), predlc.get(), options.get()}) {
        window->show();
        QApplication::processEvents();
    }
    auto* game = main->findChild<ImageButton*>("btn_game");
    EXPECT_EQ(Misfit(game), "");
    game->setText(game->text() + " SPIELEN JETZT");
    EXPECT_NE(Misfit(game), "");

    auto* info = predlc->findChild<QLabel*>("text_info");
    ASSERT_TRUE(info && info->wordWrap());
    EXPECT_EQ(Misfit(info), "");
    info->setText(info->text().repeated(4));
    EXPECT_NE(Misfit(info), "");

    auto* title = main->findChild<QLabel*>("wnd_title");
    EXPECT_EQ(Misfit(title), "");
    title->setText(QString("VARNHOLT ").repeated(20));
    EXPECT_NE(Misfit(title), "");

    // A plain button measured by the style: padding, borders and text.
    auto* ok = options->findChild<QPushButton*>("btn_ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(Misfit(ok), "");
    ok->setText(QString("BESTÄTIGEN ").repeated(10));
    EXPECT_NE(Misfit(ok), "");

    // A list whose widest item does not fit the closed list.
    auto page = Load("setting/tab_page0.xml");
    ASSERT_TRUE(page);
    page->show();
    QApplication::processEvents();
    auto* languages = page->findChild<QComboBox*>("combo_set_language");
    ASSERT_TRUE(languages);
    languages->addItem(toolkit_->Text("STRING_LANG_GERMAN"));
    EXPECT_EQ(Misfit(languages, Shown::kAsIs), "");
    languages->addItem(toolkit_->Text("STRING_LANG_GERMAN").repeated(12));
    EXPECT_NE(Misfit(languages, Shown::kAsIs), "");
}

}  // namespace
}  // namespace vh::ui
