// The window toolkit: the mounted resource package, the theme, the current language's strings
// and the channel, and the loading of Designer layouts from the package with the launcher's
// dynamic properties applied (text ids, channel visibility, language-adapted images, style
// classes). Every window it loaded is re-texted on a language switch and re-skinned on a reload.
// Thread 0 only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "ui/kit/resource_package.h"
#include "ui/kit/string_table.h"
#include "ui/kit/theme.h"

namespace vh::ui {

// Fills a printf format of a string table with texts: "%s" and "%ls" take the next argument,
// so do the other conversions ("%d" and friends, given as text by the caller); "%%" is "%".
// Missing arguments leave the conversion empty.
QString FormatText(const QString& format, const QStringList& args);

// `<name>_<code>.<ext>` for an image adapted to a language: "img_logo.png", "zh_CN" ->
// "img_logo_zh_CN.png".
QString LanguageVariant(const QString& image, const QString& code);

class Toolkit {
  public:
    // `cacheRoot` is where mounted packages are extracted.
    explicit Toolkit(QString cacheRoot);
    ~Toolkit();
    Toolkit(const Toolkit&) = delete;
    Toolkit& operator=(const Toolkit&) = delete;

    // Mounts a package (the embedded bytes or a zip file) and loads its theme; the windows
    // already open are not touched until Reload or a language switch. False with `error` set
    // when the package or its theme is unusable; the earlier package then stays.
    bool MountPackage(std::string_view zip, QString* error);
    bool MountPackageFile(const QString& zipFile, QString* error);
    // Re-reads theme and strings from the mounted package and re-applies them to every open
    // window (images, fonts, texts), after MountPackage* switched to a new package.
    bool Reload(QString* error);
    const ResourcePackage& Package() const { return package_; }
    // The package a layout falls back to when the mounted one cannot give it (the copy built
    // into the executable): the failing package is then refused for good, the fallback mounted
    // and the layout loaded from it; `log` hears one line about it.
    void SetFallbackPackage(std::string_view zip, std::function<void(const QString&)> log);

    // A font file, or a font's bytes, for the windows; gives the families it holds (empty when
    // it did not load). The bytes are kept by Qt (shared, not copied when made by fromRawData).
    QStringList LoadFontFile(const QString& file);
    QStringList LoadFontData(const QByteArray& bytes);
    // The families behind the logical names "system" and "button", first choice first.
    void SetFaceFamilies(const QString& logicalName, const QStringList& families);
    // Extra families in front of the face sets for one language (Thai text in Loma).
    void SetLanguageFamilies(const QString& code, const QStringList& families);
    FaceFamilies CurrentFaces() const;
    // Loads the launcher's four fonts (LomaN/LomaB, SourceHanSansCN Regular/Bold) and sets the
    // face sets as the launcher does: the CJK face for "system" and "button", Loma first for
    // Thai. The first form takes the copies linked into the executable (EmbeddedFont), the
    // second a folder of files (a launcher update's fonts, other font builds). False when a
    // font is missing; what loaded is used.
    bool LoadLauncherFonts();
    bool LoadLauncherFonts(const QString& fontDir);

    // Smooth text edges (the default) or draw text without anti-aliasing, for every font the
    // toolkit hands out: the windows' fonts and MakeFont.
    void SetTextAntiAlias(bool on);
    bool TextAntiAlias() const { return textAntiAlias_; }
    // The theme's font `fontId` with the current faces and text rendering.
    QFont MakeFont(const QString& fontId) const;

    // Loads lang/<code>.ini; an unknown code leaves the language as it was and gives false.
    bool SetLanguage(const QString& code);
    const QString& Language() const { return language_; }
    bool IsRightToLeft() const;
    void SetChannel(const QString& channel);
    // Replacements for existing text ids (the channel configuration's OverwriteStrings).
    void SetStringOverrides(const std::map<std::string, std::string>& overrides);
    QString Text(const QString& textId) const;
    // The text of `textId` filled with `args` (FormatText). In a right-to-left language each
    // argument is isolated for the bidirectional algorithm, so that "1.2 GB / 2.9 GB" keeps
    // its order inside Arabic text.
    QString Format(const QString& textId, const QStringList& args) const;

    const Theme& CurrentTheme() const { return theme_; }

    // Loads a layout of the theme ("main/skin.xml"), applies the dynamic properties and keeps
    // it on the list of windows to re-text. Null with `error` set when it cannot be loaded.
    std::unique_ptr<QWidget> LoadLayout(const QString& layout, QString* error);
    // Applies the dynamic properties to `root` and its children again (texts, visibility,
    // images, direction), e.g. after code put a page into a window.
    void Apply(QWidget* root);
    // Gives a control another style class at run time (pause/continue); it keeps its size.
    void SetStyleClass(QWidget* widget, const QString& styleClass);
    // A layout-relative image path resolved for a widget loaded by LoadLayout.
    QString ResolveImage(const QWidget* widget, const QString& relative) const;

  private:
    std::unique_ptr<QWidget> LoadLayoutFromPackage(const QString& layout, QString* error);
    bool LoadTheme(QString* error);
    bool UseLauncherFonts(const std::function<QStringList(const QString& fileName)>& load);
    void ApplyToWidget(QWidget* widget);
    void ApplyButtonImages(QWidget* widget);
    void ApplyAll();
    void MirrorGeometry(QWidget* widget);
    QString LayoutDirOf(const QWidget* widget) const;

    ResourcePackage package_;
    std::string_view fallback_;
    QString fallbackMd5_;
    std::function<void(const QString&)> log_;
    Theme theme_;
    StringTable strings_;
    std::map<std::string, std::string> overrides_;
    QString language_;
    QString channel_;
    QStringList systemFamilies_, buttonFamilies_;
    bool textAntiAlias_ = true;
    std::map<QString, QStringList> languageFamilies_;
    QList<QPointer<QWidget>> windows_;
};

}  // namespace vh::ui
