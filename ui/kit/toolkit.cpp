/*
 * Ties the resource package, theme and string table to live Qt widgets. Layouts are loaded from
 * Designer files in the mounted package, remembered as open windows, and restyled by ApplyAll
 * whenever the package, language, fonts, channel or overrides change. ApplyAll sets the
 * application's direction, font strategy and style sheet, then runs Apply over each remembered
 * window. Apply gives every widget its text, visibility, own background and font, button images
 * and right-to-left placement from its dynamic properties. A package whose theme fails is rolled
 * back, and a layout the mounted package cannot give switches once to the fallback package.
 */
#include "ui/kit/toolkit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QUiLoader>

#include "ui/kit/frameless_window.h"
#include "ui/kit/image_button.h"
#include "ui/kit/web_view.h"

namespace vh::ui {
namespace {

// Names of the dynamic properties the toolkit stores on widgets: the layout folder relative to the
// theme, and the left-to-right geometry and label alignment saved before any mirroring.
const char kLayoutDirProperty[] = "vhLayoutDir";
const char kLtrGeometryProperty[] = "vhLtrGeometry";
const char kLtrAlignmentProperty[] = "vhLtrAlignment";

// Stands the launcher's skinned classes in for the names the Designer files use.
class Loader : public QUiLoader {
  public:
    // Any other class name goes to QUiLoader's own factory, which names the widgets it makes; the
    // three custom classes get their object name here.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* widget = nullptr;
        if (className == "FramelessWindow")
            widget = new FramelessWindow(parent);
        else if (className == "ImageButton")
            widget = new ImageButton(parent);
        else if (className == "WebView")
            widget = new WebView(parent);
        if (!widget)
            return QUiLoader::createWidget(className, parent, name);
        widget->setObjectName(name);
        return widget;
    }
};

void SetWidgetText(QWidget* widget, const QString& text) {
    // The order matters: labels, buttons and group boxes are checked before isWindow, so only a
    // window of another kind gets its title set, and any other widget gets a "text" property.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // Texts come from data: never let one turn into markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (widget->isWindow()) {
        widget->setWindowTitle(text);
    } else {
        widget->setProperty("text", text);
    }
}

QString CssUrl(const QString& path) {
    QString escaped = path;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return "url(\"" + escaped + "\")";
}

// Only "left" and "right" are read; any other value, the empty one included, centres the text.
Qt::Alignment AlignmentOf(const QString& halign) {
    if (halign == "left")
        return Qt::AlignLeft | Qt::AlignVCenter;
    if (halign == "right")
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignCenter;
}

// A left-right mirrored copy of an image, made once beside it; the image itself when that fails.
QString MirroredImage(const QString& path) {
    // Example: "bg.png" gives "bg.png.mirrored.png"; an existing copy is returned without reading
    // the source again.
    const QString mirrored = path + ".mirrored.png";
    if (QFileInfo::exists(mirrored))
        return mirrored;
    const QImage image(path);
    if (image.isNull() || !image.mirrored(true, false).save(mirrored, "PNG"))
        return path;
    return mirrored;
}

}  // namespace

// Example: "%ls of %d" with args {"5"} gives "5 of ". Each conversion takes the next argument in
// order, whatever its type letter, and one without an argument disappears. "%%" gives "%", and a
// "%" at the end or before a non-conversion such as "%y" stays as written.
QString FormatText(const QString& format, const QStringList& args) {
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        qsizetype j = i + 1;
        while (j < format.size() && QString("-+ #0").contains(format[j]))
            ++j;
        while (j < format.size() && format[j].isDigit())
            ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && format[j].isDigit())
                ++j;
        }
        while (j < format.size() && QString("hlLqjzt").contains(format[j]))
            ++j;
        if (j >= format.size() || !QString("sdiuxXfFeEgGcp").contains(format[j])) {
            out += c;  // not a conversion: keep the "%" as written
            continue;
        }
        if (next < args.size())
            out += args[next];
        ++next;
        i = j;
    }
    return out;
}

