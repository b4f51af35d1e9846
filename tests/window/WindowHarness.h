#pragma once

#include "SyntheticTemplate.h"
#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/PictureInput.h"
#include "app/SettingsStore.h"
#include "generation/TemplateSources.h"

#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>

// One window over in-memory settings and both stand-in templates in a temporary folder; each
// suite brings its own dialogs. Settings and templates may be prepared before start().
struct WindowHarness {
    QTemporaryDir dir;
    std::shared_ptr<kestrelbay::MemorySettingsStore> settings =
        std::make_shared<kestrelbay::MemorySettingsStore>();
    std::array<QString, 2> templateFiles; // by orientation
    std::shared_ptr<const kestrelbay::PackageGeneration::TemplateSource> templates =
        std::make_shared<kestrelbay::PackageGeneration::TemplateFolder>(dir.path());
    std::unique_ptr<kestrelbay::ContentView> view;
    std::unique_ptr<kestrelbay::MainWindow> window;

    WindowHarness() {
        for (kestrelbay::BackdropOrientation orientation : kestrelbay::allOrientations)
            templateFiles[std::size_t(orientation)] = kestrelbay::fixtures::writeTemplate(
                dir.path(), {.orientation = orientation, .bitmapStream = true});
    }

    // A new window over the same settings; without an open dialog it uses its own.
    void start(std::shared_ptr<kestrelbay::PackageGeneration::SaveDestinationChooser> save,
               std::shared_ptr<kestrelbay::PictureInput::OpenDialog> open = nullptr) {
        window.reset();
        kestrelbay::PackageGeneration::GenerationServices services;
        services.templates = templates;
        services.destinations = std::move(save);
        view = std::make_unique<kestrelbay::ContentView>(settings, std::move(services));
        window = std::make_unique<kestrelbay::MainWindow>(*view, std::move(open));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename W>
    W* child(const char* name) const {
        W* found = window->findChild<W*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
};
