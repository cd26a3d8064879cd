// A button drawn from images: normal, hot (fades in under the pointer), pushed and disabled, with
// optional nine-slice borders and a text drawn over the image (the game button). The toolkit
// gives it the images of its layout properties or of its style class.
#pragma once

#include <QMargins>
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>

#include "ui/kit/theme.h"

namespace vh::ui {

struct ButtonImages {
    QPixmap normal, hot, pushed, disabled;
    Corners corners;       // nine-slice borders; empty = stretch the whole image
    int fade = 255;        // alpha of the disabled look
    QMargins textPadding;  // left, top, right, bottom
    Qt::Alignment textAlignment = Qt::AlignCenter;
};

class ImageButton : public QPushButton {
    Q_OBJECT

  public:
    explicit ImageButton(QWidget* parent = nullptr);

    // Replaces the images; the button keeps its size.
    void SetImages(ButtonImages images);
    const ButtonImages& Images() const { return images_; }
    bool HasImages() const { return !images_.normal.isNull(); }
    // Room the text has inside the button.
    QRect TextRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void DrawImage(QPainter& painter, const QPixmap& image, qreal opacity) const;

    ButtonImages images_;
    QVariantAnimation hotFade_;
    qreal hotLevel_ = 0;
};

}  // namespace vh::ui
