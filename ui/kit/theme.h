// The theme of every window, read from the package's global.xml: fonts by id, named colours and
// style classes, turned into one Qt style sheet that styles controls by their "styleClass".
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <map>

namespace vh::ui {

struct ThemeFont {
    QString id;
    QString name;  // logical name: "system" or "button"
    int pixelSize = 12;
    bool bold = false;
    bool underline = false;
};

struct ThemeClass {
    QString name;
    std::map<QString, QString> attributes;  // as written: "normalimage", "corner", "font", ...
    QString Attribute(const QString& key) const;
};

// Nine-slice borders in the theme's order: left, top, right, bottom.
struct Corners {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return !left && !top && !right && !bottom; }
};
Corners ParseCorners(const QString& text);

// The font families behind the logical names "system" and "button", in fallback order.
struct FaceFamilies {
    QStringList system;
    QStringList button;
};

class Theme {
  public:
    // Reads global.xml; false (and `error` set) when it cannot be read or parsed.
    bool Load(const QString& globalXml, QString* error);

    const ThemeFont* Font(const QString& id) const;
    const ThemeClass* Class(const QString& name) const;
    // A colour name of the theme or a literal #AARRGGBB / #RRGGBB; invalid when neither.
    QColor Color(const QString& nameOrValue) const;
    QFont MakeFont(const QString& fontId, const FaceFamilies& faces) const;

    // The style sheet for a theme folder: class images resolve as seen from a layout one folder
    // below `themeDir`.
    QString StyleSheet(const QString& themeDir, const FaceFamilies& faces) const;
    // A class image as an absolute path ("" when the class has no such image).
    QString ClassImage(const ThemeClass& cls, const QString& key, const QString& themeDir) const;

    // Style sheet declarations for a font id ("font-family: ...; font-size: ...;").
    QString FontRules(const QString& fontId, const FaceFamilies& faces) const;

  private:
    std::map<QString, ThemeFont> fonts_;
    std::map<QString, QColor> colors_;
    std::map<QString, ThemeClass> classes_;
    QString defaultFont_;
};

}  // namespace vh::ui
