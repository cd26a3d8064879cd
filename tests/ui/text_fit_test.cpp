// No translated text overflows or is clipped in its control: every layout in every language,
// laid out at its own size with the theme and the launcher's fonts, measured with the fonts the
// controls really use.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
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
            const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                                                      Qt::TextWordWrap | label->alignment(), text);
            if (needed.height() > room.height() || needed.width() > room.width())
                why << "wrapped " << needed.width() << "x" << needed.height() << " in "
                    << room.width() << "x" << room.height();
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
        // The style's own measure: indicator, padding, borders and the text.
        button->setText(Filled(button->text()));
        const QSize hint = button->sizeHint();
        if (hint.width() > button->width() || hint.height() > button->height())
            why << hint.width() << "x" << hint.height() << " in " << button->width() << "x"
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

}  // namespace
}  // namespace vh::ui