// Example: ("img/bg.png", "en") gives "img/bg_en.png". A name without an extension, or a dot file
// such as "img/.bg", gets the suffix at the end: "img/.bg_en".
QString LanguageVariant(const QString& image, const QString& code) {
    const qsizetype slash = image.lastIndexOf('/');
    const qsizetype dot = image.lastIndexOf('.');
    if (dot <= slash + 1)
        return image + "_" + code;
    return image.left(dot) + "_" + code + image.mid(dot);
}

Toolkit::Toolkit(QString cacheRoot) : package_(std::move(cacheRoot)) {}

Toolkit::~Toolkit() = default;

bool Toolkit::MountPackage(std::string_view zip, QString* error) {
    // A copy of the current mount is kept so that a theme that fails to load can be undone;
    // MountBytes already keeps the earlier mount when it fails itself.
    ResourcePackage previous = package_;
    if (!package_.MountBytes(zip, error))
        return false;
    if (!LoadTheme(error)) {
        package_ = previous;
        return false;
    }
    // The language file is read again from the new package; a failed read keeps the old table.
    if (!language_.isEmpty())
        strings_.LoadFile(package_.LanguageFile(language_).toStdString());
    ApplyAll();
    // The open windows now take their files from the new folder.
    package_.RemoveOtherCaches();
    return true;
}

bool Toolkit::MountPackageFile(const QString& zipFile, QString* error) {
    QByteArray bytes;
    if (!package_.ReadZipFile(zipFile, bytes, error))
        return false;
    return MountPackage(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                        error);
}

void Toolkit::SetFallbackPackage(std::string_view zip, std::function<void(const QString&)> log) {
    // Only the view is stored, so the bytes must outlive its use. Its MD5 in lower-case hex is
    // compared with the mounted package's Md5() to tell whether the fallback is already in use.
    fallback_ = zip;
    fallbackMd5_ = QCryptographicHash::hash(
                       QByteArray::fromRawData(zip.data(), static_cast<qsizetype>(zip.size())),
                       QCryptographicHash::Md5)
                       .toHex();
    log_ = std::move(log);
}

bool Toolkit::Reload(QString* error) {
    if (!package_.IsMounted()) {
        *error = "no resource package";
        return false;
    }
    // Reload reads theme and language again from the folder already mounted, without mounting
    // anything or pruning caches.
    if (!LoadTheme(error))
        return false;
    if (!language_.isEmpty())
        strings_.LoadFile(package_.LanguageFile(language_).toStdString());
    ApplyAll();
    return true;
}

bool Toolkit::LoadTheme(QString* error) {
    Theme theme;
    if (!theme.Load(package_.ThemeFile("global.xml"), error))
        return false;
    theme_ = std::move(theme);
    return true;
}

