// The launcher's icon linked into the executable: the renderings the build made, each size as
// its own picture of the icon the windows and the tray show.
#include <QFile>
#include <QImage>

#include "tests/ui/toolkit_fixture.h"
#include "ui/kit/resource_package.h"

namespace vh::ui {
namespace {

TEST_F(ToolkitTest, TheIconIsLinkedInAtEverySizeTheBuildRendered) {
    const QIcon icon = EmbeddedWindowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : kEmbeddedIconSizes) {
        QFile built(QString(VH_RESOURCE_ICON_DIR) + "/launcher_" + QString::number(size) + ".png");
        ASSERT_TRUE(built.open(QIODevice::ReadOnly)) << size;
        const QByteArray expected = built.readAll();
        const std::string_view embedded = EmbeddedIconImage(size);
        EXPECT_TRUE(embedded == std::string_view(expected.constData(), expected.size())) << size;

        // The icon hands out that rendering itself, not another size scaled.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage picture = icon.pixmap(QSize(size, size)).toImage();
        ASSERT_EQ(picture.size(), QSize(size, size));
        const QImage rendering = QImage::fromData(expected, "PNG");
        EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  rendering.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size;
    }
    EXPECT_TRUE(EmbeddedIconImage(24).empty());
}

}  // namespace
}  // namespace vh::ui
