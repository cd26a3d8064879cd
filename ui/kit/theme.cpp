/*
 * Reads global.xml into maps of fonts, colours and style classes, then renders them on demand as
 * Qt style sheet text. Load fills new maps and swaps them in only after the whole file has parsed,
 * so the earlier theme stays on failure. StyleSheet walks every class and emits a base rule keyed
 * on the "styleClass" property. It then picks one branch by the class name's prefix: indicators,
 * progress bars, scroll bars, edits and combos, the language list, or plain image backgrounds.
 * Color, ClassImage and FontRules turn attribute values into colours, absolute image paths and
 * font declarations, for the sheet and for callers.
 */
#include "ui/kit/theme.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>

namespace vh::ui {
namespace {

// Escapes backslashes and double quotes so that a name or path can sit inside a quoted style sheet
// string, as in url("...") or [styleClass="..."].
QString Quoted(const QString& text) {
    QString escaped = text;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

// Writes all four channels, alpha included, as 0–255 integers inside rgba().
QString CssColor(const QColor& color) {
    return QString("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString FamilyList(const QStringList& families) {
    QStringList quoted;
    for (const QString& family : families)
        quoted << Quoted(family);
    return quoted.join(", ");
}

}  // namespace

QString ThemeClass::Attribute(const QString& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? QString() : found->second;
}

// Needs exactly four comma-separated non-negative integers; anything else gives all zeros.
// Example: "3, 4,5,6" gives left 3, top 4, right 5, bottom 6, while "3,4,5" or "1,-2,3,4" give
// zeros.
Corners ParseCorners(const QString& text) {
    const QStringList parts = text.split(',');
    Corners corners;
    if (parts.size() != 4)
        return corners;
    // Pointers in the theme's left, top, right, bottom order let one loop fill the fields in turn.
    int* fields[] = {&corners.left, &corners.top, &corners.right, &corners.bottom};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok || value < 0)
            return Corners{};
        *fields[i] = value;
    }
    return corners;
}

bool Theme::Load(const QString& globalXml, QString* error) {
    QFile file(globalXml);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "cannot read " + globalXml;
        return false;
    }
    // Parsed into locals, so that a read or parse failure part way leaves fonts_, colors_,
    // classes_ and defaultFont_ as they were.
    std::map<QString, ThemeFont> fonts;
    std::map<QString, QColor> colors;
    std::map<QString, ThemeClass> classes;
    QString defaultFont;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const QXmlStreamAttributes attrs = xml.attributes();
        if (name == QLatin1String("Font")) {
            ThemeFont font;
            font.id = attrs.value("id").toString();
            font.name = attrs.value("name").toString();
            font.pixelSize = attrs.value("size").toInt();
            font.bold = attrs.value("bold") == QLatin1String("true");
            font.underline = attrs.value("underline") == QLatin1String("true");
            // A font becomes the default only when it is marked default and named "system"; when
            // several qualify, the last one read wins. A later font with the same id replaces the
            // earlier one.
            if (attrs.value("default") == QLatin1String("true") && font.name == "system")
                defaultFont = font.id;
            fonts[font.id] = font;
        } else if (name == QLatin1String("TextColor")) {
            QColor color(attrs.value("value").toString());  // #AARRGGBB is Qt's own form too
            // An invalid colour aborts the whole load, whereas an unknown element is simply
            // ignored.
            if (!color.isValid()) {
                *error = "bad colour " + attrs.value("name").toString();
                return false;
            }
            colors[attrs.value("name").toString()] = color;
        } else if (name == QLatin1String("Class")) {
            ThemeClass cls;
            cls.name = attrs.value("name").toString();
            // Every attribute but name is kept as written, so any key that the sheet or the
            // buttons ask for later comes from here.
            for (const QXmlStreamAttribute& attr : attrs) {
                if (attr.name() != QLatin1String("name"))
                    cls.attributes[attr.name().toString()] = attr.value().toString();
            }
            classes[cls.name] = cls;
        }
    }
    // A malformed document ends the loop through atEnd with hasError set, so the error is checked
    // only after reading.
    if (xml.hasError()) {
        *error = globalXml + ": " + xml.errorString();
        return false;
    }
    fonts_ = std::move(fonts);
    colors_ = std::move(colors);
    classes_ = std::move(classes);
    defaultFont_ = defaultFont;
    return true;
}