QStringList Toolkit::LoadFontFile(const QString& file) {
    // A font that cannot be added gives an empty family list, which callers treat as not loaded.
    const int id = QFontDatabase::addApplicationFont(file);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

QStringList Toolkit::LoadFontData(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

void Toolkit::SetFaceFamilies(const QString& logicalName, const QStringList& families) {
    (logicalName == "button" ? buttonFamilies_ : systemFamilies_) = families;
}

void Toolkit::SetLanguageFamilies(const QString& code, const QStringList& families) {
    languageFamilies_[code] = families;
}

FaceFamilies Toolkit::CurrentFaces() const {
    // Language families, when present, go before both lists: with language "th", the Thai faces
    // are tried first and the CJK ones are the fallback.
    FaceFamilies faces{systemFamilies_, buttonFamilies_};
    const auto extra = languageFamilies_.find(language_);
    if (extra != languageFamilies_.end()) {
        faces.system = extra->second + faces.system;
        faces.button = extra->second + faces.button;
    }
    return faces;
}

bool Toolkit::LoadLauncherFonts() {
    return UseLauncherFonts([this](const QString& fileName) {
        const std::string_view bytes = EmbeddedFont(fileName.toStdString());
        // The bytes live as long as the executable: Qt may keep them without a copy.
        return LoadFontData(
            QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    });
}

bool Toolkit::LoadLauncherFonts(const QString& fontDir) {
    const QDir dir(fontDir);
    return UseLauncherFonts(
        [&](const QString& fileName) { return LoadFontFile(dir.filePath(fileName)); });
}

// Regular and bold files usually share a family name, so the bold file's families are added only
// when new. The result is true only when all four files gave families, yet the faces that were
// found are applied in any case.
bool Toolkit::UseLauncherFonts(const std::function<QStringList(const QString& fileName)>& load) {
    const QStringList cjk = load("SourceHanSansCNRegular.ttf");
    const QStringList cjkBold = load("SourceHanSansCNBold.ttf");
    const QStringList loma = load("LomaN.ttf");
    const QStringList lomaBold = load("LomaB.ttf");
    QStringList faces = cjk;
    for (const QString& family : cjkBold) {
        if (!faces.contains(family))
            faces << family;
    }
    SetFaceFamilies("system", faces);
    SetFaceFamilies("button", faces);
    QStringList thai = loma;
    for (const QString& family : lomaBold) {
        if (!thai.contains(family))
            thai << family;
    }
    SetLanguageFamilies("th", thai);
    ApplyAll();
    return !cjk.isEmpty() && !cjkBold.isEmpty() && !loma.isEmpty() && !lomaBold.isEmpty();
}

void Toolkit::SetTextAntiAlias(bool on) {
    textAntiAlias_ = on;
    ApplyAll();
}

QFont Toolkit::MakeFont(const QString& fontId) const {
    QFont font = theme_.MakeFont(fontId, CurrentFaces());
    // NoAntialias when antialiasing is off; PreferDefault leaves the choice to the platform.
    font.setStyleStrategy(textAntiAlias_ ? QFont::PreferDefault : QFont::NoAntialias);
    return font;
}

bool Toolkit::SetLanguage(const QString& code) {
    // Empty codes and codes holding "/" or ".." are refused before any file is read; a failed load
    // keeps the current table and language.
    if (code.isEmpty() || code.contains('/') || code.contains(".."))
        return false;
    StringTable table;
    if (!table.LoadFile(package_.LanguageFile(code).toStdString()))
        return false;
    strings_ = std::move(table);
    language_ = code;
    ApplyAll();
    return true;
}

bool Toolkit::IsRightToLeft() const {
    // Only Arabic switches the layout to right-to-left.
    return language_ == "ar";
}

void Toolkit::SetChannel(const QString& channel) {
    channel_ = channel;
    ApplyAll();
}

void Toolkit::SetStringOverrides(const std::map<std::string, std::string>& overrides) {
    overrides_ = overrides;
    ApplyAll();
}

// Overrides replace only ids the table has: an id missing from the language file gives empty text
// even when an override names it. Both paths resolve the \r and \n escapes.
QString Toolkit::Text(const QString& textId) const {
    const std::string key = textId.toStdString();
    if (!strings_.Contains(key))
        return {};
    const auto override = overrides_.find(key);
    if (override != overrides_.end())
        return QString::fromStdString(ResolveEscapes(override->second));
    return QString::fromStdString(strings_.Lookup(key));
}

QString Toolkit::Format(const QString& textId, const QStringList& args) const {
    const QString format = Text(textId);
    if (!IsRightToLeft())
        return FormatText(format, args);
    // Each conversion, with the Latin unit glued to it ("%ls/S"), becomes an isolated run
    // (first strong isolate ... pop directional isolate) inside the right-to-left text.
    QString isolated;
    // Example: "%ls/S left" becomes U+2068 "%ls/S" U+2069 " left". A run stops at a space, a
    // right-to-left letter or a second "%", and "%%" is copied as a pair so that FormatText still
    // turns it into one "%".
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size() || format[i + 1] == '%') {
            isolated += format[i];
            if (format[i] == '%' && i + 1 < format.size())
                isolated += format[++i];
            continue;
        }
        qsizetype end = i + 1;
        while (end < format.size() && !format[end].isSpace() &&
               format[end].direction() != QChar::DirAL && format[end].direction() != QChar::DirR &&
               !(end > i + 1 && format[end] == '%'))
            ++end;
        isolated += QChar(0x2068) + format.mid(i, end - i) + QChar(0x2069);
        // Set so that the loop's increment lands on end, the first character outside the run.
        i = end - 1;
    }
    return FormatText(isolated, args);
}

std::unique_ptr<QWidget> Toolkit::LoadLayout(const QString& layout, QString* error) {
    std::unique_ptr<QWidget> root = LoadLayoutFromPackage(layout, error);
    // Once the fallback is mounted, its MD5 matches and later failures are returned as they are,
    // so the switch happens at most once.
    if (root || fallback_.empty() || package_.Md5() == fallbackMd5_)
        return root;
    // A package that cannot give its layouts would keep the launcher from its window, and so
    // from the update that brings a good package.
    const QString failed = package_.Md5();
    QString mountError;
    if (!MountPackage(fallback_, &mountError)) {
        if (log_)
            log_("the built-in resource package cannot be used: " + mountError);
        return nullptr;
    }
    // The failed package is marked refused only after the fallback has mounted. The log reuses the
    // error of the first attempt, which the second attempt then overwrites.
    package_.RememberRefused(failed);
    if (log_)
        log_("the layout " + layout + " of the resource package " + failed + " cannot be loaded (" +
             *error + "); the built-in package is used");
    return LoadLayoutFromPackage(layout, error);
}

std::unique_ptr<QWidget> Toolkit::LoadLayoutFromPackage(const QString& layout, QString* error) {
    if (!package_.IsMounted()) {
        *error = "no resource package";
        return nullptr;
    }
    const QString path = package_.ThemeFile(layout);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "no layout " + layout;
        return nullptr;
    }
    // QUiLoader loads every Designer widget plugin under the library paths when it is made. The
    // system's include Qt's browser view, which brings the browser engine and OpenGL into every
    // window; the layouts need only Qt's own widgets and the classes Loader makes.
    const QStringList libraryPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    Loader loader;
    // The empty paths are needed only while the loader is constructed; the rest of the application
    // sees its paths again.
    QCoreApplication::setLibraryPaths(libraryPaths);
    const QString layoutDir = QFileInfo(path).absolutePath();
    // Relative file references in the .ui file, such as pixmaps, resolve from the layout's own
    // folder.
    loader.setWorkingDirectory(layoutDir);
    std::unique_ptr<QWidget> root(loader.load(&file));
    if (!root) {
        *error = layout + ": " + loader.errorString();
        return nullptr;
    }
    // Kept relative to the theme, so that a new package's folder serves the same layout.
    root->setProperty(kLayoutDirProperty, QDir(package_.ThemeDir()).relativeFilePath(layoutDir));
    // windows_ holds QPointers; removeAll(nullptr) drops windows destroyed since, before this one
    // is added and styled.
    windows_.removeAll(nullptr);
    windows_.append(root.get());
    Apply(root.get());
    return root;
}

