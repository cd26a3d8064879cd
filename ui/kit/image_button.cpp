/*
 * Paints a push button from pixmaps and falls back to the plain QPushButton look while no normal
 * image is set. A 150 ms animation drives hotLevel_ from 0 to 1 while the pointer enters and back
 * to 0 when it leaves, and each step repaints. paintEvent picks the disabled, pushed or
 * normal-plus-hot image, stretched whole or nine-sliced by the corners, then draws the text inside
 * the padding.
 */
#include "ui/kit/image_button.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QStyle>

namespace vh::ui {

ImageButton::ImageButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFlat(true);
    hotFade_.setDuration(150);
    hotFade_.setStartValue(0.0);
    hotFade_.setEndValue(1.0);
    // Every animation step stores the level and schedules a repaint, which blends the hot image at
    // that opacity.
    connect(&hotFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hotLevel_ = value.toReal();
        update();
    });
}

void ImageButton::SetImages(ButtonImages images) {
    images_ = std::move(images);
    update();
}

QRect ImageButton::TextRect() const {
    return rect().marginsRemoved(images_.textPadding);
}

void ImageButton::enterEvent(QEnterEvent* event) {
    hotFade_.setDirection(QAbstractAnimation::Forward);
    // If the fade is still running, only its direction changes, so it turns back from the level it
    // has reached instead of jumping.
    if (hotFade_.state() != QAbstractAnimation::Running)
        hotFade_.start();
    QPushButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    hotFade_.setDirection(QAbstractAnimation::Backward);
    if (hotFade_.state() != QAbstractAnimation::Running)
        hotFade_.start();
    QPushButton::leaveEvent(event);
}

void ImageButton::DrawImage(QPainter& painter, const QPixmap& image, qreal opacity) const {
    if (image.isNull() || opacity <= 0)
        return;
    painter.setOpacity(opacity);
    const Corners& c = images_.corners;
    if (c.IsEmpty())
        painter.drawPixmap(rect(), image);
    else
        qDrawBorderPixmap(&painter, rect(), QMargins(c.left, c.top, c.right, c.bottom), image);
    painter.setOpacity(1);
}

void ImageButton::paintEvent(QPaintEvent* event) {
    if (!HasImages()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool enabled = isEnabled();
    if (!enabled) {
        if (!images_.disabled.isNull())
            DrawImage(painter, images_.disabled, 1);
        else
            DrawImage(painter, images_.normal, images_.fade / 255.0);
    } else if (isDown() && !images_.pushed.isNull()) {
        DrawImage(painter, images_.pushed, 1);
    } else {
        DrawImage(painter, images_.normal, 1);
        // The hot image is laid over the normal one instead of replacing it, so the cross-fade
        // shows no gap at partial levels.
        DrawImage(painter, images_.hot.isNull() ? images_.normal : images_.hot, hotLevel_);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(
            palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.setLayoutDirection(layoutDirection());
        // The alignment is mirrored for right-to-left layouts, and an ampersand in the text marks
        // a mnemonic.
        painter.drawText(
            TextRect(),
            static_cast<int>(QStyle::visualAlignment(layoutDirection(), images_.textAlignment)) |
                Qt::TextShowMnemonic,
            text());
    }
}

}  // namespace vh::ui