const ThemeFont* Theme::Font(const QString& id) const {
    const auto found = fonts_.find(id);
    return found == fonts_.end() ? nullptr : &found->second;
}

const ThemeClass* Theme::Class(const QString& name) const {
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
}

// A theme colour name wins over a literal, and only text starting with "#" is tried as a literal.
// An unknown name therefore yields an invalid colour, which callers treat as absent.
QColor Theme::Color(const QString& nameOrValue) const {
    const auto found = colors_.find(nameOrValue);
    if (found != colors_.end())
        return found->second;
    if (nameOrValue.startsWith('#'))
        return QColor(nameOrValue);
    return QColor();
}

QFont Theme::MakeFont(const QString& fontId, const FaceFamilies& faces) const {
    // An unknown id falls back to the default font; with neither, the result is a
    // default-constructed QFont.
    const ThemeFont* font = Font(fontId);
    if (!font)
        font = Font(defaultFont_);
    QFont result;
    if (!font)
        return result;
    // Any logical name other than "button" uses the system families; an empty family list leaves
    // Qt's family choice alone.
    const QStringList& families = font->name == "button" ? faces.button : faces.system;
    if (!families.isEmpty())
        result.setFamilies(families);
    result.setPixelSize(font->pixelSize);
    result.setBold(font->bold);
    result.setUnderline(font->underline);
    return result;
}

QString Theme::FontRules(const QString& fontId, const FaceFamilies& faces) const {
    // Unlike MakeFont, there is no fallback to the default font: an unknown id gives no rules.
    // Example: a 14 px bold font gives "font-size: 14px; font-weight: bold; " after any family
    // list.
    const ThemeFont* font = Font(fontId);
    if (!font)
        return {};
    const QStringList& families = font->name == "button" ? faces.button : faces.system;
    QString rules;
    if (!families.isEmpty())
        rules += "font-family: " + FamilyList(families) + "; ";
    rules += QString("font-size: %1px; font-weight: %2; ")
                 .arg(font->pixelSize)
                 .arg(font->bold ? "bold" : "normal");
    if (font->underline)
        rules += "text-decoration: underline; ";
    return rules;
}

QString Theme::ClassImage(const ThemeClass& cls, const QString& key,
                          const QString& themeDir) const {
    // Example: themeDir "/c/theme" and "../public/x.png" resolve to "/c/theme/public/x.png" after
    // cleanPath.
    const QString relative = cls.Attribute(key);
    if (relative.isEmpty())
        return {};
    // Every layout lives one folder below the theme, so "../public/x.png" reaches public/.
    return QDir::cleanPath(themeDir + "/layout/" + relative);
}