QString Toolkit::LayoutDirOf(const QWidget* widget) const {
    // Walks up to the nearest layout root; a widget outside any loaded layout is taken to be in
    // the theme's main folder.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant dir = w->property(kLayoutDirProperty);
        if (dir.isValid())
            return QDir::cleanPath(package_.ThemeDir() + "/" + dir.toString());
    }
    return package_.ThemeDir() + "/main";
}

QString Toolkit::ResolveImage(const QWidget* widget, const QString& relative) const {
    if (relative.isEmpty())
        return {};
    return QDir::cleanPath(LayoutDirOf(widget) + "/" + relative);
}

void Toolkit::ApplyAll() {
    if (!package_.IsMounted())
        return;
    // Without a QApplication, the application-wide settings are skipped, but the windows are still
    // updated.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setLayoutDirection(IsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // The style sheet's fonts give family, size and weight only; every widget takes the
        // rest, the text rendering among it, from the application font.
        QFont base = QApplication::font();
        base.setStyleStrategy(textAntiAlias_ ? QFont::PreferDefault : QFont::NoAntialias);
        QApplication::setFont(base);
        app->setStyleSheet(theme_.StyleSheet(package_.ThemeDir(), CurrentFaces()));
    }
    windows_.removeAll(nullptr);
    for (const QPointer<QWidget>& window : windows_)
        Apply(window);
}

