// No translated text overflows or is clipped in its control: every layout in every language,
// laid out at its own size with the theme and the launcher's fonts, measured with the fonts the
// controls really use.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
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

// Why the control's text does not fit; empty when it fits.
std::string Misfit(QWidget* widget) {
    const QString id = widget->property("textId").toString();
    std::ostringstream why;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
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
}

}  // namespace
}  // namespace vh::ui
