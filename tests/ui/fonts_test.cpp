// The launcher's fonts linked into the executable and loaded from memory, and text drawn with or
// without anti-aliasing as the launch options say.
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSet>

#include "tests/ui/toolkit_fixture.h"

namespace vh::ui {
namespace {

TEST_F(ToolkitTest, TheFourFontsAreLinkedInAsBuilt) {
    for (const char* name :
         {"LomaN.ttf", "LomaB.ttf", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf"}) {
        QFile built(QString(VH_RESOURCE_FONT_DIR) + "/" + name);
        ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << name;
        const QByteArray expected = built.readAll();
        const std::string_view embedded = EmbeddedFont(name);
        ASSERT_FALSE(embedded.empty()) << name;
        EXPECT_TRUE(embedded == std::string_view(expected.constData(), expected.size())) << name;
    }
    EXPECT_TRUE(EmbeddedFont("Loma.ttf").empty());
    EXPECT_TRUE(EmbeddedFont("").empty());
}

TEST_F(ToolkitTest, FontsLoadedFromMemoryBecomeTheFaceSets) {
    // The fixture loaded the linked-in copies; the faces are the families inside them.
    EXPECT_EQ(toolkit_->CurrentFaces().system.value(0), "Noto Sans CJK SC");
    EXPECT_EQ(toolkit_->CurrentFaces().button.value(0), "Noto Sans CJK SC");
    ASSERT_TRUE(toolkit_->SetLanguage("th"));
    EXPECT_EQ(toolkit_->CurrentFaces().system.value(0), "Loma");

    // A font's bytes load once more from memory; bytes that are no font give nothing.
    const std::string_view loma = EmbeddedFont("LomaB.ttf");
    EXPECT_TRUE(toolkit_->LoadFontData(QByteArray(loma.data(), loma.size())).contains("Loma"));
    EXPECT_TRUE(toolkit_->LoadFontData("not a font").isEmpty());
    EXPECT_TRUE(toolkit_->LoadFontData({}).isEmpty());
}

// Colours of the pixels where `text` differs from `blank` (the same label without its text).
QSet<QRgb> TextColours(const QImage& blank, const QImage& text) {
    QSet<QRgb> colours;
    for (int y = 0; y < text.height(); ++y) {
        for (int x = 0; x < text.width(); ++x) {
            if (text.pixel(x, y) != blank.pixel(x, y))
                colours.insert(text.pixel(x, y));
        }
    }
    return colours;
}

TEST_F(ToolkitTest, TextAntiAliasingCanBeSwitchedOffForEveryFont) {
    auto box = Load("msgbox/skin.xml");
    ASSERT_TRUE(box);
    auto* content = box->findChild<QLabel*>("content");
    ASSERT_TRUE(content);
    box->show();
    QApplication::processEvents();
    // The same pixels compared with and without text: the label keeps its size.
    content->setFixedSize(content->size());
    auto render = [&](const QString& text) {
        content->setText(text);
        return content->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QString sample = "Anti-aliasing: Wg 漢字";
    const QImage blank = render("");

    // Smoothed edges blend the text colour into the ground: many shades.
    EXPECT_TRUE(toolkit_->TextAntiAlias());
    EXPECT_GT(TextColours(blank, render(sample)).size(), 2);

    // Without anti-aliasing every text pixel is the text colour itself, in the open window
    // and in a font made afterwards.
    toolkit_->SetTextAntiAlias(false);
    QApplication::processEvents();
    EXPECT_TRUE(content->font().styleStrategy() & QFont::NoAntialias);
    EXPECT_EQ(TextColours(blank, render(sample)).size(), 1);
    EXPECT_TRUE(toolkit_->MakeFont("system_bold_16").styleStrategy() & QFont::NoAntialias);
    auto later = Load("optionsbox/skin.xml");
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->findChild<QLabel*>("content")->font().styleStrategy() & QFont::NoAntialias);

    toolkit_->SetTextAntiAlias(true);
    QApplication::processEvents();
    EXPECT_FALSE(content->font().styleStrategy() & QFont::NoAntialias);
    EXPECT_GT(TextColours(blank, render(sample)).size(), 2);
    EXPECT_FALSE(toolkit_->MakeFont("system_bold_16").styleStrategy() & QFont::NoAntialias);
}

}  // namespace
}  // namespace vh::ui