void Toolkit::Apply(QWidget* root) {
    if (!root)
        return;
    ApplyToWidget(root);
    // findChildren returns all descendants, not just direct children, so one pass covers the whole
    // window.
    for (QWidget* child : root->findChildren<QWidget*>())
        ApplyToWidget(child);
}

void Toolkit::MirrorGeometry(QWidget* widget) {
    // A label aligns by its text's own direction; a right-to-left window wants every label on
    // the reading side, Latin names included.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // The left-to-right alignment is saved on first sight, so each call starts from it and
        // repeated calls cannot flip it back. Example: AlignLeft|AlignVCenter becomes
        // AlignAbsolute|AlignRight|AlignVCenter, where AlignAbsolute stops Qt from swapping it
        // back under the right-to-left direction. Centred and justified labels are left alone.
        QVariant saved = label->property(kLtrAlignmentProperty);
        if (!saved.isValid()) {
            saved = static_cast<int>(label->alignment());
            label->setProperty(kLtrAlignmentProperty, saved);
        }
        Qt::Alignment alignment = Qt::Alignment(saved.toInt());
        if (IsRightToLeft() && !(alignment & Qt::AlignHCenter) && !(alignment & Qt::AlignJustify)) {
            const bool right = alignment & Qt::AlignRight;
            alignment &= ~(Qt::AlignLeft | Qt::AlignRight);
            alignment |= Qt::AlignAbsolute | (right ? Qt::AlignLeft : Qt::AlignRight);
        }
        label->setAlignment(alignment);
    }
    QWidget* parent = widget->parentWidget();
    // Widgets in Qt layouts follow the layout direction; only free-placed ones need mirroring.
    if (widget->isWindow() || !parent || parent->layout())
        return;
    // Geometry is mirrored from the saved left-to-right rectangle, using the parent's saved width
    // when it has one. Example: in a parent 400 wide, a child at x 20 with width 100 moves to x
    // 280, and a left-to-right language restores x 20.
    QVariant saved = widget->property(kLtrGeometryProperty);
    if (!saved.isValid()) {
        saved = widget->geometry();
        widget->setProperty(kLtrGeometryProperty, saved);
    }
    QRect rect = saved.toRect();
    if (IsRightToLeft()) {
        const QVariant parentSaved = parent->property(kLtrGeometryProperty);
        const int parentWidth =
            parentSaved.isValid() ? parentSaved.toRect().width() : parent->width();
        rect.moveLeft(parentWidth - rect.x() - rect.width());
    }
    widget->setGeometry(rect);
}

