// A QApplication on the run's X server (offscreen without one) and a toolkit on the package
// linked into the tests, with the launcher's fonts, for the toolkit's window tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "tests/support/temp_dir.h"
#include "tests/support/window_platform.h"
#include "ui/kit/toolkit.h"

namespace vh::ui {

class ToolkitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        test::UseWindowPlatform();
        static int argc = 1;
        static char name[] = "ui_kit_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }

    void SetUp() override {
        toolkit_ = std::make_unique<Toolkit>(QString::fromStdString(cache_ / "cache"));
        QString error;
        ASSERT_TRUE(toolkit_->MountPackage(EmbeddedResourcePackage(), &error))
            << error.toStdString();
        ASSERT_TRUE(toolkit_->LoadLauncherFonts());
        ASSERT_TRUE(toolkit_->SetLanguage("en"));
    }

    std::unique_ptr<QWidget> Load(const QString& layout) {
        QString error;
        auto window = toolkit_->LoadLayout(layout, &error);
        EXPECT_TRUE(window) << error.toStdString();
        return window;
    }

    test::TempDir cache_;
    std::unique_ptr<Toolkit> toolkit_;
};

}  // namespace vh::ui
