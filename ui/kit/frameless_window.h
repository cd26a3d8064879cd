// The top level of every launcher window and popup: no system frame, a caption strip of
// `captionHeight` pixels that drags the window, and an optional drawn shadow (`shadowSize`,
// `cornerRadius`) drawn around the body, which keeps the layout's size. Its background comes
// from the theme like any other control's.
#pragma once

#include <QPoint>
#include <QWidget>

namespace vh::ui {

class FramelessWindow : public QWidget {
    Q_OBJECT

  public:
    explicit FramelessWindow(QWidget* parent = nullptr);

    // The dynamic properties of the layout, with their defaults.
    int CaptionHeight() const;
    int ShadowSize() const;
    int CornerRadius() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    bool dragging_ = false;
    bool shadowApplied_ = false;
    QPoint dragOffset_;
};

}  // namespace vh::ui