void Toolkit::ApplyToWidget(QWidget* widget) {
    // Texts are looked up by ids set as dynamic properties in the layouts, so every ApplyAll
    // translates them again.
    const QString textId = widget->property("textId").toString();
    if (!textId.isEmpty())
        SetWidgetText(widget, Text(textId));
    const QString tooltipId = widget->property("tooltipId").toString();
    if (!tooltipId.isEmpty())
        widget->setToolTip(Text(tooltipId));
    const QString accessibleId = widget->property("accessibleNameId").toString();
    if (!accessibleId.isEmpty())
        widget->setAccessibleName(Text(accessibleId));

    const QVariant channels = widget->property("channel");
    if (channels.isValid()) {
        // A widget with a "channel" property shows only for the channels listed: "a b" shows it
        // for channel "b" and hides it while no channel is set.
        const QStringList names = channels.toString().split(' ', Qt::SkipEmptyParts);
        widget->setVisible(!channel_.isEmpty() && names.contains(channel_));
    }

    // The control's own background and font, for what its style class does not give.
    QString own;
    const QString bkimage = widget->property("bkimage").toString();
    if (!bkimage.isEmpty()) {
        QString path = ResolveImage(widget, bkimage);
        // The language variant, such as bg_en.png beside bg.png, is used only when that file
        // exists.
        if (widget->property("bkimageadaptlanguage").toBool() && !language_.isEmpty()) {
            const QString variant = LanguageVariant(path, language_);
            if (QFileInfo::exists(variant))
                path = variant;
        }
        // A right-to-left window shows its scene mirrored too, so that the mirrored controls
        // keep the free spots of the picture they were placed on.
        if (IsRightToLeft() && widget->isWindow())
            path = MirroredImage(path);
        own += "border-image: " + CssUrl(path) + " 0 0 0 0 stretch stretch; ";
        // WA_StyledBackground lets a plain QWidget paint the border image from its style sheet.
        widget->setAttribute(Qt::WA_StyledBackground);
    }
    const QString fontId = widget->property("fontId").toString();
    if (!fontId.isEmpty())
        own += theme_.FontRules(fontId, CurrentFaces());
    // The rule is an id selector, so a widget without an object name gets no own background or
    // font.
    if (!own.isEmpty() && !widget->objectName().isEmpty())
        widget->setStyleSheet("#" + widget->objectName() + " { " + own + "}");

    ApplyButtonImages(widget);
    MirrorGeometry(widget);
}

void Toolkit::ApplyButtonImages(QWidget* widget) {
    auto* button = qobject_cast<ImageButton*>(widget);
    if (!button)
        return;
    // A widget without a known style class gets only its own images and keeps the ButtonImages
    // defaults for corners, padding, fade and alignment.
    const ThemeClass* cls = theme_.Class(widget->property("styleClass").toString());
    const QString themeDir = package_.ThemeDir();
    // The button's own images win over its class's.
    auto image = [&](const char* property, const QString& classKey) {
        const QString own = widget->property(property).toString();
        if (!own.isEmpty())
            return QPixmap(ResolveImage(widget, own));
        if (cls)
            return QPixmap(theme_.ClassImage(*cls, classKey, themeDir));
        return QPixmap();
    };
    ButtonImages images;
    images.normal = image("normalImage", "normalimage");
    images.hot = image("hotImage", "hotimage");
    images.pushed = image("pushedImage", "pushedimage");
    images.disabled = image("disabledImage", "disabledimage");
    if (cls) {
        images.corners = ParseCorners(cls->Attribute("corner"));
        const Corners pad = ParseCorners(cls->Attribute("textpadding"));
        images.textPadding = QMargins(pad.left, pad.top, pad.right, pad.bottom);
        // Fade is clamped: "300" gives 255, "-5" gives 0, and a non-number gives 0.
        if (!cls->Attribute("fade").isEmpty())
            images.fade = std::clamp(cls->Attribute("fade").toInt(), 0, 255);
        images.textAlignment = AlignmentOf(cls->Attribute("halign"));
    }
    button->SetImages(std::move(images));
}

void Toolkit::SetStyleClass(QWidget* widget, const QString& styleClass) {
    // Changing a dynamic property does not match style sheet selectors again by itself, so the
    // style is unpolished and polished. The size is restored afterwards, since the new class's
    // rules may change it.
    const QSize size = widget->size();
    widget->setProperty("styleClass", styleClass);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    ApplyButtonImages(widget);
    widget->resize(size);
    widget->update();
}

}  // namespace vh::ui
