/*
 * Draws and moves a frameless top-level window whose caption height, shadow width and corner
 * radius come from dynamic properties. On the first polish of a shadowed top-level window, event()
 * makes the surface translucent, widens the size limits and margins by the shadow and resizes
 * once. paintEvent then fills that margin with fading rings and draws the styled background
 * clipped to the rounded body. A left press in the caption strip hands the move to the window
 * manager, or else starts a manual drag that mouseMoveEvent follows and mouseReleaseEvent ends.
 */
#include "ui/kit/frameless_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QWindow>

namespace vh::ui {

FramelessWindow::FramelessWindow(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    // Only a top-level window drops the system frame; a parented one stays an ordinary child
    // widget.
    if (!parent)
        setWindowFlag(Qt::FramelessWindowHint);
}

int FramelessWindow::CaptionHeight() const {
    return property("captionHeight").toInt();
}

int FramelessWindow::ShadowSize() const {
    return std::max(0, property("shadowSize").toInt());
}

int FramelessWindow::CornerRadius() const {
    return std::max(0, property("cornerRadius").toInt());
}

bool FramelessWindow::event(QEvent* event) {
    // A window with a drawn shadow needs a see-through surface around its body, and its layout
    // starts inside the shadow.
    // The layout's size is the body's: the window grows by the shadow on every side.
    if (event->type() == QEvent::Polish && isWindow() && ShadowSize() > 0 && !shadowApplied_) {
        // Set first, so a later Polish cannot widen the limits and resize the window a second
        // time.
        shadowApplied_ = true;
        setAttribute(Qt::WA_TranslucentBackground);
        const int shadow = ShadowSize();
        const QSize extra(2 * shadow, 2 * shadow);
        const QSize body = size();
        // An unbounded maximum stays QWIDGETSIZE_MAX; adding the shadow to it would push it past
        // that ceiling.
        if (maximumWidth() < QWIDGETSIZE_MAX)
            setMaximumWidth(maximumWidth() + extra.width());
        if (maximumHeight() < QWIDGETSIZE_MAX)
            setMaximumHeight(maximumHeight() + extra.height());
        setMinimumSize(minimumSize() + extra);
        setContentsMargins(shadow, shadow, shadow, shadow);
        // With a 400×300 body and shadowSize 10, the window becomes 420×320 and the layout still
        // gets 400×300 inside 10-pixel margins.
        resize(body + extra);
    }
    return QWidget::event(event);
}

void FramelessWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int shadow = isWindow() ? ShadowSize() : 0;
    if (shadow > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int radius = CornerRadius();
        for (int i = 0; i < shadow; ++i) {
            // Darker towards the body, fading out at the margin's edge.
            const int alpha = 60 * (i + 1) / (shadow * shadow);
            painter.setBrush(QColor(0, 0, 0, alpha));
            const QRectF ring = QRectF(rect()).adjusted(i, i, -i, -i);
            // Each ring is inset by i and its radius shrinks by i, so the outline stays parallel
            // to the body's rounded corner.
            painter.drawRoundedRect(ring, radius + shadow - i, radius + shadow - i);
        }
    }
    QStyleOption option;
    option.initFrom(this);
    // The theme's background covers only the body inside the shadow margin, clipped to the corner
    // radius below.
    option.rect = rect().adjusted(shadow, shadow, -shadow, -shadow);
    if (CornerRadius() > 0) {
        QPainterPath clip;
        clip.addRoundedRect(option.rect, CornerRadius(), CornerRadius());
        painter.setClipPath(clip);
    }
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void FramelessWindow::mousePressEvent(QMouseEvent* event) {
    const int caption = CaptionHeight();
    const QPoint pos = event->position().toPoint();
    // The caption strip begins below the top shadow margin, so presses on the shadow itself never
    // start a move.
    if (event->button() == Qt::LeftButton && caption > 0 && pos.y() >= ShadowSize() &&
        pos.y() < ShadowSize() + caption) {
        // Let the window manager move the window where it can (Wayland allows nothing else).
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove()) {
            event->accept();
            return;
        }
        dragging_ = true;
        // The offset from the frame's top-left to the pointer is kept, so the window follows the
        // pointer without jumping to it.
        dragOffset_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FramelessWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        window()->move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace vh::ui
