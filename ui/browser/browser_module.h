// The browser module: the web view's pages on Qt WebEngine, loaded by the toolkit only when a
// window shows its first page. This class is the module's entry point for Qt's plugin loader.
#pragma once

#include <QObject>

#include "ui/kit/browser_pane.h"

namespace vh::ui {

class WebEngineFactory : public QObject, public BrowserFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VH_BROWSER_FACTORY_IID)
    Q_INTERFACES(vh::ui::BrowserFactory)

  public:
    std::unique_ptr<BrowserPane> CreatePane(QWidget& host, bool guarded,
                                            BrowserPaneEvents events) override;
};

}  // namespace vh::ui