QString Theme::StyleSheet(const QString& themeDir, const FaceFamilies& faces) const {
    QString sheet;
    // Labels without a class of their own: the default font and text colours.
    sheet += "QWidget { " + FontRules(defaultFont_, faces) + "}\n";
    // Both label colours are optional and are emitted only when global.xml names them.
    if (colors_.count("textdefaultcolor"))
        sheet += "QLabel { color: " + CssColor(colors_.at("textdefaultcolor")) + "; }\n";
    if (colors_.count("textdefaultdisablecolor"))
        sheet +=
            "QLabel:disabled { color: " + CssColor(colors_.at("textdefaultdisablecolor")) + "; }\n";

    for (const auto& entry : classes_) {
        // Named members, not a structured binding: clang 14 (the fuzz build) cannot capture one.
        const QString& name = entry.first;
        const auto& cls = entry.second;
        // Classes are matched through the dynamic "styleClass" property, so a widget takes a class
        // only once that property is set and the widget is polished.
        const QString sel = "*[styleClass=" + Quoted(name) + "]";
        // Both lambdas turn a missing or unusable attribute into an empty string, which the rules
        // below test in order to leave a declaration out.
        auto color = [&](const QString& key) {
            const QColor c = Color(cls.Attribute(key));
            return c.isValid() ? CssColor(c) : QString();
        };
        auto image = [&](const QString& key) {
            const QString path = ClassImage(cls, key, themeDir);
            return path.isEmpty() ? QString() : "url(" + Quoted(path) + ")";
        };
        // Example: corner "2,3,4,5" gives slices " 3 4 5 2 stretch stretch" and "border-width: 3px
        // 4px 5px 2px; ".
        const Corners corners = ParseCorners(cls.Attribute("corner"));
        const bool hasImage = !cls.Attribute("normalimage").isEmpty();
        // The theme writes borders left,top,right,bottom; border-image wants top,right,bottom,left.
        const QString slices = QString(" %1 %2 %3 %4 stretch stretch")
                                   .arg(corners.top)
                                   .arg(corners.right)
                                   .arg(corners.bottom)
                                   .arg(corners.left);
        const QString borders = QString("border-width: %1px %2px %3px %4px; ")
                                    .arg(corners.top)
                                    .arg(corners.right)
                                    .arg(corners.bottom)
                                    .arg(corners.left);

        // The base rule goes out for every class, the indicators and the other special kinds
        // included, before the branches below add their own rules.
        QString base = FontRules(cls.Attribute("font"), faces);
        if (!color("normaltextcolor").isEmpty())
            base += "color: " + color("normaltextcolor") + "; ";
        if (!color("bkcolor").isEmpty())
            base += "background-color: " + color("bkcolor") + "; ";
        // Example: textpadding "10,8,10,8" with corner "4,4,4,4" and a normal image gives
        // "padding: 4px 6px 4px 6px"; a result below zero is clamped to 0.
        const Corners padding = ParseCorners(cls.Attribute("textpadding"));
        const bool isIndicator = name.startsWith("btn_radio") || name.startsWith("option_") ||
                                 name.startsWith("checkbox_");
        // The nine-slice borders already keep the text off the edges by their widths.
        if (!padding.IsEmpty() && !isIndicator)
            base += QString("padding: %1px %2px %3px %4px; ")
                        .arg(std::max(0, padding.top - (hasImage ? corners.top : 0)))
                        .arg(std::max(0, padding.right - (hasImage ? corners.right : 0)))
                        .arg(std::max(0, padding.bottom - (hasImage ? corners.bottom : 0)))
                        .arg(std::max(0, padding.left - (hasImage ? corners.left : 0)));
        const QString halign = cls.Attribute("halign");
        if (!halign.isEmpty())
            base += "text-align: " + halign + "; ";
        if (!base.isEmpty())
            sheet += sel + " { " + base + "}\n";

        // Adds a pseudo-state rule only when it has a colour. Disabled passes no background key,
        // so it can change only the text colour.
        auto state = [&](const QString& pseudo, const QString& textKey, const QString& bkKey) {
            QString rules;
            if (!color(textKey).isEmpty())
                rules += "color: " + color(textKey) + "; ";
            if (!bkKey.isEmpty() && !color(bkKey).isEmpty())
                rules += "background-color: " + color(bkKey) + "; ";
            if (!rules.isEmpty())
                sheet += sel + pseudo + " { " + rules + "}\n";
        };
        state(":hover", "hottextcolor", "hotcolor");
        state(":pressed", "pushedtextcolor", "pushedcolor");
        state(":checked", "selectedtextcolor", "selectedcolor");
        state(":disabled", "disabledtextcolor", "");

        if (isIndicator) {
            // Radio and check boxes: the images are the indicator, the padding its room.
            const int width =
                cls.Attribute("width").toInt() > 0 ? cls.Attribute("width").toInt() : 24;
            // The width also serves as the height. It is 24 px when the class gives none or a
            // non-positive one, and the checked image is added only when the class has one.
            const QString ind = QString("QRadioButton%1::indicator, QCheckBox%1::indicator")
                                    .arg("[styleClass=" + Quoted(name) + "]");
            sheet += ind + QString(" { width: %1px; height: %1px; image: %2; }\n")
                               .arg(width)
                               .arg(image("normalimage"));
            if (!image("selectedimage").isEmpty())
                sheet += QString(
                             "QRadioButton[styleClass=%1]::indicator:checked, "
                             "QCheckBox[styleClass=%1]::indicator:checked { image: %2; }\n")
                             .arg(Quoted(name), image("selectedimage"));
            // The spacing is what is left of the left padding after the indicator: a left padding
            // of 30 with width 24 gives 6 px, and a smaller padding gives 0.
            sheet += QString("QRadioButton%1, QCheckBox%1 { spacing: %2px; }\n")
                         .arg("[styleClass=" + Quoted(name) + "]")
                         .arg(std::max(0, padding.left - width));
            // Skips the generic branch below, which would otherwise paint the indicator images as
            // the whole control's border image.
            continue;
        }
        if (name.startsWith("progress_")) {
            // A bar is as high as its image: only the end caps are kept, as a horizontal
            // three-slice, so that the chunk keeps the bar's full height inside its borders.
            const QString caps =
                QString(" 0 %1 0 %2 stretch stretch; border-width: 0px %1px 0px %2px;")
                    .arg(corners.right)
                    .arg(corners.left);
            // Example: corner "6,0,8,0" gives caps " 0 8 0 6 stretch stretch; border-width: 0px
            // 8px 0px 6px;". The text is made transparent, so no percentage shows.
            sheet += QString(
                         "QProgressBar[styleClass=%1] { border-image: %2%3 text-align: "
                         "center; color: transparent; }\n")
                         .arg(Quoted(name), image("normalimage"), caps);
            sheet += QString("QProgressBar[styleClass=%1]::chunk { border-image: %2%3 }\n")
                         .arg(Quoted(name), image("selectedimage"), caps);
            continue;
        }
        if (name.startsWith("scrollbar_")) {
            // The width attribute is inserted as written into "width: %2px". The handle uses the
            // selected images and keeps at least 24 px of height.
            const QString w = cls.Attribute("width");
            sheet += QString(
                         "QScrollBar[styleClass=%1] { background: transparent; width: %2px; "
                         "border-image: %3%4; %5 }\n")
                         .arg(Quoted(name), w, image("normalimage"), slices, borders);
            sheet += QString(
                         "QScrollBar[styleClass=%1]::handle { border-image: %2%3; %4 "
                         "min-height: 24px; }\n")
                         .arg(Quoted(name), image("selectedimage"), slices, borders);
            sheet += QString("QScrollBar[styleClass=%1]::handle:hover { border-image: %2%3; }\n")
                         .arg(Quoted(name), image("selectedhotimage"), slices);
            // Zero-height add-line and sub-line hide the arrow buttons, so the groove spans the
            // whole bar.
            sheet += QString(
                         "QScrollBar[styleClass=%1]::add-line, "
                         "QScrollBar[styleClass=%1]::sub-line { height: 0; }\n")
                         .arg(Quoted(name));
            continue;
        }
        if (name.startsWith("edit_") || name.startsWith("combo_")) {
            // Edits and combos get a 1 px rounded border in the pushed colour, transparent when
            // there is none, and the hot colour on hover or focus.
            const QString border =
                color("pushedcolor").isEmpty() ? "transparent" : color("pushedcolor");
            sheet += sel + " { border: 1px solid " + border + "; border-radius: 4px; }\n";
            if (!color("hotcolor").isEmpty())
                sheet += sel + ":hover, " + sel + ":focus { border-color: " + color("hotcolor") +
                         "; }\n";
            continue;
        }
        // The language list styles its items: the height comes from the class, and the hover and
        // selection backgrounds from the hot and selected colours.
        if (name == "language_item") {
            const QString item = "QListWidget[styleClass=" + Quoted(name) + "]::item";
            sheet += item + QString(" { height: %1px; color: %2; background-color: %3; }\n")
                                .arg(cls.Attribute("height").toInt())
                                .arg(color("normaltextcolor"), color("bkcolor"));
            sheet += item + ":hover { background-color: " + color("hotcolor") + "; }\n";
            sheet += item + ":selected { background-color: " + color("selectedcolor") +
                     "; color: " + color("normaltextcolor") + "; }\n";
            continue;
        }
        // Everything else: the images as a stretched background with its nine-slice borders,
        // the states through pseudo-states. Skinned image buttons paint their own images.
        if (image("normalimage").isEmpty())
            continue;
        // Every other class with a normal image becomes a nine-slice border image. Each state
        // image that is present replaces it for its pseudo-state and keeps the same slices.
        const QString target = "QWidget" + QString("[styleClass=%1]").arg(Quoted(name));
        sheet +=
            target + " { border-image: " + image("normalimage") + slices + "; " + borders + "}\n";
        const std::pair<const char*, const char*> states[] = {
            {":hover", "hotimage"},
            {":pressed", "pushedimage"},
            {":checked", "selectedimage"},
            {":disabled", "disabledimage"},
        };
        for (const auto& [pseudo, key] : states) {
            if (!image(key).isEmpty())
                sheet += target + pseudo + " { border-image: " + image(key) + slices + "; }\n";
        }
    }
    return sheet;
}

}  // namespace vh::ui
